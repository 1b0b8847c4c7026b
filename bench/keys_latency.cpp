// A caller's key to the door's echo through DoorReadLn: median and 99th
// percentile over 1000 keys, against a plain socket echo in the same run.
#include <poll.h>
#include <sys/socket.h>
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

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-28s median %.3f ms, p99 %.3f ms (n=%zu)\n", what, v[v.size() / 2], v[v.size() * 99 / 100],
              v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 1000;

  // Baseline: a thread that echoes every byte on a socketpair.
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  std::thread echo([fd = sv[1]] {
    char c;
    while (read(fd, &c, 1) == 1) write(fd, &c, 1);
  });
  std::vector<double> base;
  for (int i = 0; i < keys; ++i) base.push_back(RoundTrip(sv[0], 'a', 'a'));
  close(sv[0]);
  echo.join();
  close(sv[1]);

  test::DemoOptions demo;
  demo.remote = true;
  test::BbsDir bbs(demo);
  test::Proc p(bench::HarnessCall(bbs, 1, false));
  if (!p.WaitCaller("harness ready", 30)) {
    std::fprintf(stderr, "harness did not start: %s\n", p.err().c_str());
    return 1;
  }
  // Back to back, then paced at 5 ms a key (a fast typist; under 16 keys a tick).
  std::vector<double> door, paced;
  for (int i = 0; i < 2 * keys; ++i) {
    if (i >= keys) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char k = static_cast<char>('a' + i % 26);
    double ms = RoundTrip(p.callerFd(), k, k);
    if (ms < 0) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      return 1;
    }
    (i < keys ? door : paced).push_back(ms);
    if (i % 60 == 59) RoundTrip(p.callerFd(), '\r', '\n');  // keep lines short
  }
  p.SendCaller("\rquit\r");
  int code = p.Wait().exitCode;
  Report("socket echo (baseline)", base);
  Report("door echo, back to back", door);
  Report("door echo, 5 ms apart", paced);
  std::vector<double> b = base, d = door;
  std::sort(b.begin(), b.end());
  std::sort(d.begin(), d.end());
  std::printf("median ratio door/baseline: %.1f; goal: door median under 0.5 ms; harness exit %d\n",
              d[d.size() / 2] / b[b.size() / 2], code);
  return 0;
}
