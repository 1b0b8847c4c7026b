// The presenter on a real pty: glyphs, colours and cursor as a terminal shows
// them, the main screen kept after every kind of end, terminal modes restored.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

#include "moxi/platform/exit.h"
#include "moxi/platform/posix_host.h"
#include "moxi/model/screen.h"
#include "support/vterm.h"

namespace moxi {
namespace {

// Resize: the terminal shrinks below 80 x 25 and grows back before SIGTERM.
enum class End { DoorExit, Sigterm, Sighup, Resize, Segv };

int g_marker = -1;
void MarkExitRoutine() {
  ssize_t r = write(g_marker, "R", 1);
  (void)r;
}

const char kText[] = "\x01 Hello \xC4\xCD\xB0\xDB";

[[noreturn]] void Child(End end, int marker, bool bottomRow) {
  g_marker = marker;
  InstallFaultHandlers();
  SetHost(&PosixHost());
  AddExitRoutine(MarkExitRoutine);
  for (auto& row : Screen)
    for (auto& c : row) c = Cell{' ', 0x07};
  for (int i = 0; kText[i]; ++i) Screen[2][5 + i] = Cell{static_cast<uint8_t>(kText[i]), 0x1E};
  if (bottomRow) Screen[24][0] = Cell{'S', 0x4F};  // bottom row: endwin clears it unless put back
  Screen[10][70] = Cell{'B', 0x8C};  // blinking light red
  // Every glyph of the code page, each in the attribute of its own number.
  for (int b = 0; b < 256; ++b) Screen[12 + b / 64][b % 64] = Cell{static_cast<uint8_t>(b), static_cast<uint8_t>(b)};
  CursorRow = 3;
  CursorCol = 1;
  CurrentHost().Present(true);
  switch (end) {
    case End::DoorExit:
      DoorExit(4);
    case End::Sigterm:
    case End::Sighup:
    case End::Resize:
      for (;;) {
        ServiceSignals();
        CurrentHost().ReleaseSlice();
      }
    case End::Segv: {
      volatile int* p = nullptr;
      *p = 1;
      _exit(99);
    }
  }
  _exit(98);
}

struct ChildRun {
  std::string out;
  int status = 0;
  std::string marker;
  size_t grownAt = std::string::npos;  // Resize: output length when the size came back
  termios before{}, after{};
};

ChildRun RunChild(End end, const char* term, bool bottomRow) {
  ChildRun run;
  int mk[2];
  EXPECT_EQ(pipe(mk), 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1, slave = -1;
  setenv("TERM", term, 1);
  // The modes as the program finds them, read before it can change them.
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  tcgetattr(slave, &run.before);
  pid_t pid = fork();
  if (pid == 0) {
    close(mk[0]);
    close(master);
    if (login_tty(slave) != 0) _exit(127);
    Child(end, mk[1], bottomRow);
  }
  close(slave);
  close(mk[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool signalled = false;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the child closed the pty
      run.out.append(buf, static_cast<size_t>(n));
    }
    if (end != End::DoorExit && end != End::Segv && !signalled &&
        run.out.find("Hello") != std::string::npos) {
      if (end == End::Resize) {
        // Each size is kept until the child has drawn for it and gone quiet.
        for (winsize to : {winsize{10, 40, 0, 0}, winsize{25, 80, 0, 0}}) {
          ioctl(master, TIOCSWINSZ, &to);
          size_t before = run.out.size();
          if (to.ws_row == 25) run.grownAt = before;
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          for (;;) {
            pollfd q{master, POLLIN, 0};
            if (poll(&q, 1, 500) <= 0) {
              if (run.out.size() > before || std::chrono::steady_clock::now() > until) break;
              continue;
            }
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            run.out.append(buf, static_cast<size_t>(n));
          }
        }
      }
      kill(pid, end == End::Sighup ? SIGHUP : SIGTERM);
      signalled = true;
    }
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      run.status = st;
      pid = -1;
      while (poll(&p, 1, 100) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<size_t>(n));
      }
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "child did not end";
      break;
    }
  }
  if (pid > 0) waitpid(pid, &run.status, 0);
  tcgetattr(master, &run.after);
  close(master);
  char m[16];
  ssize_t n = read(mk[0], m, sizeof m);
  if (n > 0) run.marker.assign(m, static_cast<size_t>(n));
  close(mk[0]);
  return run;
}

// Whether the terminal is on its alternate screen after the bytes up to `upto`.
bool AltScreenAt(const std::string& s, size_t upto) {
  bool alt = false;
  for (size_t i = 0; i < upto && i < s.size(); ++i) {
    if (s[i] != '\x1b') continue;
    for (const char* on : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
      if (s.compare(i, std::strlen(on), on) == 0) alt = true;
    for (const char* off : {"\x1b[?1049l", "\x1b[?1047l", "\x1b[?47l"})
      if (s.compare(i, std::strlen(off), off) == 0) alt = false;
  }
  return alt;
}

struct Case {
  const char* name;
  End end;
  const char* term;
  int code;
  bool bottomRow;  // the screen reaches the terminal's last row
};
// A failing case is named in the test's output, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConsoleEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleEnd, LastScreenStaysAndModesComeBack) {
  const Case& c = GetParam();
#ifdef MOXI_SANITIZED
  if (c.end == End::Segv) GTEST_SKIP() << "the sanitizers report the null store before it can fault";
#endif
  ChildRun run = RunChild(c.end, c.term, c.bottomRow);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), c.code);
  EXPECT_EQ(run.marker, "R") << "the exit routine runs exactly once";

  if (c.end == End::Resize) {
    // A terminal that grew back lost what it could not show: all is drawn again.
    ASSERT_NE(run.grownAt, std::string::npos);
    EXPECT_NE(run.out.find("Hello", run.grownAt), std::string::npos) << "no redraw after the resize";
  }
  size_t drawn = run.out.find("Hello");
  ASSERT_NE(drawn, std::string::npos);
  EXPECT_FALSE(AltScreenAt(run.out, drawn)) << "drawn on the alternate screen";
  EXPECT_FALSE(AltScreenAt(run.out, run.out.size())) << "ended on the alternate screen";

#ifdef MOXI_HAVE_VTERM
  // The cursor ends on a fresh line under the last row that shows anything;
  // a screen that fills the terminal moves up by one line for it.
  test::VTerminal vt(25, 80);
  vt.FeedUtf8(run.out);
  const int up = c.bottomRow ? 1 : 0;
  EXPECT_EQ(vt.TextAt(5, 2 - up, static_cast<int>(std::strlen(kText))), kText);
  EXPECT_EQ(vt.PcAttr(5, 2 - up), 0x1E);
  EXPECT_EQ(vt.PcAttr(10, 2 - up), 0x1E);
  if (c.bottomRow) {
    EXPECT_EQ(vt.TextAt(0, 23, 1), "S");
    EXPECT_EQ(vt.PcAttr(0, 23) & 0x7F, 0x4F);
  }
  EXPECT_EQ(vt.TextAt(70, 10 - up, 1), "B");
  EXPECT_EQ(vt.PcAttr(70, 10 - up) & 0x0F, 0x0C);
  EXPECT_EQ(vt.CursorRow(), c.bottomRow ? 24 : 16);
  EXPECT_EQ(vt.CursorCol(), 0);
  EXPECT_EQ(vt.TextAt(0, vt.CursorRow(), 80), std::string(80, ' ')) << "the line is empty";
  EXPECT_TRUE(vt.CursorVisible());
  for (int b = 0; b < 256; ++b) {
    int col = b % 64, row = 12 + b / 64 - up;
    EXPECT_EQ(vt.TextAt(col, row, 1), std::string(1, static_cast<char>(b == 0 ? ' ' : b))) << "byte " << b;
    EXPECT_EQ(vt.PcAttr(col, row), b) << "attribute of byte " << b;
  }
#endif

  // The program ran raw without echo; its end gives the line discipline back.
  EXPECT_EQ(run.after.c_lflag & (ECHO | ICANON | ISIG), run.before.c_lflag & (ECHO | ICANON | ISIG));
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleEnd,
                         ::testing::Values(Case{"DoorExitXterm256", End::DoorExit, "xterm-256color", 4, true},
                                           Case{"DoorExitXtermRoomBelow", End::DoorExit, "xterm", 4, false},
                                           Case{"Sigterm", End::Sigterm, "xterm-256color", 0, true},
                                           Case{"Sighup", End::Sighup, "xterm-256color", 0, false},
                                           Case{"Resize", End::Resize, "xterm-256color", 0, true},
                                           Case{"SegvOnScreen", End::Segv, "screen", kFaultProtection, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace moxi
