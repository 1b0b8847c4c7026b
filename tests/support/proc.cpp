#include "support/proc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace moxi::test {

namespace {

double Clock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool Dropped(const std::string& name, const ProcOptions& opt) {
  if (opt.cleanEnv && (strcasecmp(name.c_str(), "RA") == 0 || strcasecmp(name.c_str(), "MOXIOPT") == 0 ||
                       name.rfind("MOXI_", 0) == 0))
    return true;
  for (const auto& u : opt.unsetEnv)
    if (u == name) return true;
  return opt.env.count(name) != 0;
}

void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Reads what is there; false at end of file or on error.
bool Drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // 0 = EOF; EIO on a pty whose slave is gone
  }
}

void SetNonBlock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

bool TcpLoopbackPair(int sv[2]) {
  const int lis = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lis < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = bind(lis, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(lis, 1) == 0 &&
            getsockname(lis, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  sv[0] = sv[1] = -1;
  if (ok) sv[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ok = ok && sv[0] >= 0 && connect(sv[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) sv[1] = accept4(lis, nullptr, nullptr, SOCK_CLOEXEC);
  ok = ok && sv[1] >= 0;
  const int saved = errno;
  close(lis);
  if (!ok) {
    if (sv[0] >= 0) close(sv[0]);
    sv[0] = -1;
    errno = saved;
  }
  return ok;
}

std::string BinPath(const std::string& name) { return std::string(MOXI_BIN_DIR) + "/" + name; }

Proc::Proc(const ProcOptions& opt) {
  signal(SIGPIPE, SIG_IGN);
  res_ = {};
  deadline_ = Clock() + opt.timeoutSec;

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    if (!Dropped(name, opt)) envs.push_back(kv);
  }
  for (const auto& [k, v] : opt.env) envs.push_back(k + "=" + v);

  int childSock = -1;
  if (opt.socketCaller) {
    int sv[2];
    if (opt.tcpCaller ? !TcpLoopbackPair(sv) : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      Fail("socketpair");
    caller_ = sv[0];
    childSock = sv[1];
    envs.push_back("MOXI_COM" + std::to_string(opt.comPort) + "=fd:" + std::to_string(childSock) + opt.comSuffix);
  }
  int slave = -1;
  if (opt.ptyConsole) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(opt.ptyCols);
    ws.ws_row = static_cast<unsigned short>(opt.ptyRows);
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) Fail("openpty");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (!opt.env.count("TERM")) envs.push_back("TERM=xterm-256color");
  }
  int outPipe[2] = {-1, -1}, errPipe[2], inPipe[2] = {-1, -1};
  if (!opt.ptyConsole && pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (!opt.ptyConsole && (!opt.stdinData.empty() || opt.stdinStaysOpen) && pipe2(inPipe, O_CLOEXEC) != 0)
    Fail("pipe");
  stdinKept_ = opt.stdinStaysOpen;

  std::vector<char*> argv, envp;
  std::string arg0 = opt.path;
  argv.push_back(arg0.data());
  std::vector<std::string> args = opt.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Blocked across the fork too: a signal sent as soon as this returns then
  // waits in the child, before and after its exec.
  sigset_t mask, saved;
  sigemptyset(&mask);
  for (int sig : opt.blockedSignals) sigaddset(&mask, sig);
  for (int sig : opt.pendingSignals) sigaddset(&mask, sig);
  pthread_sigmask(SIG_BLOCK, &mask, &saved);
  pid_ = fork();
  if (pid_ != 0) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (opt.ptyConsole) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
    } else {
      setpgid(0, 0);
      int in = inPipe[0] >= 0 ? inPipe[0] : open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    if (childSock >= 0 && opt.callerFdNumber >= 0 && opt.callerFdNumber != childSock) {
      dup2(childSock, opt.callerFdNumber);  // a dup is not close-on-exec
    } else if (childSock >= 0) {
      fcntl(childSock, F_SETFD, 0);
    }
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
    for (int sig : opt.pendingSignals) kill(getpid(), sig);  // waits, blocked, across the exec
    if (opt.runAsUid >= 0 && (setgid(static_cast<gid_t>(opt.runAsUid)) != 0 || setuid(static_cast<uid_t>(opt.runAsUid)) != 0))
      _exit(125);
    if (opt.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails, as on a full disk
      struct rlimit lim = {static_cast<rlim_t>(opt.fileSizeLimit), static_cast<rlim_t>(opt.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(124);
    }
    execve(opt.path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (childSock >= 0) close(childSock);
  if (slave >= 0) close(slave);
  if (outPipe[1] >= 0) close(outPipe[1]);
  close(errPipe[1]);
  if (inPipe[0] >= 0) close(inPipe[0]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  inFd_ = inPipe[1];
  stdinData_ = opt.stdinData;
  for (int fd : {caller_, master_, outFd_, errFd_, inFd_})
    if (fd >= 0) SetNonBlock(fd);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Proc::~Proc() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  for (int fd : {caller_, master_, outFd_, errFd_, inFd_, pidfd_})
    if (fd >= 0) close(fd);
}

void Proc::Reap(bool block) {
  if (exited_) return;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  exited_ = true;
  if (WIFEXITED(st)) res_.exitCode = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) res_.signal = WTERMSIG(st);
}

bool Proc::Pump(double seconds) {
  struct Src { int* fd; std::string* into; };
  Src srcs[] = {{&caller_, &res_.caller}, {&master_, &res_.pty}, {&outFd_, &res_.out}, {&errFd_, &res_.err}};
  pollfd pfd[6];
  int n = 0;
  Src* which[6] = {};
  for (auto& s : srcs)
    if (*s.fd >= 0 && !(s.fd == &caller_ && (callerEof_ || callerHeld_)) && !(s.fd == &master_ && ptyEof_)) {
      pfd[n] = {*s.fd, POLLIN, 0};
      which[n++] = &s;
    }
  int inIdx = -1, pidIdx = -1;
  if (inFd_ >= 0 && stdinSent_ < stdinData_.size()) {
    inIdx = n;
    pfd[n++] = {inFd_, POLLOUT, 0};
  }
  if (pidfd_ >= 0 && !exited_) {
    pidIdx = n;
    pfd[n++] = {pidfd_, POLLIN, 0};
  }
  int ms = static_cast<int>(seconds * 1000);
  if (pidfd_ < 0 && !exited_ && ms > 20) ms = 20;  // no pidfd: notice the end by polling waitpid
  int r = poll(pfd, static_cast<nfds_t>(n), ms);
  if (r > 0) {
    for (int i = 0; i < n; ++i) {
      if (!pfd[i].revents) continue;
      if (i == inIdx) {
        ssize_t w = write(inFd_, stdinData_.data() + stdinSent_, stdinData_.size() - stdinSent_);
        if (w > 0) stdinSent_ += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) stdinSent_ = stdinData_.size();
        if (stdinSent_ >= stdinData_.size() && !stdinKept_) {
          close(inFd_);
          inFd_ = -1;
        }
      } else if (i == pidIdx) {
        Reap(false);
      } else if (!Drain(*which[i]->fd, *which[i]->into)) {
        // Caller and pty stay open for the test to write or close; pipes close.
        if (which[i]->fd == &caller_) callerEof_ = true;
        else if (which[i]->fd == &master_) ptyEof_ = true;
        else {
          close(*which[i]->fd);
          *which[i]->fd = -1;
        }
      }
    }
  }
  if (!exited_) Reap(false);
  return !exited_;
}

bool Proc::WaitFor(const std::string& (Proc::*get)() const, const std::string& text, double seconds) {
  double end = Clock() + seconds;
  for (;;) {
    if ((this->*get)().find(text) != std::string::npos) return true;
    double left = end - Clock();
    if (left <= 0) return false;
    if (!Pump(left < 0.2 ? left : 0.2) && exited_) {
      // Ended: take what is still buffered, then decide.
      for (int i = 0; i < 5; ++i) Pump(0.01);
      return (this->*get)().find(text) != std::string::npos;
    }
  }
}

bool Proc::PeekCaller(const std::string& text, double seconds) {
  double end = Clock() + seconds;
  std::string unread(1 << 20, '\0');
  for (;;) {
    ssize_t n = caller_ >= 0 ? recv(caller_, unread.data(), unread.size(), MSG_PEEK | MSG_DONTWAIT) : -1;
    if (n > 0 && std::string_view(unread.data(), static_cast<size_t>(n)).find(text) != std::string_view::npos)
      return true;
    if (Clock() >= end || (!Pump(0.05) && exited_)) return false;
  }
}

bool Proc::WaitCaller(const std::string& text, double seconds) { return WaitFor(&Proc::caller, text, seconds); }
bool Proc::WaitPty(const std::string& text, double seconds) { return WaitFor(&Proc::ptyOutput, text, seconds); }
bool Proc::WaitErr(const std::string& text, double seconds) { return WaitFor(&Proc::err, text, seconds); }

namespace {
void WriteAll(int fd, const std::string& bytes, bool sock) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t w = sock ? send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL)
                     : write(fd, bytes.data() + off, bytes.size() - off);
    if (w > 0) {
      off += static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the program is gone
    }
  }
}
}  // namespace

void Proc::SendCaller(const std::string& bytes) {
  if (caller_ >= 0) WriteAll(caller_, bytes, true);
}
void Proc::SendPty(const std::string& bytes) {
  if (master_ >= 0) WriteAll(master_, bytes, false);
}
void Proc::ResizePty(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ < 0 || ioctl(master_, TIOCSWINSZ, &ws) != 0) Fail("TIOCSWINSZ");
}
void Proc::CloseCaller() {
  if (caller_ < 0) return;
  shutdown(caller_, SHUT_RDWR);
  close(caller_);
  caller_ = -1;
}
void Proc::Signal(int sig) {
  if (!exited_) kill(pid_, sig);
}

ProcResult Proc::Wait() {
  while (!exited_) {
    double left = deadline_ - Clock();
    if (left <= 0) {
      res_.timedOut = true;
      kill(pid_, SIGKILL);
      Reap(true);
      break;
    }
    Pump(left < 0.5 ? left : 0.5);
  }
  // Collect what is still in flight; descendants holding a pipe get two seconds.
  double end = Clock() + 2;
  while (Clock() < end) {
    bool open = (outFd_ >= 0) || (errFd_ >= 0) || (caller_ >= 0 && !callerEof_) || (master_ >= 0 && !ptyEof_);
    if (!open) break;
    size_t before = res_.out.size() + res_.err.size() + res_.caller.size() + res_.pty.size();
    Pump(0.05);
    size_t after = res_.out.size() + res_.err.size() + res_.caller.size() + res_.pty.size();
    // A pty or socket the program's children keep open never reaches EOF: stop once quiet.
    if (after == before && outFd_ < 0 && errFd_ < 0) break;
  }
  return res_;
}

void Proc::CloseStdin() {
  stdinKept_ = false;
  if (inFd_ >= 0 && stdinSent_ >= stdinData_.size()) {
    close(inFd_);
    inFd_ = -1;
  }
}

ProcResult RunProgram(const ProcOptions& opt) {
  Proc p(opt);
  return p.Wait();
}

}  // namespace moxi::test
