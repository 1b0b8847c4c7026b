// A whole door call for a socket caller, as a process: ascendo against a
// trivial C++ program that reads and writes the same files and bytes, and
// against the process-start floor, a trivial C program that writes the
// question to the same socket and waits for one key. All three are linked
// the same way (bench/CMakeLists.txt) and take turns, run by run.
//
//   bench_door_call [--runs N]
//
// With MOXI_KEEP_TMP set, the BBS directory stays and, in it, each program's
// strace listing (strace-NAME.log) that the system call count was taken from.
//
// Figures: time to the complete question (the first screen up to its last
// byte, "[N]ee", at the caller) with the first byte beside it, peak memory of the
// program (VmHWM; ru_maxrss is shown too, but Linux keeps the spawning
// process's size in it across exec), wall time of a call without pauses (the caller answers
// N at once), and CPU time of a call with one upgrade (its 4000 ms pause
// costs no CPU, so the CPU ratio needs no correction).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ascendo_call.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using moxi::test::DoorCall;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct CallResult {
  double firstByteMs = 0, questionMs = 0, wallMs = 0, cpuMs = 0;
  long maxRssKb = 0;  // ru_maxrss: on Linux it keeps the spawning image's size across exec
  long hwmKb = 0;     // VmHWM of the program itself, read before its last answer
  int exitCode = -1;
  size_t bytes = 0;
};

// Peak resident size of the running program's own image.
long VmHwmKb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

size_t Count(const std::string& hay, const char* needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Runs `argv` in `dir` with the caller on descriptor 3; answers each question
// with the next key of `answers`.
CallResult Call(const std::vector<std::string>& argv, const std::string& dir, const std::string& answers) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("RA=", 0) == 0 || s.rfind("MOXI_", 0) == 0 || strncasecmp(s.c_str(), "moxiopt=", 8) == 0) continue;
    env.push_back(s);
  }
  env.push_back("RA=" + dir);
  env.push_back("MOXI_COM1=fd:3");
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&fa, 0, 1);
  posix_spawn_file_actions_adddup2(&fa, 0, 2);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 3);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());

  CallResult res;
  auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  close(sv[1]);
  std::string got;
  size_t answered = 0;
  bool first = true;
  char buf[65536];
  for (;;) {
    pollfd pfd{sv[0], POLLIN, 0};
    if (poll(&pfd, 1, 30000) <= 0) break;
    ssize_t n = read(sv[0], buf, sizeof buf);
    if (n <= 0) break;
    if (first) {
      res.firstByteMs = Ms(Clock::now() - start);
      first = false;
    }
    got.append(buf, static_cast<size_t>(n));
    size_t asked = Count(got, "[N]ee");
    if (asked > 0 && res.questionMs == 0) res.questionMs = Ms(Clock::now() - start);
    while (answered < asked && answered < answers.size()) {
      if (answered + 1 == answers.size()) res.hwmKb = VmHwmKb(pid);
      if (write(sv[0], &answers[answered], 1) != 1) break;
      ++answered;
    }
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  res.wallMs = Ms(Clock::now() - start);
  close(sv[0]);
  res.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  res.maxRssKb = ru.ru_maxrss;
  res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  res.bytes = got.size();
  return res;
}

// System calls a program makes from its start to the complete question:
// strace's lines up to the first write that carries "[N]ee"; -1 without strace.
long SyscallsToQuestion(const std::string& program, const std::string& dir) {
  std::string strace;
  for (const char* d : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(d, X_OK) == 0) {
      strace = d;
      break;
    }
  if (strace.empty()) return -1;
  const std::string log = dir + "/strace-" + program.substr(program.rfind('/') + 1) + ".log";
  CallResult r = Call({strace, "-f", "-qq", "-s", "65536", "-o", log, program}, dir, "N");
  FILE* f = std::fopen(log.c_str(), "r");
  if (!f || r.exitCode != 4) {
    if (f) std::fclose(f);
    return -1;
  }
  long calls = 0;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    // Signals and ends are not calls; a call split by another thread's is counted once, where it resumes.
    if (line.find("--- ") == std::string::npos && line.find("+++ ") == std::string::npos &&
        line.find("<unfinished ...>") == std::string::npos)
      ++calls;
    if (line.find("[N]ee") != std::string::npos) break;
    line.clear();
  }
  std::fclose(f);
  if (getenv("MOXI_KEEP_TMP"))
    std::fprintf(stderr, "strace listing kept: %s\n", log.c_str());
  else
    std::remove(log.c_str());
  return calls;
}

struct Stats {
  std::vector<double> v;
  double Median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  DoorCall call(true);
  const std::string dir = call.bbs().path();
  const std::string door = dir + "/ascendo";
  const std::vector<std::string> base = {std::string(MOXI_BIN_DIR) + "/bench/bench_door_baseline"};
  const std::vector<std::string> floor = {std::string(MOXI_BIN_DIR) + "/bench/bench_first_byte"};

  auto prepare = [&] {
    call.SetTable({{10, 20, 100}, {20, 30, 5000}});
    call.SetCaller({10, 600});
  };

  Stats doorFirst, doorWall, baseFirst, baseWall, doorRss, baseRss, doorHwm, baseHwm, floorFirst, floorHwm;
  Stats doorAsked, baseAsked, floorAsked;
  for (int i = 0; i < runs; ++i) {
    prepare();
    CallResult d = Call({door}, dir, "N");
    if (d.exitCode != 4) {
      std::fprintf(stderr, "ascendo ended with %d after %zu bytes\n", d.exitCode, d.bytes);
      return 1;
    }
    doorFirst.v.push_back(d.firstByteMs);
    doorAsked.v.push_back(d.questionMs);
    doorWall.v.push_back(d.wallMs);
    doorRss.v.push_back(static_cast<double>(d.maxRssKb));
    doorHwm.v.push_back(static_cast<double>(d.hwmKb));
    prepare();
    CallResult b = Call(base, dir, "N");
    baseFirst.v.push_back(b.firstByteMs);
    baseAsked.v.push_back(b.questionMs);
    baseWall.v.push_back(b.wallMs);
    baseRss.v.push_back(static_cast<double>(b.maxRssKb));
    baseHwm.v.push_back(static_cast<double>(b.hwmKb));
    CallResult f = Call(floor, dir, "N");
    if (f.exitCode != 4 || f.questionMs == 0) {
      std::fprintf(stderr, "the C floor program ended with %d after %zu bytes\n", f.exitCode, f.bytes);
      return 1;
    }
    floorFirst.v.push_back(f.firstByteMs);
    floorAsked.v.push_back(f.questionMs);
    floorHwm.v.push_back(static_cast<double>(f.hwmKb));
  }

  // One upgrade: J, the 4000 ms pause, the next question, N.
  const int upgradeRuns = std::max(1, runs / 5);
  Stats doorCpu, baseCpu, upgradeWall, upgradeHwm;
  for (int i = 0; i < upgradeRuns; ++i) {
    prepare();
    CallResult d = Call({door}, dir, "JN");
    if (d.exitCode != 4 || call.SecurityLevel() != 20) {
      std::fprintf(stderr, "upgrade call failed: exit %d, level %d\n", d.exitCode, call.SecurityLevel());
      return 1;
    }
    doorCpu.v.push_back(d.cpuMs);
    upgradeWall.v.push_back(d.wallMs);
    upgradeHwm.v.push_back(static_cast<double>(d.hwmKb));
    prepare();
    CallResult b = Call(base, dir, "JN");
    baseCpu.v.push_back(b.cpuMs);
  }

  prepare();
  const long doorCalls = SyscallsToQuestion(door, dir);
  prepare();
  const long baseCalls = SyscallsToQuestion(base[0], dir);
  const long floorCalls = SyscallsToQuestion(floor[0], dir);

  double dw = doorWall.Median(), bw = baseWall.Median();
  double dc = doorCpu.Median(), bc = baseCpu.Median();
  std::printf("door call, %d runs (median), socket caller, headless\n", runs);
  const double da = doorAsked.Median(), fa = floorAsked.Median();
  const double df = doorFirst.Median(), ff = floorFirst.Median();
  std::printf("  complete question at the caller: ascendo %.3f ms, C++ baseline %.3f ms, C floor %.3f ms; "
              "ascendo / C floor %.2f\n",
              da, baseAsked.Median(), fa, fa > 0 ? da / fa : 0.0);
  std::printf("  first byte at the caller:        ascendo %.3f ms, C++ baseline %.3f ms, C floor %.3f ms; "
              "ascendo / C floor %.2f\n",
              df, baseFirst.Median(), ff, ff > 0 ? df / ff : 0.0);
  if (doorCalls < 0)
    std::printf("  system calls from start to the question: not counted (no strace)\n");
  else
    std::printf("  system calls from start to the question (strace -f): ascendo %ld, C++ baseline %ld, C floor %ld\n",
                doorCalls, baseCalls, floorCalls);
  std::printf("  peak memory (VmHWM before the last answer): ascendo %.0f KiB (upgrade call %.0f KiB), "
              "C++ baseline %.0f KiB, C floor %.0f KiB\n",
              doorHwm.Median(), upgradeHwm.Median(), baseHwm.Median(), floorHwm.Median());
  std::printf("  ru_maxrss of the child (includes the spawning image): ascendo %.0f KiB, baseline %.0f KiB\n",
              doorRss.Median(), baseRss.Median());
  std::printf("  call without pauses (question, N): ascendo %.3f ms, baseline %.3f ms, ratio %.2f\n", dw, bw,
              bw > 0 ? dw / bw : 0.0);
  std::printf("  call with one upgrade (J, 4000 ms pause, N), %d runs: wall %.1f ms; CPU ascendo %.3f ms, "
              "baseline %.3f ms, ratio %.2f\n",
              upgradeRuns, upgradeWall.Median(), dc, bc, bc > 0 ? dc / bc : 0.0);
  return 0;
}
