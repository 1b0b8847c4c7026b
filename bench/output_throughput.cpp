// Output throughput: 1 MiB of mixed ANSI text written through the door
// device to a socket caller (local screen updated), against `cat` of the same
// file into the same kind of socket. Once headless, once with the console
// drawn on a pty. Prints MB/s and the ratios.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "moxi/platform/host.h"
#include "moxi/platform/posix_host.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "moxi/text/control.h"

extern char** environ;

namespace {

constexpr size_t kTextSize = 1 << 20;
constexpr int kRounds = 5;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Lines of words, colour changes, cursor moves and box characters; no
// AVATAR or backtick codes, so the caller receives exactly these bytes.
std::string MakeText() {
  static const char* const words[] = {"door", "caller", "upload", "level", "Wilt", "u", "doorgaan", "kilobytes",
                                      "RemoteAccess", "node", "\xc4\xc4\xc4\xc4", "\xb3", "\xdb\xdb\xb0\xb1"};
  static const char* const codes[] = {"\x1b[1;33m", "\x1b[0m", "\x1b[0;36m", "\x1b[44m", "\x1b[5C", "\x1b[K",
                                      "\x1b[1;37;41m", "\x1b[2D", "\x1b[32m"};
  std::string out;
  uint32_t seed = 1;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (out.size() < kTextSize) {
    std::string line;
    while (line.size() < 70) {
      if (next() % 4 == 0) line += codes[next() % (sizeof codes / sizeof *codes)];
      line += words[next() % (sizeof words / sizeof *words)];
      line += ' ';
    }
    if (next() % 8 == 0) line = "\x1b[" + std::to_string(1 + next() % 23) + ";1H" + line;
    out += line + "\r\n";
  }
  out.resize(kTextSize - 2);
  out += "\r\n";
  return out;
}

// Reads the socket until `want` bytes came; returns the time of the last one.
double Drain(int fd, size_t want) {
  std::vector<char> buf(1 << 16);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const double t = Now();
  if (got != want) std::fprintf(stderr, "reader got %zu of %zu bytes\n", got, want);
  return t;
}

void DrainForever(int fd, std::atomic<bool>& stop) {
  char buf[1 << 14];
  while (!stop) {
    if (read(fd, buf, sizeof buf) <= 0) break;
  }
}

double CatSeconds(const std::string& path, size_t size) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
  posix_spawn_file_actions_addclose(&fa, sv[0]);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
  const double start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ) != 0) {
    std::perror("cat");
    std::exit(1);
  }
  close(sv[1]);
  const double end = Drain(sv[0], size);
  waitpid(pid, nullptr, 0);
  close(sv[0]);
  posix_spawn_file_actions_destroy(&fa);
  return end - start;
}

// The door side, in a child process set up as RemoteAccess would start a door.
// lineless: a local call (no bytes to the line), to show the cost of the
// output path itself beside that of the port.
[[noreturn]] void DoorChild(const std::string& text, int lineFd, int startPipe, bool lineless) {
  const std::string com = "fd:" + std::to_string(lineFd);
  setenv("MOXI_COM1", com.c_str(), 1);
  moxi::SetHost(&moxi::PosixHost());
  moxi::InstallKitHooks();  // control codes on the output path, as KitInit connects them
  moxi::SetExU16(moxi::ei::TimeLeft, 600);
  moxi::SetExU8(moxi::ei::StatusPage, 10);
  moxi::AnsiMode = true;
  moxi::LocalMode = lineless;
  if (!lineless) {
    moxi::SetPort(0);
    moxi::OpenPort();
  }
  moxi::DoorStarted = true;
  moxi::InstallControlCodes();  // the interpreter on the path, as in a door
  moxi::InstallDoorDevice();
  const double start = Now();
  if (write(startPipe, &start, sizeof start) != static_cast<ssize_t>(sizeof start)) _exit(2);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find("\r\n", pos);
    moxi::DoorWriteLn(std::string_view(text).substr(pos, eol - pos));
    pos = eol + 2;
  }
  moxi::WaitOutputSent();
  moxi::CurrentHost().Present(true);
  moxi::RestoreConsole();
  if (lineless) {
    const double end = Now();
    if (write(startPipe, &end, sizeof end) != static_cast<ssize_t>(sizeof end)) _exit(2);
  }
  _exit(0);
}

double DoorSeconds(const std::string& text, bool drawn, bool lineless = false) {
  int sv[2], sp[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  if (pipe(sp) != 0) std::exit(1);
  int master = -1, slave = -1;
  if (drawn) {
    winsize ws{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      std::perror("openpty");
      std::exit(1);
    }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    close(sp[0]);
    if (drawn) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      setenv("TERM", "xterm-256color", 1);
    } else {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    }
    DoorChild(text, sv[1], sp[1], lineless);
  }
  close(sv[1]);
  close(sp[1]);
  std::atomic<bool> stop{false};
  std::thread screen;
  if (drawn) {
    close(slave);
    screen = std::thread(DrainForever, master, std::ref(stop));
  }
  double start = 0;
  if (read(sp[0], &start, sizeof start) != static_cast<ssize_t>(sizeof start)) std::exit(1);
  double end = 0;
  if (lineless) {
    if (read(sp[0], &end, sizeof end) != static_cast<ssize_t>(sizeof end)) std::exit(1);
  } else {
    end = Drain(sv[0], text.size());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  stop = true;
  if (drawn) {
    close(master);  // ends the reader's read
    screen.join();
  }
  close(sv[0]);
  close(sp[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "door child ended with %d\n", status);
  return end - start;
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // One mode alone, for profiling: headless, drawn or local, and a round count.
  const std::string only = argc > 1 ? argv[1] : "";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
  const std::string text = MakeText();
  char path[] = "/tmp/moxi-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);

  std::vector<double> cat, headless, drawn, local;
  if (!only.empty()) {
    for (int i = 0; i < rounds; ++i)
      local.push_back(only == "drawn" ? DoorSeconds(text, true) : DoorSeconds(text, false, only == "local"));
    unlink(path);
    std::printf("  door, %s: best %.2f ms of %d rounds\n", only.c_str(), Best(local) * 1e3, rounds);
    return 0;
  }
  for (int i = 0; i < kRounds; ++i) {
    cat.push_back(CatSeconds(path, text.size()));
    headless.push_back(DoorSeconds(text, false));
    drawn.push_back(DoorSeconds(text, true));
    local.push_back(DoorSeconds(text, false, true));
  }
  unlink(path);

  const double mb = text.size() / 1e6;
  const double c = Best(cat), h = Best(headless), d = Best(drawn);
  std::printf("1 MiB mixed ANSI text, best of %d rounds, socketpair caller\n", kRounds);
  std::printf("  cat (process)        %8.2f ms  %8.1f MB/s\n", c * 1e3, mb / c);
  std::printf("  door, headless       %8.2f ms  %8.1f MB/s  ratio to cat %.2f (goal >= 0.25)\n", h * 1e3, mb / h,
              c / h);
  std::printf("  door, console drawn  %8.2f ms  %8.1f MB/s  ratio to cat %.2f, to headless %.2f (goal >= 0.5)\n",
              d * 1e3, mb / d, c / d, h / d);
  const double l = Best(local);
  std::printf("  door, no line (local call, headless: the output path alone) %8.2f ms  %8.1f MB/s\n", l * 1e3,
              mb / l);
  return 0;
}
