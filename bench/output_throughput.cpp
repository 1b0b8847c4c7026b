// Output throughput, like for like: 1 MiB of mixed ANSI text from a file to
// a socket caller, by a door process (bench_output_door: the kit's whole
// start-up, then the file through the door's output, local screen included)
// and by `cat`, both spawned the same way and timed the same way at the
// caller: from the spawn to the last byte, and from the first byte to the
// last (without start-up). The caller checks it received exactly the bytes
// sent. The door runs headless, and once with its console drawn on a pty.
//
//   bench_output_throughput [headless|drawn] [ROUNDS] [DOOR]
//     one mode alone, for profiling; DOOR: another build's bench_output_door,
//     to compare two builds in the same minutes
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "spawn_caller.h"
#include "support/ascendo_call.h"


namespace {

using namespace bench;

constexpr int kRounds = 21;

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "headless" && only != "drawn") {
    std::fprintf(stderr, "usage: bench_output_throughput [headless|drawn] [ROUNDS] [DOOR]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
  const std::string text = MakeText(false);

  moxi::test::DoorCall call(true);
  call.SetCaller({10, 600});  // an ANSI caller with time to spare
  const std::string dir = call.bbs().path();
  const std::string door = dir + "/bench_output_door";
  std::filesystem::copy_file(argc > 3 ? std::string(argv[3]) : moxi::test::BinPath("bench/bench_output_door"), door);
  call.bbs().Write("text.ans", text);
  const std::vector<std::string> env = DoorEnv(dir);
  std::vector<std::string> drawnEnv = env;
  drawnEnv.push_back("TERM=xterm-256color");

  // What the door sends of its own before the file, found from a file of one byte.
  call.bbs().Write("one.ans", "#");
  const std::string one = Spawn({door, "one.ans"}, env, dir, 3, false, 0).got;
  const size_t split = one.find('#');
  if (split == std::string::npos) Die("the door's start is not steady");
  const std::string head = one.substr(0, split);
  auto doorRun = [&](bool drawn) {
    Run r = Spawn({door, "text.ans"}, drawn ? drawnEnv : env, dir, 3, drawn, head.size() + text.size());
    CheckDoorBytes(r.got, head, text);
    return r;
  };
  auto catRun = [&] {
    Run r = Spawn({"cat", dir + "/text.ans"}, env, "", 1, false, text.size());
    if (r.got != text) Die("cat's caller received other bytes than the file");
    return r;
  };

  if (!only.empty()) {
    std::vector<double> v, cpu;
    for (int i = 0; i < rounds; ++i) {
      const Run r = doorRun(only == "drawn");
      v.push_back(r.fromSpawn);
      cpu.push_back(r.cpu);
    }
    std::printf("  door, %s: best %.2f ms of %d rounds from spawn; its CPU time best %.2f ms\n", only.c_str(),
                Best(v) * 1e3, rounds, Best(cpu) * 1e3);
    return 0;
  }
  std::vector<double> catSpawn, catFirst, hSpawn, hFirst, dSpawn, dFirst, catCpu, hCpu, dCpu;
  for (int i = 0; i < rounds; ++i) {
    Run c = catRun();
    catSpawn.push_back(c.fromSpawn);
    catFirst.push_back(c.fromFirstByte);
    catCpu.push_back(c.cpu);
    Run h = doorRun(false);
    hSpawn.push_back(h.fromSpawn);
    hFirst.push_back(h.fromFirstByte);
    hCpu.push_back(h.cpu);
    Run d = doorRun(true);
    dSpawn.push_back(d.fromSpawn);
    dFirst.push_back(d.fromFirstByte);
    dCpu.push_back(d.cpu);
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  auto line = [mb](const char* what, double s, double base) {
    std::printf("  %-20s %8.2f ms %8.1f MB/s   ratio to cat %.2f\n", what, s * 1e3, mb / s, base / s);
  };
  std::printf("1 MiB mixed ANSI text to a socketpair caller, best of %d rounds; caller got exactly the bytes sent\n",
              rounds);
  std::printf(" from spawn to the last byte (door: the kit's whole start-up)\n");
  line("cat", Best(catSpawn), Best(catSpawn));
  line("door, headless", Best(hSpawn), Best(catSpawn));
  line("door, console drawn", Best(dSpawn), Best(catSpawn));
  std::printf(" from the first byte to the last byte (no start-up on either side)\n");
  line("cat", Best(catFirst), Best(catFirst));
  line("door, headless", Best(hFirst), Best(catFirst));
  line("door, console drawn", Best(dFirst), Best(catFirst));
  // Less moved by other work on the machine than the times above.
  std::printf(" CPU time of the process, user and system (best)\n");
  std::printf("  cat %.2f ms, door headless %.2f ms, door drawn %.2f ms\n", Best(catCpu) * 1e3, Best(hCpu) * 1e3,
              Best(dCpu) * 1e3);
  return 0;
}
