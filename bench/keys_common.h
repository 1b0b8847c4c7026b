// Shared set-up of the key benchmarks: a demo BBS and the harness door.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/bbsdir.h"
#include "support/proc.h"

namespace moxi::bench {

// MOXI_BENCH_HARNESS runs another build's harness (before/after comparisons).
inline std::string HarnessPath() {
  const char* other = std::getenv("MOXI_BENCH_HARNESS");
  if (other && *other) return other;
  return std::string(MOXI_BIN_DIR) + "/bench/bench_keys_harness";
}

// A remote call in a demo BBS, the status line on `page` (10: off).
inline test::ProcOptions HarnessCall(const test::BbsDir& bbs, int page, bool pty) {
  bbs.Set("EXITINFO.BBS", {"StatusPage=" + std::to_string(page), "TimeLeft=600"});
  test::ProcOptions o;
  o.path = HarnessPath();
  o.cwd = bbs.path();
  o.env["RA"] = bbs.path();
  o.env["TERM"] = "xterm";
  o.socketCaller = true;
  o.ptyConsole = pty;
  o.timeoutSec = 120;
  return o;
}

// utime + stime of a process, in clock ticks.
inline long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Time a process has run on a processor, in seconds, from the scheduler's
// nanosecond count (utime/stime above come in 10 ms steps).
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return double(CpuTicks(pid)) / double(sysconf(_SC_CLK_TCK));
  return double(ns) / 1e9;
}

// How often a process has given up the processor of its own accord: each
// wait it blocked in and woke from counts one.
inline long VoluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

}  // namespace moxi::bench
