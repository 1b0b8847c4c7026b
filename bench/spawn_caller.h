// What the throughput benchmarks share: a megabyte of mixed ANSI text, and a
// program spawned with a socket caller on one of its descriptors (and a pty
// as its console when drawn), read to the end and timed at the caller.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

inline constexpr size_t kTextSize = 1 << 20;

inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// Lines of words, colour changes, cursor moves and box characters; with
// callerCodes, the caller's name and level as ^F codes on about every fifth line.
inline std::string MakeText(bool callerCodes) {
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
    if (callerCodes && next() % 5 == 0) line += "caller \x06" "A, level \x06" "O";
    out += line + "\r\n";
  }
  out.resize(kTextSize - 2);
  out += "\r\n";
  return out;
}

// The environment of a door started on the BBS in dir with its caller on
// descriptor 3: this process's own, without the variables a door reads.
inline std::vector<std::string> DoorEnv(const std::string& dir) {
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
  return env;
}

struct Run {
  double fromSpawn = 0, fromFirstByte = 0;
  double cpu = 0;  // the process's own CPU time, user and system
  std::string got;
};

inline void DrainForever(int fd, std::atomic<bool>& stop) {
  char buf[1 << 14];
  while (!stop) {
    if (read(fd, buf, sizeof buf) <= 0) break;
  }
}

// Spawns argv with the caller's socket on `lineFd` of the child, the working
// directory `dir`, and (drawn) a pty as its console; reads the caller's side
// to the end. `want`: the byte count whose arrival is the last byte.
inline Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir,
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
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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

// What a door's caller must receive: the door's start (`head`), the file's
// bytes as the door shows them (`body`), then the door's end, which puts the
// caller's cursor below the last row used and so depends on where the file
// left it: a few bytes of cursor and colour codes, no text.
inline void CheckDoorBytes(const std::string& got, const std::string& head, const std::string& body) {
  constexpr size_t kEndMax = 32;
  const size_t sent = head.size() + body.size();
  if (got.size() < sent || got.size() > sent + kEndMax || got.compare(0, head.size(), head) != 0 ||
      got.compare(head.size(), body.size(), body) != 0)
    Die("the door's caller received " + std::to_string(got.size()) + " bytes, not the " + std::to_string(sent) +
        " sent and the door's end (or other bytes)");
}

}  // namespace bench
