#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>

#include "moxi/sysop/console_link.h"
#include "tools/tryout/tryout.h"

extern char** environ;

namespace tryout {

namespace {

constexpr double kGreetingSeconds = 1.0;  // how long the client's answers are waited for
constexpr double kStopSeconds = 15.0;     // doors still running this long after SIGTERM get SIGKILL
constexpr size_t kPeek = 4096;
constexpr int kNotStarted = 127;  // the door's process ends so when the door never ran
// Callers who arrive at once wait in the kernel's queue, not turned away by it.
constexpr int kBacklog = SOMAXCONN;

int gSignalPipe[2] = {-1, -1};
volatile sig_atomic_t gStops = 0;

void OnSignal(int sig) {
  int saved = errno;
  if (sig != SIGCHLD) gStops = gStops + 1;
  char c = static_cast<char>(sig);
  ssize_t ignored = write(gSignalPipe[1], &c, 1);  // a full pipe already holds a wake-up
  (void)ignored;
  errno = saved;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SendText(int fd, const std::string& s) { (void)send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

struct Call {
  int node = 0;
  int fd = -1;
  pid_t pid = -1;  // the door, once started
  std::string peer;
  double deadline = 0;  // end of the greeting
  TelnetGreeting greeting;
  std::string carry;  // a telnet command cut off by the end of what has arrived
  long levelBefore = -1;
};

// The environment of a door: the server's own, without what would point the door elsewhere.
std::vector<std::string> DoorEnvironment(const std::string& raDir, const std::string& com) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (strcasecmp(name.c_str(), "RA") == 0 || strcasecmp(name.c_str(), "moxiopt") == 0 ||
        strncasecmp(name.c_str(), "MOXI_COM", 8) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("RA=" + raDir);
  env.push_back("MOXI_COM1=" + com);
  return env;
}

// How the sysop attaches to a node's door: the door's socket directory is
// found as the door finds it (its node directory is the BBS's).
std::string AttachCommand(const std::string& bbsDir, int node) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string viewer = "moxi-console";
  if (n > 0) {
    std::string beside = std::string(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + viewer;
    if (access(beside.c_str(), X_OK) == 0) viewer = beside;
  }
  std::string dir = moxi::ConsoleSocketDir(bbsDir + "/moxi-console");
  if (dir != moxi::ConsoleSocketDir("")) viewer += " --dir " + dir;
  return viewer + " " + std::to_string(node);
}

class Server {
 public:
  Server(const Options& opt, Bbs& bbs, const std::string& programDir)
      : opt_(opt), bbs_(bbs), programDir_(programDir), busy_(static_cast<size_t>(opt.nodes) + 1, false) {}
  int Run();

 private:
  bool Listen();
  void Announce();
  void AcceptAll();
  void Greet(Call& c);
  void StartDoor(std::list<Call>::iterator it);
  void Reap();
  void BeginStop();
  void EndCall(std::list<Call>::iterator it) {
    if (it->fd >= 0) close(it->fd);
    busy_[static_cast<size_t>(it->node)] = false;
    calls_.erase(it);
  }
  int FreeNode() const {
    for (int n = 1; n <= opt_.nodes; ++n)
      if (!busy_[static_cast<size_t>(n)]) return n;
    return 0;
  }

  const Options& opt_;
  Bbs& bbs_;
  std::string programDir_;
  std::vector<bool> busy_;
  std::list<Call> calls_;
  int listen_ = -1;
  bool stopping_ = false, killed_ = false;
  double stopDeadline_ = 0, acceptPausedUntil_ = 0;
};

bool Server::Listen() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) return false;
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(opt_.port));
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, kBacklog) != 0) return false;
  return true;
}

void Server::Announce() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  std::printf("listening on 127.0.0.1:%u\n", ntohs(a.sin_port));
  std::printf("BBS in %s, %d node(s)%s; Ctrl-C stops\n", bbs_.Dir().c_str(), opt_.nodes,
              opt_.utf8 ? ", UTF-8 callers" : "");
}

void Server::AcceptAll() {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::fprintf(stderr, "ascendo-tryout: accept: %s; pausing for a second\n", std::strerror(errno));
        acceptPausedUntil_ = Now() + 1.0;
      }
      return;
    }
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    std::string peer = std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
    // The door batches its output: small writes go at once, never held for the caller's ACK.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int node = FreeNode();
    if (node == 0) {
      SendText(fd, (opt_.nodes == 1 ? std::string("The only node is busy")
                                     : "All " + std::to_string(opt_.nodes) + " nodes are busy") +
                       ", please call again later.\r\n");
      close(fd);
      std::printf("caller from %s turned away: all nodes busy\n", peer.c_str());
      continue;
    }
    busy_[static_cast<size_t>(node)] = true;
    Call c;
    c.node = node;
    c.fd = fd;
    c.peer = peer;
    c.deadline = Now() + kGreetingSeconds;
    calls_.push_back(c);
    SendText(fd, TelnetGreeting::Offer());
  }
}

// Takes the client's answers off the line; returns with c.fd closed when the caller left.
void Server::Greet(Call& c) {
  uint8_t buf[kPeek];
  ssize_t n = recv(c.fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    close(c.fd);
    c.fd = -1;
    return;
  }
  std::string work = c.carry;
  work.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  std::string reply;
  size_t taken = c.greeting.Take(reinterpret_cast<const uint8_t*>(work.data()), work.size(), reply);
  // Caller data stays on the line for the door; commands, whole or begun, are consumed.
  size_t consume = static_cast<size_t>(n);
  if (c.greeting.DataSeen()) {
    consume = taken > c.carry.size() ? taken - c.carry.size() : 0;
    c.carry.clear();
  } else {
    c.carry = work.substr(taken);
  }
  if (consume > 0) (void)recv(c.fd, buf, consume, MSG_DONTWAIT);
  if (!reply.empty()) SendText(c.fd, reply);
}

void Server::StartDoor(std::list<Call>::iterator it) {
  Call& c = *it;
  std::string error;
  if (!bbs_.MarkOnline(c.node, &error)) {
    std::fprintf(stderr, "ascendo-tryout: node %d: %s\n", c.node, error.c_str());
    SendText(c.fd, "Sorry, the door cannot be started now.\r\n");
    bbs_.ClearNode(c.node);
    EndCall(it);
    return;
  }
  c.levelBefore = bbs_.StartSecurity(c.node);
  std::string com = "fd:" + std::to_string(c.fd) + ",telnet" + (opt_.utf8 ? ",utf8" : "");
  std::vector<std::string> env = DoorEnvironment(bbs_.Dir(), com);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string door = bbs_.Door(), dir = bbs_.NodeDir(c.node);
  char* argv[] = {door.data(), nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group: the sysop's Ctrl-C is the server's to pass on as SIGTERM.
    setpgid(0, 0);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
    // The stop signals wait, held, until the door's handlers are in: one that
    // comes in the door's first moments ends it as its own decision.
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    sigprocmask(SIG_SETMASK, &held, nullptr);
    // No console: the door runs headless, as under a BBS started from a daemon.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      if (null > 2) close(null);
    }
    // The node's drop files are laid out here, beside the other callers' and
    // off the server's loop, which meanwhile takes and greets more callers.
    if (!bbs_.LayOutNode(c.node, &error)) {
      std::fprintf(stderr, "ascendo-tryout: node %d: %s\n", c.node, error.c_str());
      SendText(c.fd, "Sorry, the door cannot be started now.\r\n");
      _exit(kNotStarted);
    }
    if (chdir(dir.c_str()) == 0 && fcntl(c.fd, F_SETFD, 0) == 0) execve(door.c_str(), argv, envp.data());
    std::fprintf(stderr, "ascendo-tryout: cannot start %s in %s: %s\n", door.c_str(), dir.c_str(),
                 std::strerror(errno));
    _exit(kNotStarted);
  }
  if (pid < 0) {
    std::fprintf(stderr, "ascendo-tryout: fork: %s\n", std::strerror(errno));
    SendText(c.fd, "Sorry, the door cannot be started now.\r\n");
    bbs_.ClearNode(c.node);
    EndCall(it);
    return;
  }
  setpgid(pid, pid);
  // The door holds the line now; our copy only says goodbye once the door has ended.
  c.pid = pid;
  std::printf("node %d: %s connected from %s, door started (pid %d)\n", c.node, bbs_.CallerName(c.node).c_str(),
              c.peer.c_str(), static_cast<int>(pid));
  std::printf("node %d: the sysop's console: %s\n", c.node, AttachCommand(bbs_.Dir(), c.node).c_str());
}

void Server::Reap() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    for (auto it = calls_.begin(); it != calls_.end(); ++it) {
      if (it->pid != pid) continue;
      std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                          : "ended by signal " + std::to_string(WTERMSIG(status));
      const Bbs::CallEnd end = bbs_.NodeEnd(it->node);
      std::printf("node %d: %s left: %s, security level %s (was %ld)\n", it->node,
                  bbs_.CallerName(it->node).c_str(), how.c_str(),
                  end.read ? std::to_string(end.security).c_str() : "unknown (EXITINFO.BBS unreadable)",
                  it->levelBefore);
      std::string error;
      if (end.read && !bbs_.KeepCaller(it->node, end, &error))
        std::fprintf(stderr, "ascendo-tryout: %s\n", error.c_str());
      // The door leaves the caller's terminal in its last colour.
      SendText(it->fd, end.resetCode);
      bbs_.ClearNode(it->node);
      EndCall(it);
      break;
    }
  }
}

void Server::BeginStop() {
  stopping_ = true;
  stopDeadline_ = Now() + kStopSeconds;
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
  size_t doors = 0;
  for (auto it = calls_.begin(); it != calls_.end();) {
    auto next = std::next(it);
    if (it->pid > 0) {
      kill(it->pid, SIGTERM);  // the door writes EXITINFO.BBS back and ends
      ++doors;
    } else {
      EndCall(it);
    }
    it = next;
  }
  std::printf("stopping: %zu door(s) told to end\n", doors);
}

int Server::Run() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("ascendo-tryout: pipe");
    return 1;
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // The port first: a busy one is told before anything is made on disk.
  if (!Listen()) {
    std::fprintf(stderr, "ascendo-tryout: cannot listen on 127.0.0.1:%d: %s\n", opt_.port, std::strerror(errno));
    return 1;
  }
  std::string error;
  if (!bbs_.Prepare(programDir_, &error)) {
    std::fprintf(stderr, "ascendo-tryout: %s\n", error.c_str());
    return 1;
  }
  Announce();
  for (;;) {
    Reap();
    if (gStops > 0 && !stopping_) BeginStop();
    if (stopping_) {
      bool running = false;
      for (const auto& c : calls_) running = running || c.pid > 0;
      if (!running) break;
      if (!killed_ && (gStops > 1 || Now() >= stopDeadline_)) {
        for (const auto& c : calls_)
          if (c.pid > 0) kill(c.pid, SIGKILL);
        killed_ = true;
        std::printf("stopping: doors killed\n");
      }
    }
    // Greetings that are over: every answer in, caller data waiting, or time up.
    double now = Now();
    for (auto it = calls_.begin(); it != calls_.end();) {
      auto next = std::next(it);
      if (it->pid < 0) {
        if (it->fd < 0) {
          std::printf("node %d: caller from %s hung up before the door started\n", it->node, it->peer.c_str());
          EndCall(it);
        } else if (it->greeting.Answered() || it->greeting.DataSeen() || now >= it->deadline) {
          StartDoor(it);
        }
      }
      it = next;
    }

    std::vector<pollfd> fds;
    fds.push_back({gSignalPipe[0], POLLIN, 0});
    bool accepting = listen_ >= 0 && now >= acceptPausedUntil_;
    if (accepting) fds.push_back({listen_, POLLIN, 0});
    double wake = stopping_ && !killed_ ? stopDeadline_ : 0;
    if (listen_ >= 0 && !accepting) wake = acceptPausedUntil_;
    std::vector<Call*> greeting;
    for (auto& c : calls_)
      if (c.pid < 0 && c.fd >= 0) {
        fds.push_back({c.fd, POLLIN, 0});
        greeting.push_back(&c);
        if (wake == 0 || c.deadline < wake) wake = c.deadline;
      }
    int timeout = -1;
    if (wake > 0) timeout = std::max(0, static_cast<int>(std::ceil((wake - Now()) * 1000.0)));
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      std::perror("ascendo-tryout: poll");
      return 1;
    }
    if (ready <= 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (read(gSignalPipe[0], drain, sizeof drain) > 0) {
      }
    }
    size_t k = 1;
    if (accepting) {
      if (fds[k].revents & POLLIN) AcceptAll();
      ++k;
    }
    for (Call* c : greeting) {
      if (fds[k++].revents) Greet(*c);
    }
  }
  std::printf("stopped\n");
  return 0;
}

}  // namespace

int Serve(const Options& opt, Bbs& bbs, const std::string& programDir) {
  Server s(opt, bbs, programDir);
  return s.Run();
}

}  // namespace tryout
