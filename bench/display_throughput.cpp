// Display-file throughput, like for like: a 1 MiB ANSI display file (colour
// codes, cursor moves, ^F codes on some lines) to a socket caller, by a door
// process (bench_display_door: the kit's whole start-up, then DisplayFile
// with paging off, local screen included) and by `cat` of the same file,
// both spawned the same way and timed the same way at the caller: from the
// spawn to the last byte, and from the first byte to the last. The caller
// checks the bytes: the door's are the file with its codes replaced by the
// caller's values. The door runs headless, and once with its console drawn
// on a pty.
//
//   bench_display_throughput [headless|drawn] [ROUNDS] [DOOR]
//     one mode alone, for profiling; DOOR: another build's bench_display_door,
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

constexpr int kRounds = 21;  // as the output benchmark: the best of many is steadier on a busy machine

constexpr const char* kCallerName = "Jan Jansen";
constexpr const char* kCallerLevel = "10";

// The file as the caller sees it: ^F A and ^F O replaced.
std::string Shown(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x06' && i + 1 < text.size()) out += text[++i] == 'A' ? kCallerName : kCallerLevel;
    else out += text[i];
  }
  return out;
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "headless" && only != "drawn") {
    std::fprintf(stderr, "usage: bench_display_throughput [headless|drawn] [ROUNDS] [DOOR]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
  const std::string text = MakeText(true);

  moxi::test::DoorCall call(true);
  call.SetCaller({10, 600});  // an ANSI caller with time to spare
  const std::string dir = call.bbs().path();
  const std::string door = dir + "/bench_display_door";
  std::filesystem::copy_file(argc > 3 ? std::string(argv[3]) : moxi::test::BinPath("bench/bench_display_door"), door);
  call.bbs().Write("text.ans", text);
  const std::vector<std::string> env = DoorEnv(dir);
  std::vector<std::string> drawnEnv = env;
  drawnEnv.push_back("TERM=xterm-256color");

  // The file goes out between the door's start and its end; the start is
  // found from a file of one byte.
  const std::string one = (call.bbs().Write("one.ans", "#"), Spawn({door, "one.ans"}, env, dir, 3, false, 0).got);
  const size_t split = one.find('#');
  if (split == std::string::npos) Die("the door's start is not steady");
  const std::string head = one.substr(0, split), body = Shown(text);
  auto doorRun = [&](bool drawn) {
    Run r = Spawn({door, "text.ans"}, drawn ? drawnEnv : env, dir, 3, drawn, head.size() + body.size());
    CheckDoorBytes(r.got, head, body);
    return r;
  };
  auto catRun = [&] {
    Run r = Spawn({"cat", dir + "/text.ans"}, env, "", 1, false, text.size());
    if (r.got != text) Die("cat's caller received other bytes than the file");
    return r;
  };

  if (!only.empty()) {
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) v.push_back(doorRun(only == "drawn").fromSpawn);
    std::printf("  door, %s: best %.2f ms of %d rounds from spawn\n", only.c_str(), Best(v) * 1e3, rounds);
    return 0;
  }
  std::vector<double> catSpawn, catFirst, hSpawn, hFirst, dSpawn, dFirst;
  for (int i = 0; i < rounds; ++i) {
    Run c = catRun();
    catSpawn.push_back(c.fromSpawn);
    catFirst.push_back(c.fromFirstByte);
    Run h = doorRun(false);
    hSpawn.push_back(h.fromSpawn);
    hFirst.push_back(h.fromFirstByte);
    Run d = doorRun(true);
    dSpawn.push_back(d.fromSpawn);
    dFirst.push_back(d.fromFirstByte);
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  auto line = [mb](const char* what, double s, double base) {
    std::printf("  %-22s %8.2f ms %8.1f MB/s   ratio to cat %.2f\n", what, s * 1e3, mb / s, base / s);
  };
  std::printf("DisplayFile of a 1 MiB ANSI screen (^F codes, paging off) to a socketpair caller, best of %d rounds;\n"
              " the caller got exactly the file with its codes replaced\n",
              rounds);
  std::printf(" from spawn to the last byte (door: the kit's whole start-up)\n");
  line("cat", Best(catSpawn), Best(catSpawn));
  line("DisplayFile, headless", Best(hSpawn), Best(catSpawn));
  line("DisplayFile, drawn", Best(dSpawn), Best(catSpawn));
  std::printf(" from the first byte to the last byte (no start-up on either side)\n");
  line("cat", Best(catFirst), Best(catFirst));
  line("DisplayFile, headless", Best(hFirst), Best(catFirst));
  line("DisplayFile, drawn", Best(dFirst), Best(catFirst));
  return 0;
}
