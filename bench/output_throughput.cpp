// Output throughput, like for like: 1 MiB of mixed ANSI text from a file to
// a socket caller, by a door process (bench_output_door: the kit's whole
// start-up, then the file through the door's output, local screen included)
// and by `cat`, both spawned the same way and timed the same way at the
// caller: from the spawn to the last byte, and from the first byte to the
// last (without start-up). The caller checks it received exactly the bytes
// sent. The door runs headless, and once with its console drawn on a pty.
//
//   bench_output_throughput [headless|drawn] [ROUNDS]   (one mode alone, for profiling)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ascendo_call.h"

extern char** environ;

namespace {

constexpr size_t kTextSize = 1 << 20;
constexpr int kRounds = 21;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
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

struct Run {
  double fromSpawn = 0, fromFirstByte = 0;
  std::string got;
};

void DrainForever(int fd, std::atomic<bool>& stop) {
  char buf[1 << 14];
  while (!stop) {
    if (read(fd, buf, sizeof buf) <= 0) break;
  }
}

// Spawns argv with the caller's socket on `lineFd` of the child, the working
// directory `dir`, and (drawn) a pty as its console; reads the caller's side
// to the end. `want`: the byte count whose arrival is the last byte.
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir,
          int lineFd, bool drawn, size_t want) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Die("socketpair");
  int master = -1, slave = -1;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (drawn) {
    winsize ws{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) Die("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A session of its own, where the pty opened by name becomes the controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&fa, 0, ptsname(master), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
  }
  posix_spawn_file_actions_adddup2(&fa, sv[1], lineFd);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> cargv, cenv;
  for (auto& a : args) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  std::atomic<bool> stop{false};
  std::thread screen;
  if (drawn) screen = std::thread(DrainForever, master, std::ref(stop));
  Run r;
  r.got.reserve(want + 4096);
  const double start = Now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data()) != 0) Die("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(sv[1]);
  if (slave >= 0) close(slave);
  std::vector<char> buf(1 << 16);
  double first = 0, last = 0;
  for (;;) {
    const ssize_t n = read(sv[0], buf.data(), buf.size());
    if (n <= 0) break;
    const double t = Now();
    if (first == 0) first = t;
    r.got.append(buf.data(), static_cast<size_t>(n));
    if (last == 0 && r.got.size() >= want) last = t;
  }
  if (last == 0) last = Now();
  int status = 0;
  waitpid(pid, &status, 0);
  if (drawn) {
    stop = true;
    close(master);  // ends the reader's read
    screen.join();
  }
  close(sv[0]);
  if (!WIFEXITED(status)) Die(args[0] + " ended by a signal");
  r.fromSpawn = last - start;
  r.fromFirstByte = last - first;
  return r;
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "headless" && only != "drawn") {
    std::fprintf(stderr, "usage: bench_output_throughput [headless|drawn] [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
  const std::string text = MakeText();

  moxi::test::DoorCall call(true);
  call.SetCaller({10, 600});  // an ANSI caller with time to spare
  const std::string dir = call.bbs().path();
  const std::string door = dir + "/bench_output_door";
  std::filesystem::copy_file(moxi::test::BinPath("bench/bench_output_door"), door);
  call.bbs().Write("text.ans", text);
  call.bbs().Write("empty.ans", "");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("RA=", 0) == 0 || s.rfind("MOXI_", 0) == 0 || strncasecmp(s.c_str(), "moxiopt=", 8) == 0 ||
        s.rfind("TERM=", 0) == 0)
      continue;
    env.push_back(s);
  }
  env.push_back("RA=" + dir);
  env.push_back("MOXI_COM1=fd:3");
  std::vector<std::string> drawnEnv = env;
  drawnEnv.push_back("TERM=xterm-256color");

  // What the door sends of its own (its start and end), measured with an empty file.
  const std::string frame = Spawn({door, "empty.ans"}, env, dir, 3, false, 0).got;
  const std::string expected = frame + text;
  auto doorRun = [&](bool drawn) {
    Run r = Spawn({door, "text.ans"}, drawn ? drawnEnv : env, dir, 3, drawn, expected.size());
    if (r.got != expected)
      Die("the door's caller received " + std::to_string(r.got.size()) + " bytes, not the " +
          std::to_string(expected.size()) + " sent (or other bytes)");
    return r;
  };
  auto catRun = [&] {
    Run r = Spawn({"cat", dir + "/text.ans"}, env, "", 1, false, text.size());
    if (r.got != text) Die("cat's caller received other bytes than the file");
    return r;
  };

  if (!only.empty()) {
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) v.push_back(doorRun(only == "drawn").fromSpawn);
    std::printf("  door, %s: best %.2f ms of %d rounds from spawn\n", only.c_str(), Best(v) * 1e3, rounds);
    return 0;
  }
  std::vector<double> catSpawn, catFirst, hSpawn, hFirst, dSpawn, dFirst;
  for (int i = 0; i < rounds; ++i) {
    Run c = catRun();
    catSpawn.push_back(c.fromSpawn);
    catFirst.push_back(c.fromFirstByte);
    Run h = doorRun(false);
    hSpawn.push_back(h.fromSpawn);
    hFirst.push_back(h.fromFirstByte);
    Run d = doorRun(true);
    dSpawn.push_back(d.fromSpawn);
    dFirst.push_back(d.fromFirstByte);
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  auto line = [mb](const char* what, double s, double base) {
    std::printf("  %-20s %8.2f ms %8.1f MB/s   ratio to cat %.2f\n", what, s * 1e3, mb / s, base / s);
  };
  std::printf("1 MiB mixed ANSI text to a socketpair caller, best of %d rounds; caller got exactly the bytes sent\n",
              rounds);
  std::printf(" from spawn to the last byte (door: the kit's whole start-up; goal: door >= 0.25 of cat)\n");
  line("cat", Best(catSpawn), Best(catSpawn));
  line("door, headless", Best(hSpawn), Best(catSpawn));
  line("door, console drawn", Best(dSpawn), Best(catSpawn));
  std::printf(" from the first byte to the last byte (no start-up on either side)\n");
  line("cat", Best(catFirst), Best(catFirst));
  line("door, headless", Best(hFirst), Best(catFirst));
  line("door, console drawn", Best(dFirst), Best(catFirst));
  return 0;
}
