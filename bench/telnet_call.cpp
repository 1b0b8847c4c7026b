// A telnet caller on loopback TCP, one call after another through the
// try-out server: from connect() to the complete question, and from the J
// to the complete answer. A step that waits for the caller's delayed ACK
// (Nagle's algorithm on the door's socket) shows as some 40 ms.
//
//   bench_telnet_call [--runs N]
#include <cstring>

#include "bench/tryout_client.h"

using namespace bench;

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int runs = 40;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  TryoutServer server(2);
  std::vector<double> question, answer;
  for (int i = 0; i < runs; ++i) {
    Caller c(server.port());
    const double asked = c.Wait(kQuestion, 1, 30);
    if (asked == 0) TryoutServer::Die(("no question; got: " + c.got()).c_str());
    question.push_back(asked - c.start());
    const double sent = Now();
    c.Send("J");
    const double answered = c.Wait(kAnswerEnd, 1, 30);
    if (answered == 0) {
      std::string shown;
      for (char b : c.got()) shown += b >= 32 && b < 127 ? b : '.';
      TryoutServer::Die(("call " + std::to_string(i + 1) + ": no answer after J; got: " + shown).c_str());
    }
    answer.push_back(answered - sent);
    c.Close();  // the caller hangs up during the pause: the door ends on the lost carrier
    if (!server.WaitOut(" left: ", static_cast<size_t>(i + 1), 30)) TryoutServer::Die(server.text().c_str());
    // The server keeps each caller's new level for the next call (it writes it
    // once the call is over): every call here starts afresh.
    const std::string kept = server.bbs() + "/callers.txt";
    for (const double until = Now() + 5; access(kept.c_str(), F_OK) != 0 && Now() < until;) server.Read(1);
    unlink(kept.c_str());
  }
  auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-34s median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, Quantile(v, 0.5) * 1e3,
                Quantile(v, 0.99) * 1e3, Quantile(v, 1.0) * 1e3);
  };
  std::printf("telnet caller on loopback TCP through ascendo-tryout, %d calls one after another\n", runs);
  line("connect -> complete question", question);
  line("J -> complete answer", answer);
  return 0;
}
