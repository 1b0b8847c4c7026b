// An external command for the end-to-end tests: it records what it was
// given, takes minutes off the caller's time in EXITINFO.BBS and talks to the
// caller on the line the door left open for it.
//
// It appends to the file named by CHILD_RECORD one line per fact:
//   arg=VALUE (one per argument after argv[0]), cwd=DIR, parent=NAME (the
//   parent process's command name), timeleft=N (EXITINFO.BBS as found),
//   key=C (the caller's key), pid=N (its own, last)
// then writes TimeLeft - 15 back, sleeps CHILD_SLEEP seconds when set (deaf
// to SIGTERM and SIGHUP with CHILD_DEAF set) and ends with 0. The line is MOXI_COM1 (fd:N); without it the child only records.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "moxi/data/exitinfo.h"

namespace {

void Send(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 1000);
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n == 0) return;
  }
}

// One byte from the caller, waiting at most ten seconds; 0 when none came.
char ReadKey(int fd) {
  for (int waited = 0; waited < 100; ++waited) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c = 0;
      if (read(fd, &c, 1) == 1) return c;
      if (p.revents & (POLLHUP | POLLERR)) return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("CHILD_RECORD");
  if (recordPath == nullptr) return 2;
  std::ofstream rec(recordPath, std::ios::app | std::ios::binary);
  for (int i = 1; i < argc; ++i) rec << "arg=" << argv[i] << "\n";
  char cwd[4096];
  rec << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  std::ifstream comm("/proc/" + std::to_string(getppid()) + "/comm");
  std::string parent;
  std::getline(comm, parent);
  rec << "parent=" << parent << "\n";

  std::string exitInfo;
  {
    std::ifstream in("EXITINFO.BBS", std::ios::binary);
    exitInfo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (exitInfo.size() >= moxi::kExitInfoSize) {
    auto* img = reinterpret_cast<uint8_t*>(exitInfo.data());
    const unsigned left = moxi::GetU16(img, moxi::ei::TimeLeft);
    rec << "timeleft=" << left << "\n";
    moxi::SetU16(img, moxi::ei::TimeLeft, static_cast<uint16_t>(left > 15 ? left - 15 : 1));
    std::ofstream out("EXITINFO.BBS", std::ios::binary | std::ios::trunc);
    out << exitInfo;
  }
  rec.flush();

  const char* line = std::getenv("MOXI_COM1");
  if (line != nullptr && std::string(line).rfind("fd:", 0) == 0) {
    const int fd = std::atoi(line + 3);
    Send(fd, "Child here, press a key: ");
    const char key = ReadKey(fd);
    rec << "key=" << key << "\n";
    rec.flush();
    Send(fd, std::string("Child got ") + key + "\r\n");
  }
  if (std::getenv("CHILD_DEAF")) {
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
  }
  rec << "pid=" << getpid() << "\n";
  rec.flush();
  if (const char* s = std::getenv("CHILD_SLEEP")) {
    timespec t{std::atoi(s), 0};
    while (nanosleep(&t, &t) != 0) {
    }
  }
  return 0;
}
