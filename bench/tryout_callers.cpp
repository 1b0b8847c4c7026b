// Many telnet callers at once on the try-out server: each connects at the
// same moment; the time from its connect() to its complete question. Then
// every caller answers N and every door must end with exit code 4.
//
//   bench_tryout_callers [--callers N]   (default 50, at most 255)
#include <memory>

#include "bench/tryout_client.h"

using namespace bench;

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int callers = 50;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--callers") == 0) callers = std::min(255, std::max(1, std::atoi(argv[i + 1])));

  TryoutServer server(callers);
  std::vector<std::unique_ptr<Caller>> cs;
  for (int i = 0; i < callers; ++i) cs.push_back(std::make_unique<Caller>(server.port()));
  std::vector<double> asked;
  if (WaitAllAsked(cs, Now(), 60, &asked) < 0) {
    std::fprintf(stderr, "%s", server.text().c_str());
    return 1;
  }
  for (auto& c : cs) c->Send("N");
  const bool ended = server.WaitOut("left: exit code 4,", static_cast<size_t>(callers), 60);
  std::printf("%d telnet callers at once on ascendo-tryout (loopback TCP), connect() -> complete question\n",
              callers);
  std::printf("  median %.1f ms   p90 %.1f ms   max %.1f ms\n", Quantile(asked, 0.5) * 1e3,
              Quantile(asked, 0.9) * 1e3, Quantile(asked, 1.0) * 1e3);
  std::printf("  after N: %zu of %d doors ended with exit code 4\n", Count(server.text(), "left: exit code 4,"),
              callers);
  return ended ? 0 : 1;
}
