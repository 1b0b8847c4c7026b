// A key typed in moxi-console to the changed cell on the viewer's screen:
// the key goes to the headless door as a local key, the door's line input
// echoes it on its local screen, the cell goes back to the viewer and is
// drawn on its pty. Median and 99th percentile, against the same key typed
// on the pty of a door that has a console of its own, in the same run.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "keys_common.h"
#include "moxi/sysop/console_link.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

// Drains what the pty holds now.
void Drain(int fd, double quiet) {
  char buf[65536];
  for (;;) {
    pollfd f{fd, POLLIN, 0};
    if (poll(&f, 1, static_cast<int>(quiet * 1000)) <= 0) return;
    if (read(fd, buf, sizeof buf) <= 0) return;
  }
}

// Types `key` on the pty and waits until the pty shows it; milliseconds.
double KeyToCell(int fd, char key) {
  auto t0 = Clock::now();
  if (write(fd, &key, 1) != 1) return -1;
  char buf[65536];
  for (;;) {
    pollfd f{fd, POLLIN, 0};
    if (poll(&f, 1, 5000) <= 0) return -1;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == key) return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
}

// Keys alternate so that each echo is a new character on the screen; a line
// end now and then keeps the line short (its scroll is not measured).
bool Measure(int fd, int keys, std::vector<double>& out) {
  Drain(fd, 0.5);
  for (int i = 0; i < keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    double ms = KeyToCell(fd, i % 2 ? 'x' : 'z');
    if (ms < 0) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      return false;
    }
    out.push_back(ms);
    if (i % 40 == 39) {
      if (write(fd, "\r", 1) != 1) return false;
      Drain(fd, 0.2);
    }
  }
  return true;
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-40s median %.3f ms, p99 %.3f ms (n=%zu)\n", what, v[v.size() / 2], v[v.size() * 99 / 100],
              v.size());
}

// Reads the caller's side as a terminal would, so the door never waits on it.
class CallerDrain {
 public:
  explicit CallerDrain(int fd) : fd_(fd), t_([this] {
    char buf[65536];
    while (!stop_) {
      pollfd f{fd_, POLLIN, 0};
      if (poll(&f, 1, 50) > 0 && read(fd_, buf, sizeof buf) <= 0) return;
    }
  }) {}
  ~CallerDrain() {
    stop_ = true;
    t_.join();
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

bool WaitFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 400;
  test::DemoOptions demo;
  demo.remote = true;

  std::vector<double> local, viewed;
  {
    test::BbsDir bbs(demo);
    test::Proc door(bench::HarnessCall(bbs, 1, true));
    if (!door.WaitCaller("harness ready", 30)) return 1;
    bool ok;
    {
      CallerDrain caller(door.callerFd());
      ok = Measure(door.ptyFd(), keys, local);
    }
    if (!ok) {
      std::fprintf(stderr, "local console run failed\n");
      return 1;
    }
    door.SendCaller("\rquit\r");
    door.Wait();
  }
  {
    test::BbsDir bbs(demo);
    std::string dir = test::MakeTempDir("moxi-bench-console") + "/sock";
    test::ProcOptions o = bench::HarnessCall(bbs, 1, false);
    o.env["MOXI_CONSOLE_DIR"] = dir;
    test::Proc door(o);
    if (!door.WaitCaller("harness ready", 30) || !WaitFile(ConsoleSocketPath(dir, 1))) {
      std::fprintf(stderr, "door did not start: %s\n", door.err().c_str());
      return 1;
    }
    test::ProcOptions v;
    v.path = test::BinPath("moxi-console");
    v.args = {"--dir", dir, "1"};
    v.env["TERM"] = "xterm";
    v.ptyConsole = true;
    v.ptyRows = 26;
    v.timeoutSec = 300;
    test::Proc viewer(v);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool ok;
    {
      CallerDrain caller(door.callerFd());
      ok = Measure(viewer.ptyFd(), keys, viewed);
    }
    if (!ok) {
      std::fprintf(stderr, "viewer run failed\n");
      return 1;
    }
    door.SendCaller("\rquit\r");
    door.Wait();
    viewer.Wait();
    test::RemoveTree(dir.substr(0, dir.rfind('/')));
  }
  Report("key on the door's own console pty", local);
  Report("key in moxi-console to its screen", viewed);
  std::sort(local.begin(), local.end());
  std::sort(viewed.begin(), viewed.end());
  std::printf("median ratio viewer/local console: %.2f\n",
              viewed[viewed.size() / 2] / local[local.size() / 2]);
  return 0;
}
