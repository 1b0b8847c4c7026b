// The caller's throughput while the door's console has viewers: a long output
// (the harness's 20000-line stream) received by a socket caller with no
// viewer, with a viewer that attached and never reads, and with one that
// reads everything; median of the runs, each against the no-viewer figure.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "keys_common.h"
#include "moxi/sysop/console_link.h"
#include "moxi/codec/console_wire.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

enum class Viewer { None, NeverReads, Reads };

constexpr int kStreams = 10;  // per round, back to back

// Seconds from the first "stream" to the caller holding the last "stream done".
double Stream(test::Proc& p, size_t* bytes) {
  std::string seen;
  int done = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < kStreams; ++i) p.SendCaller("stream\r");
  char buf[65536];
  for (;;) {
    pollfd f{p.callerFd(), POLLIN, 0};
    if (poll(&f, 1, 20000) <= 0) return -1;
    ssize_t n = read(p.callerFd(), buf, sizeof buf);
    if (n <= 0) return -1;
    *bytes += static_cast<size_t>(n);
    seen.append(buf, static_cast<size_t>(n));
    for (size_t at = seen.find("stream done"); at != std::string::npos; at = seen.find("stream done", at + 1))
      ++done;
    if (done >= kStreams) break;
    seen.erase(0, seen.size() > 10 ? seen.size() - 10 : 0);  // a mark cut in two stays whole
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int Attach(const std::string& path) {
  std::string why;
  int fd = ConsoleConnect(path, &why);
  if (fd < 0) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return -1;
  }
  std::string m;
  wire::Put(m, wire::kAttach, std::string(1, static_cast<char>(wire::kVersion)));
  if (send(fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) return -1;
  return fd;
}

// One door with its kind of viewer, kept for all rounds.
struct Setup {
  Viewer kind;
  std::unique_ptr<test::BbsDir> bbs;
  std::string dir;
  std::unique_ptr<test::Proc> door;
  int fd = -1;
  std::atomic<bool> done{false};
  std::atomic<size_t> viewerBytes{0};
  std::thread reader;
  std::vector<double> secs;
  size_t bytes = 0;

  bool Begin(Viewer k) {
    kind = k;
    test::DemoOptions demo;
    demo.remote = true;
    bbs = std::make_unique<test::BbsDir>(demo);
    dir = test::MakeTempDir("moxi-bench-console") + "/sock";
    test::ProcOptions o = bench::HarnessCall(*bbs, 1, false);
    o.env["MOXI_CONSOLE_DIR"] = dir;
    door = std::make_unique<test::Proc>(o);
    if (!door->WaitCaller("harness ready", 30)) return false;
    if (kind == Viewer::None) return true;
    // The socket comes at the door's first wait, just after the line above.
    struct stat st;
    for (int i = 0; i < 500 && lstat(ConsoleSocketPath(dir, 1).c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = Attach(ConsoleSocketPath(dir, 1));
    if (fd < 0) return false;
    if (kind == Viewer::Reads)
      reader = std::thread([this] {
        char buf[65536];
        while (!done) {
          pollfd f{fd, POLLIN, 0};
          if (poll(&f, 1, 50) <= 0) continue;
          ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          viewerBytes += static_cast<size_t>(n);
        }
      });
    door->Pump(0.2);
    return true;
  }
  bool Round() {
    size_t b = 0;
    double t = Stream(*door, &b);
    if (t < 0) return false;
    secs.push_back(t);
    bytes = b;
    return true;
  }
  double Median() {
    std::sort(secs.begin(), secs.end());
    return secs[secs.size() / 2];
  }
  ~Setup() {
    if (door) {
      door->SendCaller("\rquit\r");
      door->Wait();
    }
    done = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
    if (!dir.empty()) test::RemoveTree(dir.substr(0, dir.rfind('/')));
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  Setup setups[3];
  const Viewer kinds[3] = {Viewer::None, Viewer::NeverReads, Viewer::Reads};
  for (int k = 0; k < 3; ++k)
    if (!setups[k].Begin(kinds[k])) {
      std::fprintf(stderr, "a door did not start\n");
      return 1;
    }
  // Rounds interleaved, so that a drift of the machine hits all three alike.
  for (int i = 0; i < rounds; ++i)
    for (Setup& s : setups)
      if (!s.Round()) {
        std::fprintf(stderr, "round %d: a stream did not end\n", i);
        return 1;
      }
  double tNone = setups[0].Median();
  double rateNone = double(setups[0].bytes) / tNone;
  std::printf("caller receives %d x the harness's 20000-line stream (%zu bytes), median of %d rounds\n",
              kStreams, setups[0].bytes, rounds);
  const char* names[3] = {"no viewer", "a viewer that never reads", "a viewer that reads"};
  for (int k = 0; k < 3; ++k) {
    double t = setups[k].Median();
    double rate = double(setups[k].bytes) / t;
    std::printf("%-34s %7.1f ms  %7.2f MB/s  %.3f x no viewer\n", names[k], t * 1e3, rate / 1e6, rate / rateNone);
  }
  std::printf("the reading viewer got %zu bytes of screen updates\n", setups[2].viewerBytes.load());
  return 0;
}
