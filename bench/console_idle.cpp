// Wake-ups of an idle headless door (the harness waiting for a key, status
// line off): with the console off, offered but with nobody attached, and
// with an idle viewer attached, the three at once over one window. Counted
// as the door's voluntary context switches, with its processor time. The
// longest wait a door blocks in is its 60 s look at the line, so the default
// window is 120 s: a shorter one can show no wake-up by construction.
//
//   bench_console_idle [seconds]   (default 120)
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "keys_common.h"
#include "moxi/sysop/console_link.h"
#include "moxi/codec/console_wire.h"

using namespace moxi;

namespace {

enum class Mode { Off, Offered, Viewer };

struct Idle {
  Mode mode;
  const char* what;
  std::unique_ptr<test::BbsDir> bbs;
  std::string dir;
  std::unique_ptr<test::Proc> p;
  int fd = -1;
  long wakes0 = 0, wakes = 0;
  double cpu0 = 0, cpuMs = 0;
};

bool Start(Idle& r, double seconds) {
  test::DemoOptions demo;
  demo.remote = true;
  r.bbs = std::make_unique<test::BbsDir>(demo);
  r.dir = test::MakeTempDir("moxi-bench-console") + "/sock";
  test::ProcOptions o = bench::HarnessCall(*r.bbs, 10, false);
  o.timeoutSec = seconds + 60;
  o.env["MOXI_CONSOLE_DIR"] = r.dir;
  if (r.mode == Mode::Off) o.env["MOXI_CONSOLE"] = "off";
  r.p = std::make_unique<test::Proc>(o);
  if (!r.p->WaitCaller("harness ready", 30)) return false;
  if (r.mode == Mode::Viewer) {
    // The socket comes at the door's first wait, just after the line above.
    struct stat st;
    for (int i = 0; i < 500 && lstat(ConsoleSocketPath(r.dir, 1).c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string why;
    r.fd = ConsoleConnect(ConsoleSocketPath(r.dir, 1), &why);
    if (r.fd < 0) return false;
    std::string m;
    wire::Put(m, wire::kAttach, std::string(1, static_cast<char>(wire::kVersion)));
    if (send(r.fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) return false;
  }
  return true;
}

void Drain(int fd) {
  char buf[65536];
  while (fd >= 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
  Idle runs[] = {{Mode::Off, "console off", {}, {}, {}},
                 {Mode::Offered, "console offered, nobody attached", {}, {}, {}},
                 {Mode::Viewer, "an idle viewer attached", {}, {}, {}}};
  for (Idle& r : runs)
    if (!Start(r, seconds)) {
      std::fprintf(stderr, "%s: the door did not start\n", r.what);
      return 1;
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // start-up and the first frame done
  for (Idle& r : runs) {
    Drain(r.fd);
    r.wakes0 = bench::VoluntarySwitches(r.p->pid());
    r.cpu0 = bench::CpuSeconds(r.p->pid());
  }
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (Idle& r : runs) {
    r.wakes = bench::VoluntarySwitches(r.p->pid()) - r.wakes0;
    r.cpuMs = (bench::CpuSeconds(r.p->pid()) - r.cpu0) * 1e3;
  }
  for (Idle& r : runs) {
    r.p->SendCaller("quit\r");
    r.p->Wait();
    if (r.fd >= 0) close(r.fd);
    test::RemoveTree(r.dir.substr(0, r.dir.rfind('/')));
    std::printf("idle %.0f s, %-34s %5ld wake-ups (%.2f a minute), %.3f ms of processor time\n", wall, r.what,
                r.wakes, static_cast<double>(r.wakes) * 60.0 / wall, r.cpuMs);
  }
  return 0;
}
