// What a BBS with many nodes pays in memory for its doors: N doors (default
// 200) waiting at their question at once, each on its own node directory and
// loopback TCP socket (through the try-out server), then N copies of the
// trivial C++ program bench_door_call compares with, linked as the door is,
// each waiting at the same question in the same node directory on its own
// socket. Per process: its proportional share of the pages it maps (Pss) and
// the pages no other process maps (Private_Clean + Private_Dirty), from
// /proc/PID/smaps_rollup while all N wait.
//
//   bench_door_memory [--doors N]   (at most 255)
#include <memory>

#include "bench/tryout_client.h"

using namespace bench;

namespace {

struct Totals {
  long pssKb = 0, privateKb = 0;
  size_t missing = 0;
  void Add(pid_t pid) {
    const Memory m = ProcMemory(pid);
    if (m.pssKb < 0 || m.privateKb < 0) {
      ++missing;
      return;
    }
    pssKb += m.pssKb;
    privateKb += m.privateKb;
  }
};

void Print(const char* what, const Totals& t, int n) {
  std::printf("  %-34s PSS %6.1f KiB a process (%ld KiB in all), private %6.1f KiB a process (%ld KiB in all)\n",
              what, static_cast<double>(t.pssKb) / n, t.pssKb, static_cast<double>(t.privateKb) / n, t.privateKb);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int doors = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--doors") == 0) doors = std::min(255, std::max(1, std::atoi(argv[i + 1])));

  TryoutServer server(doors);
  Totals door;
  {
    std::vector<std::unique_ptr<Caller>> cs;
    const double start = Now();
    for (int i = 0; i < doors; ++i) cs.push_back(std::make_unique<Caller>(server.port()));
    if (WaitAllAsked(cs, start, 120) < 0) return 1;
    server.Read(0);
    const std::vector<pid_t> pids = server.DoorPids();
    if (pids.size() != static_cast<size_t>(doors)) {
      std::fprintf(stderr, "found %zu door processes, not %d\n", pids.size(), doors);
      return 1;
    }
    for (pid_t p : pids) door.Add(p);
    for (auto& c : cs) c->Send("N");
    if (!server.WaitOut(" left: ", static_cast<size_t>(doors), 60)) {
      std::fprintf(stderr, "not every door ended after N\n");
      return 1;
    }
  }

  // The baseline in the same node directories, every copy asked before any is measured.
  Totals base;
  {
    std::vector<std::unique_ptr<moxi::test::Proc>> ps;
    for (int n = 1; n <= doors; ++n) {
      moxi::test::ProcOptions o;
      o.path = moxi::test::BinPath("bench/bench_door_baseline");
      o.cwd = server.bbs() + "/NODE" + std::to_string(n);
      o.env["RA"] = server.bbs();
      o.socketCaller = true;
      ps.push_back(std::make_unique<moxi::test::Proc>(o));
    }
    for (auto& p : ps)
      if (!p->WaitCaller(kQuestion, 60)) {
        std::fprintf(stderr, "a baseline never asked: %s\n", p->err().c_str());
        return 1;
      }
    for (auto& p : ps) base.Add(p->pid());
    for (auto& p : ps) p->SendCaller("N");
    for (auto& p : ps)
      if (p->Wait().exitCode != 4) {
        std::fprintf(stderr, "a baseline did not end with exit code 4\n");
        return 1;
      }
  }
  if (door.missing || base.missing) {
    std::fprintf(stderr, "smaps_rollup unreadable for %zu doors and %zu baselines\n", door.missing, base.missing);
    return 1;
  }

  std::printf("%d processes at once, each waiting at its question on its own node directory and socket\n", doors);
  Print("ascendo (ascendo-tryout, TCP):", door, doors);
  Print("C++ baseline linked as ascendo is:", base, doors);
  std::printf("  ascendo / baseline: PSS %.2f, private %.2f\n",
              base.pssKb > 0 ? static_cast<double>(door.pssKb) / static_cast<double>(base.pssKb) : 0.0,
              base.privateKb > 0 ? static_cast<double>(door.privateKb) / static_cast<double>(base.privateKb) : 0.0);
  return 0;
}
