// Pieces of the benchmarks that call the door as a telnet caller would: the
// try-out server on a loopback port with a fresh demo BBS, telnet callers on
// real TCP sockets, and figures from /proc about the doors it started.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/bbsdir.h"
#include "support/proc.h"

extern char** environ;

namespace bench {

inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// WILL ECHO, WILL SGA, WILL BINARY, DO BINARY, and a telnet client's answers.
inline const std::string kOffer("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
inline const std::string kAnswers("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12);
inline const std::string kQuestion = "Wilt u doorgaan ?   [J]a   [N]ee";
// The last words of the answer to J while a higher level is still ahead.
inline const std::string kAnswerEnd = "verhoogd worden..";

inline size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Sorted copy; q in [0, 1]: the q-quantile by nearest rank.
inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size()) + 0.999999);
  i = std::min(v.size(), std::max<size_t>(1, i)) - 1;
  return v[i];
}

class TryoutServer;
inline TryoutServer* gLiveServer = nullptr;  // stopped by Die as well

// ascendo-tryout with its own demo BBS in a temporary directory; its standard
// output is collected as it comes.
class TryoutServer {
 public:
  explicit TryoutServer(int nodes) : dir_(moxi::test::MakeTempDir("bench-tryout")) {
    // Callers at level 10 with 150 KB: J climbs to 20, and 20 -> 30 is still ahead.
    std::vector<std::string> args = {moxi::test::BinPath("ascendo-tryout"),
                                     "--port", "0", "--bbs", dir_ + "/bbs", "--door", moxi::test::BinPath("ascendo"),
                                     "--ratool", moxi::test::BinPath("ratool"), "--nodes", std::to_string(nodes),
                                     "--security", "10", "--uploadkb", "150"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out_ = p[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    if (rc != 0) Die("cannot start ascendo-tryout");
    const std::string head = "listening on 127.0.0.1:";
    const double end = Now() + 30;
    while (text_.find('\n') == std::string::npos && Now() < end) Read(100);
    if (text_.rfind(head, 0) != 0) Die(("ascendo-tryout did not listen: " + text_).c_str());
    port_ = std::atoi(text_.c_str() + head.size());
    gLiveServer = this;
  }
  ~TryoutServer() { Stop(); }
  // Tells the server to end its doors and itself, and waits for it.
  void Stop() {
    gLiveServer = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const double end = Now() + 20;
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        Read(50);
      }
    }
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (!dir_.empty()) moxi::test::RemoveTree(dir_);
    dir_.clear();
  }
  [[noreturn]] static void Die(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    if (gLiveServer) gLiveServer->Stop();
    std::exit(1);
  }
  // Takes what the server printed, waiting up to `ms` for it.
  void Read(int ms) {
    pollfd f{out_, POLLIN, 0};
    if (poll(&f, 1, ms) <= 0) return;
    char buf[8192];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  }
  // Waits until `text` has been printed `times` times; false after `seconds`.
  bool WaitOut(const std::string& text, size_t times, double seconds) {
    const double end = Now() + seconds;
    while (Count(text_, text) < times) {
      if (Now() > end) return false;
      Read(20);
    }
    return true;
  }
  // The pids of the doors the server started, from its "door started (pid N)" lines.
  std::vector<pid_t> DoorPids() const {
    std::vector<pid_t> pids;
    const std::string key = "door started (pid ";
    for (size_t p = text_.find(key); p != std::string::npos; p = text_.find(key, p + 1))
      pids.push_back(static_cast<pid_t>(std::atoi(text_.c_str() + p + key.size())));
    return pids;
  }
  int port() const { return port_; }
  const std::string& text() const { return text_; }
  std::string bbs() const { return dir_ + "/bbs"; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1, port_ = -1;
  std::string text_;
};

// A telnet caller: answers the server's offer as a client does, then reads.
class Caller {
 public:
  // Starts the connection without waiting for it.
  explicit Caller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    start_ = Now();
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
      TryoutServer::Die("connect");
  }
  ~Caller() { Close(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  double start() const { return start_; }
  bool closed() const { return closed_; }
  const std::string& got() const { return got_; }
  void Send(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd f{fd_, POLLOUT, 0};
        poll(&f, 1, 1000);
      } else {
        return;
      }
    }
  }
  // Takes what arrived (the socket was seen readable); answers the offer once.
  void Take() {
    char buf[16384];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        got_.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
      break;
    }
    if (!answered_ && got_.size() >= kOffer.size()) {
      answered_ = true;
      Send(kAnswers);
    }
  }
  // Reads until `text` has arrived `times` times; the time it did, or 0.
  double Wait(const std::string& text, size_t times, double seconds) {
    const double end = Now() + seconds;
    while (Count(got_, text) < times) {
      if (closed_ || Now() > end) return 0;
      pollfd f{fd_, POLLIN, 0};
      if (poll(&f, 1, 100) > 0) Take();
    }
    return Now();
  }

 private:
  int fd_ = -1;
  double start_ = 0;
  bool answered_ = false, closed_ = false;
  std::string got_;
};

// One "Name: N kB" line of a /proc file, or -1.
inline long ProcKb(pid_t pid, const char* file, const char* name) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/" + file).c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t len = std::strlen(name);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
      kb = std::atol(line + len + 1);
      break;
    }
  std::fclose(f);
  return kb;
}

// Reads every caller until each has its complete question; the seconds from
// `start` until the last one had it, or -1 (with a message) after `limit`.
// With `each`, also every caller's seconds from its own connect().
inline double WaitAllAsked(std::vector<std::unique_ptr<Caller>>& cs, double start, double limit,
                           std::vector<double>* each = nullptr) {
  size_t waiting = cs.size();
  std::vector<double> asked(cs.size(), 0);
  double allAsked = -1;
  while (waiting > 0 && Now() < start + limit) {
    std::vector<pollfd> fds;
    for (auto& c : cs) fds.push_back({c->fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t i = 0; i < cs.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      cs[i]->Take();
      if (asked[i] == 0 && cs[i]->got().find(kQuestion) != std::string::npos) {
        asked[i] = Now() - cs[i]->start();
        if (--waiting == 0) allAsked = Now() - start;
      }
    }
  }
  if (waiting > 0) std::fprintf(stderr, "%zu of %zu doors never asked\n", waiting, cs.size());
  if (each) *each = asked;
  return allAsked;
}

// One door's memory from /proc/PID/smaps_rollup: its proportional share of
// every page it maps, and the pages no other process maps.
struct Memory {
  long pssKb = 0, privateKb = 0;
};
inline Memory ProcMemory(pid_t pid) {
  const long clean = ProcKb(pid, "smaps_rollup", "Private_Clean"), dirty = ProcKb(pid, "smaps_rollup", "Private_Dirty");
  return {ProcKb(pid, "smaps_rollup", "Pss"), clean < 0 || dirty < 0 ? -1 : clean + dirty};
}

// Processor time a process has used so far, in seconds (the scheduler's
// nanosecond count, else the tick-counted user + system time); -1 when gone.
inline double CpuSeconds(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  if (FILE* f = std::fopen((base + "/schedstat").c_str(), "r")) {
    unsigned long long ns = 0;
    const bool ok = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    if (ok && ns > 0) return static_cast<double>(ns) / 1e9;  // 0: the kernel keeps no such count
  }
  FILE* f = std::fopen((base + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // After the name: state, then fields 4..13, then utime and stime (14, 15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace bench
