// Idle cost of a door waiting for a key, and how fast it notices a dropped
// carrier: headless with the status line off, and on a pty with page 1, both
// at once over one window. The longest wait a door blocks in is its 60 s
// look at the line, so the default window is 120 s: a shorter one can show
// no wake-up by construction. Wake-ups are the door's voluntary context
// switches.
//
//   bench_keys_idle [seconds]   (default 120)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "keys_common.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

struct Idle {
  const char* what;
  int page;
  bool pty;
  std::unique_ptr<test::BbsDir> bbs;
  std::unique_ptr<test::Proc> p;
  double cpu0 = 0;
  long wakes0 = 0;
  double cpuMs = 0, carrierMs = 0;
  long wakes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
  Idle runs[] = {{"headless, status line off ", 10, false, {}, {}}, {"pty console, status page 1", 1, true, {}, {}}};
  test::DemoOptions demo;
  demo.remote = true;
  for (Idle& r : runs) {
    r.bbs = std::make_unique<test::BbsDir>(demo);
    test::ProcOptions o = bench::HarnessCall(*r.bbs, r.page, r.pty);
    o.timeoutSec = seconds + 60;
    r.p = std::make_unique<test::Proc>(o);
    if (!r.p->WaitCaller("harness ready", 30)) {
      std::fprintf(stderr, "harness did not start: %s\n", r.p->err().c_str());
      return 1;
    }
  }
  for (Idle& r : runs) r.p->Pump(0.5);  // let start-up settle
  for (Idle& r : runs) {
    r.cpu0 = bench::CpuSeconds(r.p->pid());
    r.wakes0 = bench::VoluntarySwitches(r.p->pid());
  }
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::duration<double>(seconds))
    for (Idle& r : runs) r.p->Pump(0.1);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  for (Idle& r : runs) {
    r.cpuMs = (bench::CpuSeconds(r.p->pid()) - r.cpu0) * 1e3;
    r.wakes = bench::VoluntarySwitches(r.p->pid()) - r.wakes0;
  }
  int bad = 0;
  for (Idle& r : runs) {
    const auto drop = Clock::now();
    r.p->CloseCaller();
    const test::ProcResult res = r.p->Wait();
    r.carrierMs = std::chrono::duration<double, std::milli>(Clock::now() - drop).count();
    if (res.exitCode != 0) std::fprintf(stderr, "unexpected exit code %d\n", res.exitCode), ++bad;
  }
  for (const Idle& r : runs)
    std::printf("idle %.0f s, %s: %.5f%% of one core (%.3f ms), %ld wake-ups (%.2f a minute), "
                "carrier loss noticed in %.2f ms\n",
                wall, r.what, r.cpuMs / 10.0 / wall, r.cpuMs, r.wakes, static_cast<double>(r.wakes) * 60.0 / wall,
                r.carrierMs);
  return bad ? 1 : 0;
}
