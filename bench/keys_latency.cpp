// A caller's key to the door's echo through DoorReadLn: median and 99th
// percentile over 1000 keys, back to back and paced, against a plain program
// linked as the door is that echoes keys on the same kind of line; the two
// take turns key by key, so both see the same minutes of the machine.
//
//   bench_keys_latency [keys]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "keys_common.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

// Sends one byte and waits until `fd` gives back the byte `echo`.
double RoundTrip(int fd, char key, char echo) {
  auto t0 = Clock::now();
  if (write(fd, &key, 1) != 1) return -1;
  char buf[256];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0) return -1;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == echo) return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s median %.3f ms, p99 %.3f ms (n=%zu)\n", what, v[v.size() / 2], v[v.size() * 99 / 100],
              v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

  test::DemoOptions demo;
  demo.remote = true;
  test::BbsDir bbs(demo);
  test::Proc door(bench::HarnessCall(bbs, 1, false));
  test::ProcOptions echoCall = bench::HarnessCall(bbs, 1, false);
  echoCall.path = std::string(MOXI_BIN_DIR) + "/bench/bench_key_echo";
  test::Proc echo(echoCall);
  for (test::Proc* p : {&door, &echo})
    if (!p->WaitCaller("harness ready", 30)) {
      std::fprintf(stderr, "%s did not start: %s\n", p == &door ? "harness" : "echo", p->err().c_str());
      return 1;
    }
  // Back to back, then paced at 5 ms a key (a fast typist; under 16 keys a tick).
  std::vector<double> doorFast, doorPaced, echoFast, echoPaced;
  for (int i = 0; i < 2 * keys; ++i) {
    const bool paced = i >= keys;
    const char k = static_cast<char>('a' + i % 26);
    for (test::Proc* p : {&door, &echo}) {
      if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const double ms = RoundTrip(p->callerFd(), k, k);
      if (ms < 0) {
        std::fprintf(stderr, "no echo for key %d from the %s\n", i, p == &door ? "door" : "echo");
        return 1;
      }
      (p == &door ? (paced ? doorPaced : doorFast) : (paced ? echoPaced : echoFast)).push_back(ms);
      if (i % 60 == 59) RoundTrip(p->callerFd(), '\r', '\n');  // keep lines short
    }
  }
  door.SendCaller("\rquit\r");
  echo.SendCaller("\rquit\r");
  const int doorCode = door.Wait().exitCode, echoCode = echo.Wait().exitCode;
  Report("plain echo, back to back", echoFast);
  Report("door echo, back to back", doorFast);
  Report("plain echo, 5 ms apart", echoPaced);
  Report("door echo, 5 ms apart", doorPaced);
  std::printf("median ratio door/plain echo: back to back %.2f, 5 ms apart %.2f; exit codes door %d, echo %d\n",
              Median(doorFast) / Median(echoFast), Median(doorPaced) / Median(echoPaced), doorCode, echoCode);
  return doorCode == 4 && echoCode == 4 ? 0 : 1;
}
