// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/platform/comm_posix.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "moxi/platform/clock.h"
#include "moxi/codec/comm_telnet.h"
#include "moxi/codec/comm_utf8.h"
#include "moxi/platform/env.h"
#include "moxi/sysop/presenter.h"
#include "moxi/platform/exit.h"

namespace moxi {

namespace {

enum class Kind : uint8_t { Tty, Socket, Stream };

constexpr uint64_t kLookIntervalNs = 1000000;  // 1 ms
// The kernel's output queue, while it holds output and nothing is queued here.
constexpr uint64_t kOutqLookIntervalNs = 100000;  // 0.1 ms
// How often a write that waits for the caller runs the line-wait hook.
constexpr int kLineWaitHookMs = 500;
// The longest a hang-up waits for the caller to take what came before it.
constexpr uint64_t kHangUpDrainNs = 1500000000;

Kind KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return Kind::Socket;
  if (isatty(fd)) return Kind::Tty;
  return Kind::Stream;
}

// Sends small writes at once on a TCP socket; any other socket refuses the
// option, which is as it should be.
void SetNoDelay(int fd) {
  int domain = 0;
  socklen_t len = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || (domain != AF_INET && domain != AF_INET6)) return;
  const int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

class PosixLine final : public CommDevice {
 public:
  PosixLine(int rfd, int wfd, bool own, bool telnet, bool utf8)
      : rfd_(rfd), wfd_(wfd), own_(own), telnet_(telnet), utf8_(utf8) {}
  ~PosixLine() override;

  bool Setup();

  uint16_t Status() override { return StatusAt(0); }
  uint16_t PollStatus(uint64_t clockNs) override {
    wrote_ = false;
    return StatusAt(clockNs);
  }
  int Read() override;
  void Write(uint8_t b) override;
  void WriteBlock(const uint8_t* p, size_t n) override;
  void Flush() override { Send(true); }
  void Purge() override;
  void SetDtr(bool raise) override;
  void SetBreak(bool on) override;
  int WaitFd() const override;
  int KeptFd() const override { return own_ || lost_ ? -1 : rfd_; }
  // Without modem lines the carrier goes with a hang-up or end of file.
  bool CarrierLossWakes() const override { return !dcd_; }
  void InputSignalled() override { signalled_ = true; }
  // A quiet wait tells nothing about output still in the kernel: while some
  // is, the next status still asks.
  void InputQuiet() override {
    if (!kernelBusy_) lastLookNs_ = clock::CoarseNs();
  }

 private:
  // coarse: a reading of the coarse clock, or 0 for none (one is then taken).
  uint16_t StatusAt(uint64_t coarse);
  void Fill();
  void CheckHangup();
  void Lose();
  void RestoreModes();
  void HangUp();
  void SendBeforeHangUp();
  void Send(bool wait);
  void QueueRaw(const std::string& bytes);
  bool InputWaiting() const { return inPos_ < in_.size(); }

  int rfd_, wfd_;
  bool own_;
  bool telnet_, utf8_;
  Kind rkind_ = Kind::Stream, wkind_ = Kind::Stream;
  bool dcd_ = false;     // the tty reports its modem lines
  bool dcdUp_ = true;
  bool lost_ = false;    // hung up: sticky until the device is closed
  bool wrote_ = false;   // the last call was a Write: a burst is on
  bool kernelBusy_ = false;
  bool signalled_ = true;  // the host saw input: look before the interval is up
  uint64_t lastLookNs_ = 0;
  uint64_t lastOutqNs_ = 0;
  bool inWaitHook_ = false;
  uint64_t sendByNs_ = 0;  // Send gives up at this time (precise clock); 0: no limit
  bool ttySaved_ = false;
  termios savedTios_{};
  int rflags_ = -1, wflags_ = -1;

  TelnetFilter telnetIn_;
  Utf8Encoder utf8Out_;
  Utf8ToCp437 utf8In_;
  std::string in_;
  size_t inPos_ = 0;
  std::string telnetData_, telnetReply_;
  size_t queued_ = 0;
  // Last: a call that sends little touches only the queue's first page.
  uint8_t queue_[kCommQueueSize + 8];
};

bool PosixLine::Setup() {
  rkind_ = KindOf(rfd_);
  wkind_ = rfd_ == wfd_ ? rkind_ : KindOf(wfd_);
  if (rkind_ == Kind::Tty) {
    if (tcgetattr(rfd_, &savedTios_) != 0) return false;
    ttySaved_ = true;
    termios raw = savedTios_;
    cfmakeraw(&raw);
    // Modem lines are read, not obeyed: DCD comes from TIOCMGET below.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(rfd_, TCSANOW, &raw) != 0) return false;
    int bits = 0;
    dcd_ = ioctl(rfd_, TIOCMGET, &bits) == 0;  // a pty has no modem lines
    if (dcd_) dcdUp_ = (bits & TIOCM_CAR) != 0;
  }
  // The kit batches its output itself; with Nagle's algorithm a small write
  // after another would wait for the caller's delayed acknowledgement.
  if (wkind_ == Kind::Socket) SetNoDelay(wfd_);
  rflags_ = fcntl(rfd_, F_GETFL);
  if (rflags_ < 0 || fcntl(rfd_, F_SETFL, rflags_ | O_NONBLOCK) != 0) return false;
  if (wfd_ != rfd_) {
    wflags_ = fcntl(wfd_, F_GETFL);
    if (wflags_ < 0 || fcntl(wfd_, F_SETFL, wflags_ | O_NONBLOCK) != 0) return false;
  }
  in_.reserve(4 * 1024);
  return true;
}

PosixLine::~PosixLine() {
  if (!lost_ && queued_ > 0) Send(false);
  RestoreModes();
  if (own_) {
    if (rfd_ >= 0) close(rfd_);
    if (wfd_ >= 0 && wfd_ != rfd_) close(wfd_);
  }
}

// Terminal modes and descriptor flags as we found them. The write side goes
// first: stdin and stdout may share one open file.
void PosixLine::RestoreModes() {
  if (wfd_ >= 0 && wfd_ != rfd_ && wflags_ >= 0) fcntl(wfd_, F_SETFL, wflags_);
  if (rfd_ >= 0) {
    if (ttySaved_) tcsetattr(rfd_, TCSANOW, &savedTios_);
    if (rflags_ >= 0) fcntl(rfd_, F_SETFL, rflags_);
  }
}

void PosixLine::Lose() {
  lost_ = true;
  queued_ = 0;
  wrote_ = false;
}

// One non-blocking read into the input buffer. Of 1 KiB: a caller's keys come
// a few at a time, more waits for the next read, and the wait for a key,
// where every waiting door keeps the deepest stack it reached, stays shallow.
void PosixLine::Fill() {
  if (lost_ || rfd_ < 0) return;
  uint8_t buf[1024];
  ssize_t n;
  do {
    n = read(rfd_, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    Lose();
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) Lose();
    return;
  }
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  const uint8_t* p = buf;
  size_t len = static_cast<size_t>(n);
  if (telnet_) {
    telnetData_.clear();
    telnetIn_.Input(buf, len, telnetData_, telnetReply_);
    p = reinterpret_cast<const uint8_t*>(telnetData_.data());
    len = telnetData_.size();
  }
  if (utf8_) {
    utf8In_.Feed(p, len, in_);
  } else {
    in_.append(reinterpret_cast<const char*>(p), len);
  }
  if (!telnetReply_.empty()) {
    QueueRaw(telnetReply_);
    telnetReply_.clear();
    Send(false);  // the client may be waiting for the answer
  }
}

// While undelivered input is buffered, only look for a hang-up.
void PosixLine::CheckHangup() {
  if (lost_ || rfd_ < 0) return;
  pollfd p{rfd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) Lose();
}

uint16_t PosixLine::StatusAt(uint64_t coarse) {
  // Within a burst (a status test before each byte written) the line is not
  // asked again: the per-byte test stays a few flag tests. Between bursts the
  // system is asked at most once per interval, unless the host's wait saw
  // input: a door that streams output polls once per write call, and a system
  // call or two each time would cost more than the output itself. The
  // interval runs on the coarse clock, which costs least to read.
  const bool burst = wrote_;
  wrote_ = false;
  bool look = false;
  const uint64_t now = !lost_ && !burst ? (coarse != 0 ? coarse : clock::CoarseNs()) : 0;
  if (!lost_ && !burst) {
    // A reading older than the last look (one made since it was taken) waits as a fresh one would.
    if (signalled_ || (now >= lastLookNs_ && now - lastLookNs_ >= kLookIntervalNs)) {
      look = true;
      signalled_ = false;
      lastLookNs_ = now;
    }
  }
  if (look) {
    if (InputWaiting()) {
      CheckHangup();
    } else {
      Fill();
    }
    if (dcd_ && !lost_) {
      int bits = 0;
      if (ioctl(rfd_, TIOCMGET, &bits) == 0) dcdUp_ = (bits & TIOCM_CAR) != 0;
    }
  }
  // The kernel's output queue is asked on its own interval: a quiet input
  // (InputQuiet) puts off the look for input, but a door waiting for its
  // output to be taken must still see the queue empty. The interval runs on
  // the precise clock (asked only while nothing is queued here and the
  // kernel still holds output): a drain wait looks again after each pause,
  // however short, not only once the coarse clock steps.
  if (!lost_ && !burst && queued_ == 0 && kernelBusy_) {
    const uint64_t at = clock::PreciseNs();
    if (look || at - lastOutqNs_ >= kOutqLookIntervalNs) {
      lastOutqNs_ = at;
      int pending = 0;
      const unsigned long req = wkind_ == Kind::Stream ? FIONREAD : TIOCOUTQ;  // TIOCOUTQ == SIOCOUTQ
      if (ioctl(wfd_, req, &pending) != 0 || pending <= 0) kernelBusy_ = false;
    }
  }
  uint16_t st = 0;
  if (!lost_ && dcdUp_) st |= kCarrier;
  if (InputWaiting()) st |= kDataReady;
  if (lost_ || (queued_ == 0 && !kernelBusy_)) st |= kOutputEmpty;
  return st;
}

int PosixLine::Read() {
  if (!InputWaiting()) Fill();
  if (!InputWaiting()) return -1;
  const uint8_t b = static_cast<uint8_t>(in_[inPos_++]);
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  return b;
}

void PosixLine::Write(uint8_t b) {
  if (lost_) return;
  // Full and the flush was cut short by a stop signal: the door is ending.
  if (queued_ >= kCommQueueSize) return;
  wrote_ = true;
  uint8_t* q = queue_ + queued_;
  size_t len = 0;
  if (utf8_) {
    utf8Out_.Put(b, q, len);
  } else {
    q[len++] = b;
  }
  // 0xFF is IAC: doubled so it reaches the caller as data. UTF-8 never has
  // it, but AVATAR arguments pass the UTF-8 conversion raw.
  if (telnet_ && len > 0 && q[len - 1] == 0xFF) q[len++] = 0xFF;
  queued_ += len;
  if (queued_ >= kCommQueueSize) Send(true);
}

// The carrier only changes when the line is asked, which within a block
// happens only when the queue fills: testing it then is testing it per byte.
void PosixLine::WriteBlock(const uint8_t* p, size_t n) {
  if (utf8_ || telnet_) {
    for (size_t i = 0; i < n && !lost_ && dcdUp_; ++i) Write(p[i]);
    return;
  }
  size_t i = 0;
  while (i < n && !lost_ && dcdUp_) {
    if (queued_ >= kCommQueueSize) {
      Send(true);
      if (queued_ >= kCommQueueSize) return;  // cut short by a stop signal
      continue;
    }
    const size_t take = std::min(n - i, kCommQueueSize - queued_);
    std::memcpy(queue_ + queued_, p + i, take);
    queued_ += take;
    i += take;
    wrote_ = true;
  }
  if (queued_ >= kCommQueueSize) Send(true);
}

void PosixLine::QueueRaw(const std::string& bytes) {
  for (char c : bytes) {
    if (queued_ >= kCommQueueSize) Send(true);
    if (lost_ || queued_ >= kCommQueueSize) return;
    queue_[queued_++] = static_cast<uint8_t>(c);
  }
}

// Hands the queue to the kernel: one write when it takes it all, otherwise
// poll for room while the line lasts. A stop signal leaves the rest queued.
// A line that takes nothing for the stall time is taken for hung up; in a
// hurried end the wait lasts no longer than the hurry allows.
void PosixLine::Send(bool wait) {
  wrote_ = false;
  size_t off = 0;
  uint64_t stalledSince = 0;
  while (off < queued_ && !lost_) {
    const size_t left = queued_ - off;
    ssize_t n = wkind_ == Kind::Socket ? send(wfd_, queue_ + off, left, MSG_NOSIGNAL)
                                       : write(wfd_, queue_ + off, left);
    if (n > 0) {
      off += static_cast<size_t>(n);
      kernelBusy_ = true;
      stalledSince = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      const uint64_t now = clock::PreciseNs();
      if (stalledSince == 0) stalledSince = now;
      const int stall = ExitInProgress() ? kCommExitStallMs : kCommStallMs;
      int ms = stall - static_cast<int>((now - stalledSince) / 1000000);
      const int hurry = HurryLeftMs();
      if (hurry >= 0 && hurry < ms) ms = hurry;
      if (sendByNs_ != 0) ms = static_cast<int>(std::min<int64_t>(ms, static_cast<int64_t>(sendByNs_ - now) / 1000000));
      if (ms <= 0) {
        Lose();  // the line took nothing for too long: the caller is gone
        break;
      }
      const bool hook = seam::LineWaitHook != nullptr && !inWaitHook_ && !ExitInProgress() && sendByNs_ == 0;
      if (hook && ms > kLineWaitHookMs) ms = kLineWaitHookMs;
      pollfd p[2] = {{wfd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
      const int r = poll(p, p[1].fd >= 0 ? 2 : 1, ms);
      if (r < 0 && errno == EINTR) break;
      if (r < 0) {
        Lose();
        break;
      }
      if (r == 0) {
        if (hook) {
          // What is sent goes off the queue first: the hook may write, and
          // its bytes belong behind what is still owed.
          std::memmove(queue_, queue_ + off, queued_ - off);
          queued_ -= off;
          off = 0;
          inWaitHook_ = true;
          seam::LineWaitHook();
          inWaitHook_ = false;
        }
        continue;  // the limits above decide when waiting is over
      }
      if (p[1].fd >= 0 && (p[1].revents & POLLIN)) break;
      if (p[0].revents & POLLNVAL) Lose();
      continue;  // a hang-up shows as the write's error
    }
    Lose();  // EPIPE, ECONNRESET, EIO, or end of file
  }
  if (lost_) return;
  if (off > 0) {
    std::memmove(queue_, queue_ + off, queued_ - off);
    queued_ -= off;
  }
}

void PosixLine::Purge() {
  queued_ = 0;
  wrote_ = false;
  utf8Out_.Reset();
  if (!lost_ && wkind_ == Kind::Tty) tcflush(wfd_, TCOFLUSH);
}

// What was written before a hang-up reaches the caller first, within a
// bound: a caller who takes nothing must not hold the door. On a socket the
// wait lasts until the caller has it (the kernel's queue is empty): a close
// with the caller's input unread resets the connection, and a reset throws
// away what the kernel had not sent yet.
void PosixLine::SendBeforeHangUp() {
  if (StopRequested()) return;
  sendByNs_ = clock::PreciseNs() + kHangUpDrainNs;
  Send(true);
  if (wkind_ == Kind::Socket && !lost_) {
    shutdown(wfd_, SHUT_WR);  // the end of the output follows it
    unsigned pauseMs = 1;
    for (;;) {
      int pending = 0;
      if (ioctl(wfd_, TIOCOUTQ, &pending) != 0 || pending <= 0) break;
      const uint64_t now = clock::PreciseNs();
      if (now >= sendByNs_ || HurryLeftMs() == 0) break;
      const int ms = static_cast<int>(std::min<uint64_t>(pauseMs, (sendByNs_ - now) / 1000000 + 1));
      // The caller's input is taken and dropped meanwhile; its end of file ends the wait.
      pollfd p[2] = {{rfd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
      const int r = poll(p, p[1].fd >= 0 ? 2 : 1, ms);
      if (r < 0 && errno != EINTR) break;
      if (r > 0 && p[1].fd >= 0 && (p[1].revents & POLLIN)) break;
      if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        uint8_t buf[4096];
        if (read(rfd_, buf, sizeof buf) == 0 || (p[0].revents & (POLLHUP | POLLERR))) break;
      }
      pauseMs = std::min(pauseMs * 2, 50u);
    }
  }
  sendByNs_ = 0;
}

// Drops the line for good: the far end sees the hang-up.
void PosixLine::HangUp() {
  SendBeforeHangUp();
  if (wkind_ == Kind::Socket) {
    shutdown(wfd_, SHUT_RDWR);
    Lose();
    return;
  }
  // No DTR (a pty, a pipe): letting go of our side is the hang-up. A
  // descriptor we were handed keeps its number, pointed at /dev/null.
  RestoreModes();
  for (int fd : {rfd_, wfd_}) {
    if (own_) {
      close(fd);
    } else {
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, fd);
        close(null);
      }
    }
    if (wfd_ == rfd_) break;
  }
  rfd_ = wfd_ = -1;
  Lose();
}

void PosixLine::SetDtr(bool raise) {
  if (lost_ || rfd_ < 0) return;
  if (rkind_ == Kind::Tty && dcd_) {
    int bit = TIOCM_DTR;
    if (ioctl(rfd_, raise ? TIOCMBIS : TIOCMBIC, &bit) == 0) return;
  }
  if (!raise) HangUp();
}

void PosixLine::SetBreak(bool on) {
  if (lost_ || rfd_ < 0) return;
  if (wkind_ == Kind::Tty) {
    if (ioctl(wfd_, on ? TIOCSBRK : TIOCCBRK) != 0 && on) tcsendbreak(wfd_, 0);
  } else if (telnet_ && on) {
    QueueRaw(std::string{static_cast<char>(TelnetFilter::kIac), static_cast<char>(TelnetFilter::kBrk)});
    Send(false);
  }
}

int PosixLine::WaitFd() const {
  // Buffered input must be taken first; waiting on the descriptor meanwhile
  // would wake at once, again and again.
  // Likewise once the host has seen it ready and the kit has not looked yet.
  if (lost_ || InputWaiting() || signalled_) return -1;
  return rfd_;
}

void Complain(const std::string& var, const std::string& what) {
  // Only where it cannot disturb the console drawn on the terminal.
  if (!isatty(STDERR_FILENO)) std::fprintf(stderr, "%s: %s\n", var.c_str(), what.c_str());
}

bool ParseFd(const std::string& s, int& fd) {
  if (s.empty() || s.size() > 9) return false;
  fd = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    fd = fd * 10 + (c - '0');
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool DescribeComLine(int index, LineDescription& line, bool quiet) {
  if (index < 0) return false;
  const std::string var = "MOXI_COM" + std::to_string(index + 1);
  line = LineDescription{};
  line.origin = var;
  line.assumed = !EnvSet(var);
  const std::string setting = line.assumed ? "/dev/ttyS" + std::to_string(index) : GetEnv(var);
  const size_t comma = setting.find(',');
  const std::string target = setting.substr(0, comma);
  for (size_t pos = comma; pos != std::string::npos && pos < setting.size();) {
    const size_t end = std::min(setting.find(',', pos + 1), setting.size());
    const std::string opt = Lower(setting.substr(pos + 1, end - pos - 1));
    if (opt == "telnet") {
      line.telnet = true;
    } else if (opt == "utf8" || opt == "utf-8") {
      line.utf8 = true;
    } else if (!opt.empty()) {
      if (!quiet) Complain(var, "unknown option \"" + opt + "\"");
      return false;
    }
    pos = end;
  }
  if (Lower(target) == "stdio") {
    line.kind = LineDescription::Kind::Stdio;
  } else if (Lower(target).rfind("fd:", 0) == 0) {
    line.kind = LineDescription::Kind::Descriptor;
    if (!ParseFd(target.substr(3), line.fd)) {
      if (!quiet) Complain(var, "no open descriptor \"" + target + "\"");
      return false;
    }
  } else {
    line.kind = LineDescription::Kind::Tty;
  }
  line.device = target;
  return true;
}

CommDevice* OpenPosixComm(const LineDescription& line) {
  const std::string& var = line.origin;
  // A default rather than a choice: say which line that is (unless it would land in the drawn screen).
  if (line.assumed && (!isatty(STDERR_FILENO) || !PresenterActive()))
    std::fprintf(stderr, "%s is not set: the caller's line is %s\n", var.c_str(), line.device.c_str());

  int rfd = -1, wfd = -1;
  bool own = false;
  std::string target = line.device;
  switch (line.kind) {
    case LineDescription::Kind::Local: return nullptr;
    case LineDescription::Kind::Stdio:
      if (target.empty()) target = "stdio";
      rfd = STDIN_FILENO;
      wfd = STDOUT_FILENO;
      break;
    case LineDescription::Kind::Descriptor:
      if (target.empty()) target = "fd:" + std::to_string(line.fd);
      if (line.fd < 0 || fcntl(line.fd, F_GETFD) < 0) {
        Complain(var, "no open descriptor \"" + target + "\"");
        return nullptr;
      }
      rfd = wfd = line.fd;
      break;
    case LineDescription::Kind::Tty: {
      const int fd = open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        Complain(var, target + ": " + std::strerror(errno));
        return nullptr;
      }
      if (!isatty(fd)) {
        close(fd);
        Complain(var, target + ": not a terminal device");
        return nullptr;
      }
      rfd = wfd = fd;
      own = true;
      break;
    }
  }

  auto* dev = new PosixLine(rfd, wfd, own, line.telnet, line.utf8);
  if (!dev->Setup()) {
    delete dev;
    Complain(var, target + ": cannot be set up as a line");
    return nullptr;
  }
  return dev;
}

namespace {
bool StdioCaller = false;
}  // namespace

void SetCallerOnStdio(bool on) { StdioCaller = on; }
bool CallerOnStdio() { return StdioCaller; }

DescriptorKind KindOfDescriptor(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return DescriptorKind::Closed;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::Socket;
  if (isatty(fd)) return DescriptorKind::Tty;
  return DescriptorKind::Other;
}

bool TerminalSize(int fd, int& rows, int& columns) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
  rows = ws.ws_row;
  columns = ws.ws_col;
  return true;
}

int ConnectLoopback(const std::string& hostPort, std::string& error) {
  const size_t colon = hostPort.rfind(':');
  int port = -1;
  if (colon == std::string::npos || !ParseFd(hostPort.substr(colon + 1), port) || port < 1 || port > 65535) {
    error = "--connect takes HOST:PORT, not \"" + hostPort + "\"";
    return -1;
  }
  std::string host = hostPort.substr(0, colon);
  if (Lower(host) == "localhost") host = "127.0.0.1";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    // Only this machine's own network: the door never dials out.
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) {
      error = "--connect: " + host + " is not a loopback address";
      return -1;
    }
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
      error = "--connect: " + host + " is not a loopback address";
      return -1;
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    error = "--connect: \"" + host + "\" is no address (a loopback address, such as 127.0.0.1)";
    return -1;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    error = "--connect " + hostPort + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace moxi
