// Wake-ups of an idle headless door (the harness waiting for a key, status
// line off) over a few seconds: with the console off, offered but with
// nobody attached, and with an idle viewer attached. Counted as the door's
// voluntary context switches, with its processor time.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "keys_common.h"
#include "moxi/platform/console_link.h"
#include "moxi/platform/console_wire.h"

using namespace moxi;

namespace {

long VoluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

enum class Mode { Off, Offered, Viewer };

bool Measure(Mode mode, double seconds, long* wakes, double* cpuMs) {
  test::DemoOptions demo;
  demo.remote = true;
  test::BbsDir bbs(demo);
  std::string dir = test::MakeTempDir("moxi-bench-console") + "/sock";
  test::ProcOptions o = bench::HarnessCall(bbs, 10, false);
  o.env["MOXI_CONSOLE_DIR"] = dir;
  if (mode == Mode::Off) o.env["MOXI_CONSOLE"] = "off";
  test::Proc p(o);
  if (!p.WaitCaller("harness ready", 30)) return false;
  int fd = -1;
  if (mode == Mode::Viewer) {
    std::string why;
    fd = ConsoleConnect(ConsoleSocketPath(dir, 1), &why);
    if (fd < 0) return false;
    std::string m;
    wire::Put(m, wire::kAttach, std::string(1, static_cast<char>(wire::kVersion)));
    if (send(fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // start-up and the first frame done
  if (fd >= 0) {
    char buf[65536];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  long w0 = VoluntarySwitches(p.pid());
  double c0 = bench::CpuSeconds(p.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  *wakes = VoluntarySwitches(p.pid()) - w0;
  *cpuMs = (bench::CpuSeconds(p.pid()) - c0) * 1e3;
  p.SendCaller("quit\r");
  p.Wait();
  if (fd >= 0) close(fd);
  test::RemoveTree(dir.substr(0, dir.rfind('/')));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  const struct {
    Mode mode;
    const char* what;
  } runs[] = {{Mode::Off, "console off"}, {Mode::Offered, "console offered, nobody attached"},
              {Mode::Viewer, "an idle viewer attached"}};
  for (const auto& r : runs) {
    long wakes = 0;
    double cpu = 0;
    if (!Measure(r.mode, seconds, &wakes, &cpu)) {
      std::fprintf(stderr, "%s: the door did not start\n", r.what);
      return 1;
    }
    std::printf("idle %.0f s, %-34s %5ld wake-ups, %.3f ms of processor time\n", seconds, r.what, wakes, cpu);
  }
  return 0;
}
