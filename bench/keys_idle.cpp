// Idle cost of a door waiting for a key, and how fast it notices a dropped
// carrier: headless with the status line off, then on a pty with page 1.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "keys_common.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

struct Idle {
  double cpuPercent;
  double cpuMs;
  double carrierMs;
};

Idle Measure(int page, bool pty, double seconds) {
  test::DemoOptions demo;
  demo.remote = true;
  test::BbsDir bbs(demo);
  test::Proc p(bench::HarnessCall(bbs, page, pty));
  if (!p.WaitCaller("harness ready", 30)) {
    std::fprintf(stderr, "harness did not start: %s\n", p.err().c_str());
    return {-1, -1, -1};
  }
  p.Pump(0.5);  // let start-up settle
  double before = bench::CpuSeconds(p.pid());
  auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) p.Pump(0.2);
  double after = bench::CpuSeconds(p.pid());
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = after - before;

  auto drop = Clock::now();
  p.CloseCaller();
  test::ProcResult r = p.Wait();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - drop).count();
  if (r.exitCode != 0) std::fprintf(stderr, "unexpected exit code %d\n", r.exitCode);
  return {100.0 * cpu / wall, cpu * 1000.0, ms};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  Idle off = Measure(10, false, seconds);
  Idle on = Measure(1, true, seconds);
  std::printf("idle %.0f s, headless, status line off : %.4f%% of one core (%.3f ms), carrier loss noticed in %.2f ms\n",
              seconds, off.cpuPercent, off.cpuMs, off.carrierMs);
  std::printf("idle %.0f s, pty console, status page 1: %.4f%% of one core (%.3f ms), carrier loss noticed in %.2f ms\n",
              seconds, on.cpuPercent, on.cpuMs, on.carrierMs);
  std::printf("goal: under 0.1%% of one core\n");
  return 0;
}
