// The sysop's console of a headless door: real doors, the real viewer on a
// pty, screens read back with libvterm, raw sockets for hostile viewers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "moxi/sysop/console_link.h"
#include "moxi/codec/console_wire.h"
#include "moxi/services/sysopkeys.h"
#include "support/ascendo_call.h"

// Starts doors and console viewers as separate processes and checks that both ends agree. A
// caller's text travels over the caller's line, while the console goes through a Unix socket in
// the fixture's temporary directory to the viewer, whose pty output ViewerScreen replays into an
// emulated 26 by 80 terminal. The processes run concurrently, so the tests wait for a door's
// output or its socket file before attaching, and for expected text before the next key. Some
// tests replace one end with raw sockets, to send broken input or to play the door. Without
// MOXI_HAVE_VTERM none of the tests are compiled.
extern char** environ;

namespace moxi::test {
namespace {

#ifdef MOXI_HAVE_VTERM

namespace w = wire;

// Rows count from 0: the door's screen is rows 0 to 24, with its status lines at 23 and 24, and
// the viewer's own line is row 25.
constexpr int kViewerRows = 26;  // the door's 25 and the viewer's own line

std::string Harness() { return std::string(MOXI_BIN_DIR) + "/bench/bench_keys_harness"; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" in "aaa"
// gives 2.
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Waits for the path to appear, or with present false to vanish, looking about 50 times a second:
// the default 20 seconds make 1000 tries. lstat doesn't open the path, so a socket that nobody
// listens on still counts as present.
bool WaitFile(const std::string& path, bool present, double seconds = 20) {
  for (int i = 0; i < seconds * 50; ++i) {
    struct stat st;
    if ((lstat(path.c_str(), &st) == 0) == present) return true;
    Sleep(0.02);
  }
  return false;
}

// The viewer's pty, read back.
class ViewerScreen {
 public:
  // Keeps a reference to the process, so the Proc must outlive this object; the tests declare the
  // Proc first.
  explicit ViewerScreen(Proc& p) : p_(p), term_(kViewerRows, 80) {}
  // The pty output only grows, and fed_ marks how much the terminal has had. Feeding the same
  // bytes again would repeat cursor moves and scrolling and spoil the picture.
  void Update() {
    const std::string& out = p_.ptyOutput();
    if (out.size() > fed_) term_.FeedUtf8(out.substr(fed_));
    fed_ = out.size();
  }
  // Looks for the text on the screen as it stands now, in one row or, with a negative row,
  // anywhere. The deadline is tested after a look, so there is at least one. If the viewer has
  // ended and Pump yields nothing more, a last look decides at once instead of waiting out the
  // time.
  bool Wait(const std::string& want, int row, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      Update();
      bool seen = row < 0 ? term_.DumpCp437().find(want) != std::string::npos
                          : term_.RowCp437(row).find(want) != std::string::npos;
      if (seen) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      if (!p_.Pump(0.05) && !p_.Running()) {
        Update();
        return row < 0 ? term_.DumpCp437().find(want) != std::string::npos
                       : term_.RowCp437(row).find(want) != std::string::npos;
      }
    }
  }
  // Pumps until a round of 0.3 seconds adds no bytes. SIZE_MAX as the first size forces at least
  // one round. There is no deadline, so call it when the output is due to pause.
  void Settle() {
    for (size_t before = SIZE_MAX; before != p_.ptyOutput().size();) {
      before = p_.ptyOutput().size();
      p_.Pump(0.3);
    }
    Update();
  }
  VTerminal& term() { return term_; }

 private:
  Proc& p_;
  VTerminal term_;
  size_t fed_ = 0;
};

// Gives each test its own socket directory for node 1, so doors from different tests don't meet.
class ConsoleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Harness().c_str(), X_OK) != 0) GTEST_SKIP() << "bench_keys_harness not built";
    // The fixture only names the "sock" directory and doesn't create it. A skipped test leaves
    // dir_ empty, which TearDown takes as nothing to remove.
    dir_ = MakeTempDir("moxi-console-e2e") + "/sock";
    socket_ = ConsoleSocketPath(dir_, 1);
  }
  void TearDown() override {
    // Cuts the last path part, so that "/tmp/x/sock" removes "/tmp/x" with everything a test put
    // beside the sockets.
    if (!dir_.empty()) RemoveTree(dir_.substr(0, dir_.rfind('/')));
  }
  // The harness door, headless, with a socket caller.
  ProcOptions HarnessDoor(const BbsDir& bbs) {
    // The user name is what the status line and the listing are later searched for.
    bbs.Set("EXITINFO.BBS", {"StatusPage=1", "TimeLeft=600", "UserName=Pieter Post"});
    ProcOptions o;
    o.path = Harness();
    o.cwd = bbs.path();
    o.env["RA"] = bbs.path();
    o.env["MOXI_CONSOLE_DIR"] = dir_;
    o.socketCaller = true;
    o.timeoutSec = 60;
    return o;
  }
  // The arguments follow --dir: the default "1" attaches to node 1, an empty list asks for the
  // listing.
  ProcOptions Viewer(std::vector<std::string> args = {"1"}) {
    ProcOptions o;
    o.path = BinPath("moxi-console");
    o.args = {"--dir", dir_};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env["TERM"] = "xterm";
    o.ptyConsole = true;
    o.ptyRows = kViewerRows;
    o.timeoutSec = 60;
    return o;
  }
  static DemoOptions Remote() {
    DemoOptions d;
    d.remote = true;
    d.multiLine = true;
    return d;
  }
  std::string dir_, socket_;
};

// The same door on a pty of its own (the console offered besides): the
// viewer's 25 rows are the door's local screen, colours and cursor included.
TEST_F(ConsoleE2E, ViewerShowsTheDoorsLocalScreenAndTheEnd) {
  DoorCall call;
  call.SetCaller({10, 900, "Jan Jansen", Terminal::Ansi});
  call.SetTable({{10, 20, 500}, {20, 30, 5000}});
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  o.env["MOXI_CONSOLE"] = "on";
  o.env["MOXI_CONSOLE_DIR"] = dir_;
  Proc door(o);
  ScreenWatch local(door, false);
  ASSERT_TRUE(local.Wait("Wilt u doorgaan", -1, 30)) << local.term().DumpCp437();
  // The viewer may start only when the socket exists; the prompt on the local screen alone doesn't
  // show that.
  ASSERT_TRUE(WaitFile(socket_, true));
  Proc viewer(Viewer());
  ViewerScreen seen(viewer);
  ASSERT_TRUE(seen.Wait("Wilt u doorgaan", -1)) << seen.term().DumpCp437() << viewer.err();
  // Both screens must be at rest before they are compared. They are fed by different processes,
  // and a half-drawn one would differ without any error.
  seen.Settle();
  local.Settle();
  // Stops at 25 rows because row 25 belongs to the viewer and has no counterpart on the door's
  // screen.
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(seen.term().RowCp437(row), local.term().RowCp437(row)) << "row " << row;
    for (int col = 0; col < 80; ++col)
      if (seen.term().PcAttr(col, row) != local.term().PcAttr(col, row)) {
        // One report per row is enough; without the break a wrongly coloured row could give 80
        // failures.
        ADD_FAILURE() << "colour at " << col << "," << row;
        break;
      }
  }
  EXPECT_EQ(seen.term().CursorRow(), local.term().CursorRow());
  EXPECT_EQ(seen.term().CursorCol(), local.term().CursorCol());
  EXPECT_NE(seen.term().RowCp437(25).find("Ctrl-] detaches"), std::string::npos) << seen.term().RowCp437(25);

  door.SendCaller("N");
  ProcResult d = door.Wait();
  EXPECT_EQ(d.exitCode, 4);
  ProcResult v = viewer.Wait();
  // The viewer ends with 0 although the door ended with 4: the door's code appears in the message
  // and doesn't become the viewer's own.
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_NE(v.pty.find("moxi-console: the door on node 1 has ended (exit code 4)."), std::string::npos) << v.pty;
  seen.Update();
  EXPECT_NE(seen.term().DumpCp437().find("Wilt u doorgaan"), std::string::npos);  // the last screen stays
  EXPECT_TRUE(WaitFile(socket_, false));
}

// The sysop's keys reach the door as local keys: plain keys as typed, F4
// switches the status page, ALT-N marks the sysop next.
TEST_F(ConsoleE2E, KeysFromTheViewerAreTheSysopsLocalKeys) {
  BbsDir bbs(Remote());
  Proc door(HarnessDoor(bbs));
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(socket_, true));
  Proc viewer(Viewer());
  ViewerScreen seen(viewer);
  ASSERT_TRUE(seen.Wait("[Line: 1]", 23)) << seen.term().DumpCp437();
  EXPECT_NE(seen.term().RowCp437(23).find("Pieter Post"), std::string::npos);

  // The echo to the caller shows that the door took the keys as input, and the viewer's screen
  // must then show the same text.
  viewer.SendPty("hello\r");
  EXPECT_TRUE(door.WaitCaller("hello\r\n")) << door.caller();
  ASSERT_TRUE(seen.Wait("hello", -1));

  viewer.SendPty("\x1bOS");  // F4
  ASSERT_TRUE(seen.Wait("Last Caller: ", 23)) << seen.term().DumpCp437();
  viewer.SendPty("\x1bOP");  // F1
  // Returning to the first status page also proves that F4's page was a switch and not a lasting
  // change of the line.
  ASSERT_TRUE(seen.Wait("[Line: 1]", 23)) << seen.term().DumpCp437();

  // Fills the table in the test's own process, just to learn whether a handler for ALT-N is
  // present; without one that step is left out rather than failed.
  FillSysopKeyTable();
  if (SysopKeyTable[0x31] != nullptr) {
    viewer.SendPty("\x1bn");  // ALT-N
    EXPECT_TRUE(seen.Wait("[SN]", 24)) << seen.term().DumpCp437();
  }
  door.SendCaller("quit\r");
  EXPECT_EQ(door.Wait().exitCode, 4);
  EXPECT_EQ(viewer.Wait().exitCode, 0);
}

// ALT-J in the viewer: the sysop's shell runs in the viewer's terminal, and
// the door's screen comes back when it ends.
TEST_F(ConsoleE2E, AltJRunsTheShellInTheViewersTerminal) {
  FillSysopKeyTable();
  if (SysopKeyTable[0x24] == nullptr) GTEST_SKIP() << "no ALT-J handler";
  BbsDir bbs(Remote());
  ProcOptions o = HarnessDoor(bbs);
  // Names the shell for ALT-J, so the prompt and the $((6*7)) below are those of a POSIX shell.
  o.env["COMSPEC"] = "/bin/sh";
  Proc door(o);
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(socket_, true));
  Proc viewer(Viewer());
  ViewerScreen seen(viewer);
  ASSERT_TRUE(seen.Wait("[Line: 1]", 23)) << seen.term().DumpCp437();
  // The prompt is "# " for root and "$ " for other users. The second wait can be short, as the
  // first has already given the shell 10 seconds.
  viewer.SendPty("\x1bj");  // ALT-J
  // The shell prompts on the viewer's terminal.
  ASSERT_TRUE(viewer.WaitPty("# ", 10) || viewer.WaitPty("$ ", 1)) << seen.term().DumpCp437();
  // The terminal echoes the typed line as well, but that holds $((6*7)). Only the shell's own
  // output can contain "in-the-42-viewer".
  viewer.SendPty("echo in-the-$((6*7))-viewer; exit\r");
  ASSERT_TRUE(viewer.WaitPty("in-the-42-viewer", 10)) << viewer.ptyOutput();
  ASSERT_TRUE(seen.Wait("[Line: 1]", 23)) << seen.term().DumpCp437();
  door.SendCaller("back\r");
  EXPECT_TRUE(door.WaitCaller("back\r\n"));
  door.SendCaller("quit\r");
  EXPECT_EQ(door.Wait().exitCode, 4);
  EXPECT_EQ(viewer.Wait().exitCode, 0);
}

// Detach leaves the door running; two viewers at once; one killed in the
// middle of a stream of frames harms neither the door nor the other.
TEST_F(ConsoleE2E, DetachReattachTwoViewersAndOneKilled) {
  BbsDir bbs(Remote());
  Proc door(HarnessDoor(bbs));
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(socket_, true));
  {
    Proc first(Viewer());
    ViewerScreen seen(first);
    ASSERT_TRUE(seen.Wait("harness ready", -1));
    first.SendPty("\x1d");  // Ctrl-]
    ProcResult r = first.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.pty.find("detached from node 1; the door goes on."), std::string::npos) << r.pty;
  }
  // The first viewer is gone by now, so the echo proves that the door still serves its caller
  // after the detach.
  door.SendCaller("after\r");
  ASSERT_TRUE(door.WaitCaller("after\r\n"));

  Proc a(Viewer()), b(Viewer());
  ViewerScreen sa(a), sb(b);
  ASSERT_TRUE(sa.Wait("after", -1));
  ASSERT_TRUE(sb.Wait("after", -1));
  door.SendCaller("spam\r");
  ASSERT_TRUE(sb.Wait("door output line 3", -1));
  b.Signal(SIGKILL);
  door.SendCaller("spam\r");
  // Counts to two because each "spam" ends with one "spam done"; a plain wait for the text would
  // be met by the first. 200 rounds of 0.05 seconds allow about 10 seconds.
  for (int i = 0; i < 200 && Count(door.caller(), "spam done") < 2; ++i) door.Pump(0.05);
  ASSERT_EQ(Count(door.caller(), "spam done"), 2u);
  ASSERT_TRUE(sa.Wait("spam done", -1));
  door.SendCaller("last\r");
  ASSERT_TRUE(sa.Wait("last", -1));
  sa.Settle();
  // The exact row matters: a viewer that missed some scrolling could still show "last", but in the
  // wrong place.
  EXPECT_EQ(sa.term().RowCp437(21).substr(0, 4), "last") << sa.term().DumpCp437();
  door.SendCaller("quit\r");
  EXPECT_EQ(door.Wait().exitCode, 4);
  EXPECT_EQ(a.Wait().exitCode, 0);
}

// The listing: live nodes with caller and activity; a crashed door's socket
// is not listed, and the next door on the node replaces it.
TEST_F(ConsoleE2E, ListingAndAStaleSocketReplaced) {
  BbsDir bbs(Remote());
  {
    Proc door(HarnessDoor(bbs));
    ASSERT_TRUE(door.WaitCaller("harness ready"));
    ASSERT_TRUE(WaitFile(socket_, true));
    ProcOptions lo = Viewer({});
    lo.ptyConsole = false;
    ProcResult list = RunProgram(lo);
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("   1  Pieter Post"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Using a door created with MOXI v3.00"), std::string::npos) << list.out;
    door.Signal(SIGKILL);  // no exit handler: the socket stays behind
    door.Wait();
  }
  ASSERT_TRUE(WaitFile(socket_, true, 1));
  ProcOptions lo = Viewer({});
  lo.ptyConsole = false;
  EXPECT_NE(RunProgram(lo).out.find("No door offers its console"), std::string::npos);

  Proc door(HarnessDoor(bbs));
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  // The socket comes at the door's first wait: until then the stale one
  // refuses, and the viewer would hear that no door is there.
  bool replaced = false;
  for (int i = 0; i < 1000 && !replaced; ++i) {
    std::string why;
    const int fd = ConsoleConnect(socket_, &why);
    replaced = fd >= 0;
    if (replaced) close(fd);
    else Sleep(0.02);
  }
  ASSERT_TRUE(replaced);
  Proc viewer(Viewer());
  ViewerScreen seen(viewer);
  ASSERT_TRUE(seen.Wait("harness ready", -1)) << seen.term().DumpCp437() << door.err() << viewer.err();
  door.Signal(SIGTERM);  // the exit handler's end
  door.Wait();
  EXPECT_TRUE(WaitFile(socket_, false));
  EXPECT_EQ(viewer.Wait().exitCode, 0);
}

// Without a runtime directory a headless door puts its socket in its node's
// directory; the viewer started there finds it without being told, and the
// door takes the directory away again at its end.
TEST_F(ConsoleE2E, ViewerFindsTheSocketInTheNodesDirectory) {
  BbsDir bbs(Remote());
  ProcOptions d = HarnessDoor(bbs);
  d.env.erase("MOXI_CONSOLE_DIR");
  d.unsetEnv.push_back("XDG_RUNTIME_DIR");
  Proc door(d);
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(bbs.path() + "/moxi-console/node1.sock", true));
  ProcOptions lo = Viewer({});
  lo.args.clear();
  lo.ptyConsole = false;
  lo.cwd = bbs.path();
  lo.unsetEnv.push_back("XDG_RUNTIME_DIR");
  ProcResult list = RunProgram(lo);
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("   1  Pieter Post"), std::string::npos) << list.out << list.err;
  door.Signal(SIGTERM);
  door.Wait();
  EXPECT_TRUE(WaitFile(bbs.path() + "/moxi-console", false));

  lo.args = {"--bogus"};
  ProcResult bad = RunProgram(lo);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos) << bad.err;
}

// The socket comes at the door's first wait; a door that streams from its
// start and never waits offers it all the same, within a tick, while it
// streams (the caller here takes at most 64 KiB each 5 ms, so the stream
// lasts far longer than a tick), and takes it away at its end.
TEST_F(ConsoleE2E, ADoorThatStreamsFromItsStartOffersItsConsole) {
  const std::string door = std::string(MOXI_BIN_DIR) + "/bench/bench_output_door";
  if (access(door.c_str(), X_OK) != 0) GTEST_SKIP() << "bench_output_door not built";
  BbsDir bbs(Remote());
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "streamed line " + std::to_string(i) + "\r\n";
  bbs.Write("BIG.TXT", text);
  ProcOptions o = HarnessDoor(bbs);
  o.path = door;
  o.args = {bbs.path() + "/BIG.TXT"};
  Proc p(o);
  bool offered = false;
  size_t got = 0;  // caller bytes read when the socket was first seen
  std::vector<char> buf(65536);
  for (int i = 0; i < 4000 && !offered; ++i) {
    pollfd f{p.callerFd(), POLLIN, 0};
    if (poll(&f, 1, 5) == 1) {
      const ssize_t n = read(p.callerFd(), buf.data(), buf.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    Sleep(0.005);
    struct stat st;
    offered = lstat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  EXPECT_TRUE(offered);
  EXPECT_LT(got, text.size() / 2);  // seen while the door still streamed
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.caller.find("streamed line 99999\r\n"), std::string::npos);
  EXPECT_TRUE(WaitFile(socket_, false));
}

// The try-out server prints, for each caller, the command that attaches to
// the node; that command shows the caller's door.
TEST_F(ConsoleE2E, TryoutPrintsHowToAttachAndThatAttaches) {
  std::string bbs = dir_.substr(0, dir_.rfind('/')) + "/bbs";
  // Port 0 lets the system choose a free port, which is read from the server's first line further
  // down.
  std::vector<std::string> args = {BinPath("ascendo-tryout"), "--port", "0", "--bbs", bbs,
                                   "--door", BinPath("ascendo"), "--ratool", BinPath("ratool")};
  // argv and envp hold pointers into the strings of args and env, so those vectors must stay
  // unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // Drops inherited MOXI_* variables and XDG_RUNTIME_DIR, so that the console directory added
  // below is the one in effect and not the tester's own.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MOXI_", 5) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.push_back(*e);
  env.push_back("MOXI_CONSOLE_DIR=" + dir_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  // Both pipe ends close on exec, but the copy that adddup2 makes as descriptor 1 stays open, so
  // the server inherits just its standard output.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  pid_t server = -1;
  ASSERT_EQ(posix_spawn(&server, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // While the test held this write end itself, reading could never report the end of the server's
  // output.
  close(out[1]);
  // A failed assertion below must not leave the server running.
  struct StopServer {
    // Held by reference, so setting server to -1 after the orderly stop below turns this
    // destructor into a no-op.
    pid_t& pid;
    ~StopServer() {
      if (pid <= 0) return;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stopServer{server};
  std::string text;
  // text keeps everything read so far and is searched from its start, so text that came with an
  // earlier read still counts. 600 polls of 100 ms allow about a minute of silence; end of file
  // stops the loop early.
  auto readUntil = [&](const std::string& want) {
    for (int i = 0; i < 600 && text.find(want) == std::string::npos; ++i) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text.find(want) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("\n")) << text;
  // atoi reads the digits after the first colon and stops at the next other character: ":4000" and
  // a newline give 4000.
  int port = std::atoi(text.substr(text.find(':') + 1).c_str());
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string mark = "node 1: the sysop's console: ";
  ASSERT_TRUE(readUntil(mark) && readUntil(mark + BinPath("moxi-console"))) << text;
  // Waits for the node number and newline that end the command, since a read may stop in the
  // middle of the line.
  ASSERT_TRUE(readUntil(" 1\n")) << text;
  std::string command = text.substr(text.find(mark) + mark.size());
  command = command.substr(0, command.find('\n'));
  std::vector<std::string> words;
  // Splits at single spaces without any quoting: "prog --dir /x 1" gives four words. The paths
  // used here must therefore contain no spaces.
  for (size_t i = 0; i < command.size();) {
    size_t j = command.find(' ', i);
    if (j == std::string::npos) j = command.size();
    words.push_back(command.substr(i, j - i));
    i = j + 1;
  }
  ASSERT_GE(words.size(), 2u) << command;
  ProcOptions vo = Viewer();
  // Program and arguments come wholly from the printed command; of Viewer() just the pty, its
  // size, the environment and the timeout remain.
  vo.path = words[0];
  vo.args.assign(words.begin() + 1, words.end());
  vo.env["MOXI_CONSOLE_DIR"] = dir_;  // the sysop's environment is the server's
  ASSERT_TRUE(WaitFile(socket_, true));
  Proc viewer(vo);
  ViewerScreen seen(viewer);
  EXPECT_TRUE(seen.Wait("Wilt u doorgaan", -1)) << seen.term().DumpCp437() << command;
  EXPECT_TRUE(seen.Wait("Caller 1", 23)) << seen.term().DumpCp437();
  ASSERT_EQ(send(caller, "N", 1, MSG_NOSIGNAL), 1);
  ProcResult r = viewer.Wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.pty.find("has ended (exit code 4)"), std::string::npos) << r.pty;
  close(caller);
  kill(server, SIGTERM);
  EXPECT_TRUE(readUntil("stopped")) << text;
  waitpid(server, nullptr, 0);
  // The process has been reaped, so its number may be given to another one; StopServer must not
  // signal it.
  server = -1;
  close(out[0]);
}

// A raw client of the door's socket.
struct RawViewer {
  int fd = -1;
  explicit RawViewer(const std::string& path) {
    std::string why;
    // Leaves a negative descriptor when the connection fails, which the tests check before use.
    fd = ConsoleConnect(path, &why);
  }
  ~RawViewer() {
    if (fd >= 0) close(fd);
  }
  // The door may cut the connection during a send. MSG_NOSIGNAL keeps that from killing the test
  // with SIGPIPE, and the result is ignored because such a cut is expected.
  void Send(const std::string& bytes) { (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The attach message carries a single byte, the protocol version.
  void Attach() {
    std::string m;
    w::Put(m, w::kAttach, std::string(1, static_cast<char>(w::kVersion)));
    Send(m);
  }
  // True once the door has closed the connection (within seconds).
  bool ClosedWithin(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      // A close shows as 0 bytes, or as ECONNRESET when the door closed with input still unread,
      // as can happen in a flood. Frames that arrive before that are thrown away.
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
  }
};

// Garbage, half a message and a key flood each cut the viewer off; a viewer
// that never reads costs the caller nothing; the door goes on answering.
TEST_F(ConsoleE2E, HostileAndStuckViewersDoNotHarmTheDoor) {
  BbsDir bbs(Remote());
  Proc door(HarnessDoor(bbs));
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(socket_, true));

  // Stays connected until the test ends, so all the later output is produced with one viewer that
  // takes nothing.
  RawViewer stuck(socket_);
  ASSERT_GE(stuck.fd, 0);
  stuck.Attach();  // and never reads

  std::string flood;
  // 200 messages of 64 keys make 12800 keystrokes, each message well formed; it is the amount that
  // must get the viewer cut off.
  for (int i = 0; i < 200; ++i) w::Put(flood, w::kKeys, std::string(64, 'f'));
  struct Case {
    const char* what;
    // The half message is built with an explicit length of 5, since a plain literal would end at
    // its zero byte. "ab" stands apart because a and b are hex digits and would be read into the
    // \x00 escape.
    std::string bytes;
    // Time within which the connection must be closed. For the half message no further byte comes,
    // so the door has to act without new input.
    double seconds;
  } cases[] = {
      {"garbage", "GET / HTTP/1.0\r\n\r\n", 2},
      {"half a message", std::string("K\x05\x00" "ab", 5), 5},
      {"a key flood", flood, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    RawViewer bad(socket_);
    ASSERT_GE(bad.fd, 0);
    bad.Attach();
    bad.Send(c.bytes);
    EXPECT_TRUE(bad.ClosedWithin(c.seconds)) << c.what;
    // A new number each round, alive1 to alive3, keeps an earlier echo from passing for the
    // answer.
    std::string line = "alive" + std::to_string(++n) + "\r";
    door.SendCaller("\r" + line);  // whatever the bad viewer typed ends first
    EXPECT_TRUE(door.WaitCaller(line + "\n", 10)) << c.what;
  }
  for (int i = 0; i < 20; ++i) door.SendCaller("spam\r");
  // Up to 400 rounds of 0.05 seconds, about 20 seconds, for all 20 bursts to reach the caller.
  for (int i = 0; i < 400 && Count(door.caller(), "spam done") < 20; ++i) door.Pump(0.05);
  EXPECT_EQ(Count(door.caller(), "spam done"), 20u);
  door.SendCaller("quit\r");
  EXPECT_EQ(door.Wait().exitCode, 4);
}

// Only the door's own user is served: another uid cannot reach the socket,
// and one that is let through the file modes is still turned away.
TEST_F(ConsoleE2E, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  BbsDir bbs(Remote());
  Proc door(HarnessDoor(bbs));
  ASSERT_TRUE(door.WaitCaller("harness ready"));
  ASSERT_TRUE(WaitFile(socket_, true));
  // 0: connected and served; 1: could not connect; 2: connected, turned away.
  auto asNobody = [&] {
    // The child is a copy of the test process, so it leaves through _exit on each path. An
    // ordinary return would run the test's destructors and TearDown a second time, on the door and
    // directory still in use.
    pid_t pid = fork();
    if (pid == 0) {
      // The group has to change first: once the user is no longer root, setgid would be refused.
      // Status 9 means that the change itself failed.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strcpy(a.sun_path, socket_.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
      pollfd p{fd, POLLIN, 0};
      char buf[16];
      // Status 3 is neither served nor turned away: connected, but no data and no close within 5
      // seconds.
      if (poll(&p, 1, 5000) <= 0) _exit(3);
      _exit(recv(fd, buf, sizeof buf, 0) > 0 ? 0 : 2);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(asNobody(), 1);
  // Opens each barrier in turn: search permission on both directories, then write permission on
  // the socket, which connect needs. The second attempt thus gets through the file modes and meets
  // the door's own check.
  ASSERT_EQ(chmod(dir_.substr(0, dir_.rfind('/')).c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(socket_.c_str(), 0666), 0);
  EXPECT_EQ(asNobody(), 2);
  door.SendCaller("still\r");
  EXPECT_TRUE(door.WaitCaller("still\r\n"));
  door.SendCaller("quit\r");
  EXPECT_EQ(door.Wait().exitCode, 4);
}

// The viewer's side of the sysop's shell, against a door played by the test:
// the program runs in the viewer's terminal and its status goes back.
TEST_F(ConsoleE2E, ViewerRunsTheShellTheDoorAsksFor) {
  std::string why;
  // No door runs in this test to set up the directory, and bind needs it to exist.
  ASSERT_TRUE(ConsolePrivateDir(dir_, &why)) << why;
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, socket_.c_str());
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Must come before the viewer starts, or its connection would be refused.
  ASSERT_EQ(listen(lfd, 1), 0);
  Proc viewer(Viewer());
  pollfd p{lfd, POLLIN, 0};
  // Bounds the wait; accept4 alone would block for good if the viewer never connected.
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string out, info(1, static_cast<char>(w::kVersion));
  w::PutU16(info, 1);
  w::PutU32(info, 1234);
  w::PutStr8(info, "Sysop Test");
  w::PutStr8(info, "testing");
  w::PutStr16(info, "");
  w::Put(out, w::kInfo, info);
  w::ScreenState s{};
  // A screen full of '#' gives a run that is easy to find in the pty output and that the shell's
  // output doesn't contain.
  for (auto& row : s.cells)
    for (Cell& c : row) c = Cell{'#', 0x1E};
  w::Put(out, w::kFrame, w::FramePayload(s));
  // The payload is the program, the working directory and then the argument list from argv[0] on.
  // Directory, output and exit status 3 are each checked below.
  w::Put(out, w::kShell, [] {
    std::string q;
    w::PutStr16(q, "/bin/sh");
    w::PutStr16(q, "/tmp");
    for (const char* a : {"sh", "-c", "pwd; echo shell-ran-here; exit 3"}) w::PutStr16(q, a);
    return q;
  }());
  ASSERT_EQ(send(fd, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
  w::Reader in(w::kMaxViewerPayload);
  w::Message m;
  // -100 stands for no answer yet; it can't be confused with an exit status of 0 to 255.
  int status = -100;
  for (int i = 0; i < 200 && status == -100; ++i) {
    // The viewer's pty has to be emptied while waiting, or the viewer and its shell could block on
    // their output before the status is sent.
    viewer.Pump(0.02);
    pollfd q{fd, POLLIN, 0};
    if (poll(&q, 1, 20) <= 0) continue;
    uint8_t buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.Feed(buf, static_cast<size_t>(n));
    // One receive may bring several messages or part of one. The reader keeps the remainder, so
    // messages are taken until none is complete.
    while (in.Next(m) == w::Reader::kMessage)
      if (m.type == w::kShellDone) status = static_cast<int32_t>(w::Fields(m.payload).U32());
  }
  EXPECT_EQ(status, 3);
  // The directory proves that the shell started in /tmp; the "\r\n" is the terminal's form of the
  // newline.
  EXPECT_TRUE(viewer.WaitPty("/tmp\r\nshell-ran-here", 10)) << viewer.ptyOutput();
  // The screen comes back after the shell's output.
  size_t shellAt = viewer.ptyOutput().find("shell-ran-here");
  EXPECT_TRUE(viewer.WaitPty("##########", 10));
  // The first frame was drawn before the shell ran and already satisfies the wait above. Searching
  // from shellAt accepts just a redraw after the shell's output, within about 5 seconds.
  for (int i = 0; i < 100 && viewer.ptyOutput().find("##########", shellAt) == std::string::npos; ++i) viewer.Pump(0.05);
  EXPECT_NE(viewer.ptyOutput().find("##########", shellAt), std::string::npos);
  // The end message is what lets the viewer finish by itself with status 0, while the connection
  // is still open.
  std::string end, code;
  w::PutU32(code, 0);
  w::Put(end, w::kEnd, code);
  (void)send(fd, end.data(), end.size(), MSG_NOSIGNAL);
  ProcResult r = viewer.Wait();
  EXPECT_EQ(r.exitCode, 0);
  close(fd);
  close(lfd);
}

#endif  // MOXI_HAVE_VTERM

}  // namespace
}  // namespace moxi::test
