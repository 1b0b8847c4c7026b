// Many doors at once, each on its own node and its own TCP socket (through
// the try-out server): the time until every door has asked its question,
// the processor time all of them use while they wait, their memory
// (proportional share: one binary shared by every node), and after every
// caller answers N, each door's exit code and EXITINFO.BBS. The longest
// wait a door blocks in is its 60 s look at the line, so the default window
// is 120 s: a shorter one can show no wake-up by construction. Wake-ups are
// the doors' voluntary context switches.
//
//   bench_door_scale [--doors N] [--seconds S]   (default 200 doors, 120 s)
#include <memory>

#include "bench/tryout_client.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/record.h"

using namespace bench;

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int doors = 200;
  double seconds = 120;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--doors") == 0) doors = std::min(255, std::max(1, std::atoi(argv[i + 1])));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::min(300.0, std::max(1.0, std::atof(argv[i + 1])));
  }

  TryoutServer server(doors);
  std::vector<std::unique_ptr<Caller>> cs;
  const double start = Now();
  for (int i = 0; i < doors; ++i) cs.push_back(std::make_unique<Caller>(server.port()));
  const double allAsked = WaitAllAsked(cs, start, 120);
  if (allAsked < 0) return 1;
  server.Read(0);
  const std::vector<pid_t> pids = server.DoorPids();
  if (pids.size() != static_cast<size_t>(doors)) {
    std::fprintf(stderr, "found %zu door processes, not %d\n", pids.size(), doors);
    return 1;
  }

  // The drop files as the server laid them out, before any door writes them back.
  std::vector<std::string> before(static_cast<size_t>(doors) + 1);
  for (int n = 1; n <= doors; ++n)
    ReadFile(server.bbs() + "/NODE" + std::to_string(n) + "/EXITINFO.BBS", before[static_cast<size_t>(n)]);

  // Every door waits at its question: what do they cost meanwhile?
  long pss = 0, rss = 0, hwmMax = 0;
  for (pid_t p : pids) {
    pss += ProcKb(p, "smaps_rollup", "Pss");
    rss += ProcKb(p, "status", "VmRSS");
    hwmMax = std::max(hwmMax, ProcKb(p, "status", "VmHWM"));
  }
  double cpu0 = 0, cpu1 = 0;
  long wakes0 = 0, wakes1 = 0;
  for (pid_t p : pids) cpu0 += CpuSeconds(p), wakes0 += ProcKb(p, "status", "voluntary_ctxt_switches");
  const double t0 = Now();
  while (Now() < t0 + seconds) server.Read(200);  // the server's pipe stays drained
  const double window = Now() - t0;
  for (pid_t p : pids) cpu1 += CpuSeconds(p), wakes1 += ProcKb(p, "status", "voluntary_ctxt_switches");

  for (auto& c : cs) c->Send("N");
  const bool ended = server.WaitOut(" left: ", static_cast<size_t>(doors), 60);
  const size_t exit4 = Count(server.text(), "left: exit code 4, security level 10 (was 10)");
  // EXITINFO.BBS of each node as the door wrote it back: whole, the caller's own, level unchanged.
  int intact = 0;
  for (int n = 1; n <= doors; ++n) {
    std::string img;
    if (!ReadFile(server.bbs() + "/NODE" + std::to_string(n) + "/EXITINFO.BBS", img) ||
        img.size() != moxi::kExitInfoSize)
      continue;
    // The write-back stamps the time it was made and the minutes the caller
    // spent waiting (a window of minutes shows); every other byte is as laid out.
    const std::string& was = before[static_cast<size_t>(n)];
    auto mayChange = [](size_t k) {
      for (const moxi::Field* f : {&moxi::ei::TimeOfCreation, &moxi::ei::TimeLeft, &moxi::ei::MinutesUsedToday})
        if (k >= f->offset && k < f->offset + f->size) return true;
      return false;
    };
    bool same = was.size() == img.size();
    for (size_t k = 0; same && k < img.size(); ++k) same = img[k] == was[k] || mayChange(k);
    const auto* b = reinterpret_cast<const uint8_t*>(img.data());
    if (same && moxi::GetStr(b, moxi::ei::UserName) == "Caller " + std::to_string(n) &&
        moxi::GetU16(b, moxi::ei::SecurityLevel) == 10)
      ++intact;
  }

  std::printf("%d doors at once, each on its own node and loopback TCP socket (ascendo-tryout)\n", doors);
  std::printf("  all asked their question %.0f ms after the first connect()\n", allAsked * 1e3);
  std::printf("  waiting at the question: CPU of all doors together %.4f%% of a core over %.1f s (%.6f%% a door); "
              "%ld wake-ups (%.3f a door a minute)\n",
              (cpu1 - cpu0) / window * 100.0, window, (cpu1 - cpu0) / window * 100.0 / doors, wakes1 - wakes0,
              static_cast<double>(wakes1 - wakes0) * 60.0 / window / doors);
  std::printf("  memory: PSS %ld KiB in all, %.0f KiB per door; RSS %ld KiB in all; largest VmHWM %ld KiB\n", pss,
              static_cast<double>(pss) / doors, rss, hwmMax);
  std::printf("  after N: %zu of %d doors ended with exit code 4; %d of %d EXITINFO.BBS intact\n", exit4, doors,
              intact, doors);
  return ended && exit4 == static_cast<size_t>(doors) && intact == doors ? 0 : 1;
}
