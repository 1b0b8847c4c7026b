// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/sysop/console_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "moxi/sysop/console_link.h"

namespace moxi {

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kAttachWithinNs = 5000 * kMs;   // a connection that never attaches
constexpr uint64_t kFinishWithinNs = 2000 * kMs;   // half a message left hanging
constexpr uint64_t kStaleDropNs = 15000 * kMs;     // a viewer that stopped reading
constexpr size_t kBehindBytes = 32 * 1024;         // unsent output that makes a viewer stale
constexpr int kSocketBuffer = 64 * 1024;
// Keys a viewer may send at once, and per second after that: a sysop types,
// pastes a line; more is a flood.
constexpr double kKeyBurst = 512;
constexpr double kKeysPerSecond = 256;
constexpr uint64_t kShellSendNs = 5000 * kMs;      // the shell request must get out by then

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

bool FillAddress(sockaddr_un& a, const std::string& path) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Someone answers on the socket at path: a live door holds the node.
bool SomeoneListens(const sockaddr_un& a) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  bool live = rc == 0 || errno != ECONNREFUSED;
  close(fd);
  return live;
}

}  // namespace

bool ConsoleServer::Start(int node, const std::string& dir, std::string* why) {
  if (listen_ >= 0) return true;
  if (!ConsolePrivateDir(dir, why)) return false;
  std::string path = ConsoleSocketPath(dir, node);
  sockaddr_un a;
  if (!FillAddress(a, path)) {
    *why = path + ": path too long for a socket";
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      *why = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    // Nobody else reaches the socket while its mode is still the umask's:
    // the directory is ours alone, and every viewer's user is checked.
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int err = errno;
    if (rc == 0 && listen(fd, 8) == 0) {
      chmod(path.c_str(), 0600);
      listen_ = fd;
      node_ = node;
      path_ = path;
      return true;
    }
    if (rc == 0) err = errno;
    close(fd);
    if (rc == 0 || err != EADDRINUSE) {
      if (rc == 0) unlink(path.c_str());
      *why = path + ": " + std::strerror(err);
      return false;
    }
    // The name is taken: a crashed door's socket is replaced, never reused;
    // a live door's and anything that is not a socket are left alone.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      *why = path + " exists and is not a socket";
      return false;
    }
    if (SomeoneListens(a)) {
      *why = path + ": another door serves node " + std::to_string(node);
      return false;
    }
    unlink(path.c_str());
  }
  *why = path + ": cannot replace the stale socket";
  return false;
}

void ConsoleServer::Stop(int exitCode) {
  if (listen_ < 0) return;
  close(listen_);
  listen_ = -1;
  unlink(path_.c_str());
  // The directory goes with the last socket in it: a door leaves no empty
  // folder in a BBS directory (rmdir leaves one that other nodes still use).
  rmdir(path_.substr(0, path_.rfind('/')).c_str());
  uint64_t now = NowNs();
  // The last screen goes out whatever the tick; a viewer that cannot take it
  // now sees the connection end without it.
  lastTick_ = ~0ull;
  Publish(now);
  std::string code;
  wire::PutU32(code, static_cast<uint32_t>(exitCode));
  for (Viewer& v : viewers_) {
    if (v.attached && !v.needFull) Queue(v, wire::kEnd, code);
    Pump(v, now);
    close(v.fd);
  }
  viewers_.clear();
}

void ConsoleServer::Describe(const std::string& caller, const std::string& activity,
                             const std::string& activityFile) {
  caller_ = caller;
  activity_ = activity;
  activityFile_ = activityFile;
}

std::string ConsoleServer::InfoPayload() const {
  std::string p;
  p += static_cast<char>(wire::kVersion);
  wire::PutU16(p, static_cast<uint16_t>(node_));
  wire::PutU32(p, static_cast<uint32_t>(getpid()));
  wire::PutStr8(p, caller_);
  wire::PutStr8(p, activity_);
  wire::PutStr16(p, activityFile_);
  return p;
}

int ConsoleServer::PollFds(pollfd* fds, int room) {
  polled_.clear();
  int n = 0;
  if (listen_ >= 0 && n < room && viewers_.size() < kMaxViewers + 1) {
    fds[n++] = {listen_, POLLIN, 0};
    polled_.push_back(-2);
  }
  for (const Viewer& v : viewers_) {
    if (n >= room) break;
    short ev = POLLIN;
    if (v.outPos < v.out.size()) ev |= POLLOUT;
    fds[n++] = {v.fd, ev, 0};
    polled_.push_back(v.fd);
  }
  return n;
}

void ConsoleServer::Serviced(const pollfd* fds, int n, std::vector<uint8_t>& keys, size_t keyLimit,
                             uint64_t nowNs) {
  for (int i = 0; i < n && i < static_cast<int>(polled_.size()); ++i) {
    if (!fds[i].revents) continue;
    if (polled_[static_cast<size_t>(i)] == -2) {
      Accept(nowNs);
      continue;
    }
    for (Viewer& v : viewers_) {
      if (v.fd != fds[i].fd || v.dead) continue;
      if (fds[i].revents & POLLOUT) {
        Pump(v, nowNs);
        CatchUp(v, nowNs);
      }
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(v, keys, keyLimit, nowNs);
    }
  }
  for (Viewer& v : viewers_) {
    if (v.deadlineNs && nowNs >= v.deadlineNs) Drop(v);
    if (v.needFull && v.outPos < v.out.size() && v.staleSinceNs && nowNs - v.staleSinceNs >= kStaleDropNs)
      Drop(v);
  }
  Sweep();
}

uint64_t ConsoleServer::DueNs() const {
  uint64_t due = heldDueNs_;
  for (const Viewer& v : viewers_)
    if (v.deadlineNs && (due == 0 || v.deadlineNs < due)) due = v.deadlineNs;
  return due;
}

void ConsoleServer::Accept(uint64_t nowNs) {
  for (;;) {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Nobody but the door's own user is served, whatever the socket's mode.
    if (!ConsolePeerIsUs(fd) || viewers_.size() >= kMaxViewers) {
      close(fd);
      continue;
    }
    // The kernel holds little for a viewer: one that stops reading is soon
    // known to be behind, and costs the door little memory.
    int buf = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (!snapshot_) snapshot_ = std::make_unique<wire::ScreenState>();
    viewers_.emplace_back();
    Viewer& v = viewers_.back();
    v.fd = fd;
    v.deadlineNs = nowNs + kAttachWithinNs;
    Queue(v, wire::kInfo, InfoPayload());
    Pump(v, nowNs);
  }
}

void ConsoleServer::Read(Viewer& v, std::vector<uint8_t>& keys, size_t keyLimit, uint64_t nowNs) {
  uint8_t buf[512];
  ssize_t got = recv(v.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    Drop(v);
    return;
  }
  if (got < 0) return;
  v.in.Feed(buf, static_cast<size_t>(got));
  wire::Message m;
  for (;;) {
    wire::Reader::Result r = v.in.Next(m);
    if (r == wire::Reader::kNone) break;
    if (r == wire::Reader::kBad) {
      Drop(v);
      return;
    }
    Handle(v, m, keys, keyLimit);
    if (v.dead) return;
  }
  if (v.attached) v.deadlineNs = v.in.Partial() ? (v.deadlineNs ? v.deadlineNs : nowNs + kFinishWithinNs) : 0;
}

void ConsoleServer::Handle(Viewer& v, const wire::Message& m, std::vector<uint8_t>& keys, size_t keyLimit) {
  if (!v.attached) {
    if (m.type != wire::kAttach || m.payload.size() != 1 || static_cast<uint8_t>(m.payload[0]) != wire::kVersion) {
      Drop(v);
      return;
    }
    v.attached = true;
    v.deadlineNs = 0;
    v.needFull = true;
    bool others = std::any_of(viewers_.begin(), viewers_.end(),
                              [&](const Viewer& o) { return &o != &v && o.attached && !o.dead; });
    // With nobody else following the snapshot it may jump to the screen as it is.
    if (!others || !snapshotValid_) {
      *snapshot_ = Current();
      snapshotValid_ = true;
    }
    CatchUp(v, NowNs());
    return;
  }
  switch (m.type) {
    case wire::kKeys: {
      uint64_t now = NowNs();
      v.keyBudget += static_cast<double>(now - v.budgetNs) / 1e9 * kKeysPerSecond;
      if (v.keyBudget > kKeyBurst) v.keyBudget = kKeyBurst;
      v.budgetNs = now;
      v.keyBudget -= static_cast<double>(m.payload.size());
      if (!wire::ValidKeys(m.payload) || v.keyBudget < 0 || keys.size() + m.payload.size() > keyLimit) {
        Drop(v);  // garbage, a flood, or keys faster than the door takes them
        return;
      }
      keys.insert(keys.end(), m.payload.begin(), m.payload.end());
      lastKeyFd_ = v.fd;
      return;
    }
    case wire::kShellDone:  // a shell the door stopped waiting for
    case wire::kAttach:
      return;
    default:
      Drop(v);
  }
}

void ConsoleServer::Queue(Viewer& v, uint8_t type, const std::string& payload) {
  if (v.outPos == v.out.size()) {
    v.out.clear();
    v.outPos = 0;
  }
  wire::Put(v.out, type, payload);
}

void ConsoleServer::Pump(Viewer& v, uint64_t nowNs) {
  while (!v.dead && v.outPos < v.out.size()) {
    ssize_t n = send(v.fd, v.out.data() + v.outPos, v.out.size() - v.outPos, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      v.outPos += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop(v);
    return;
  }
  if (v.outPos == v.out.size()) {
    v.out.clear();
    v.outPos = 0;
    if (!v.needFull) v.staleSinceNs = 0;
  } else if (v.outPos > 64 * 1024) {
    v.out.erase(0, v.outPos);
    v.outPos = 0;
  }
  (void)nowNs;
}

// A viewer that fell behind gets the whole screen once its output has gone.
void ConsoleServer::CatchUp(Viewer& v, uint64_t nowNs) {
  if (!v.attached || v.dead || !v.needFull || v.outPos < v.out.size()) return;
  v.needFull = false;
  v.staleSinceNs = 0;
  Queue(v, wire::kFrame, wire::FramePayload(*snapshot_));
  Pump(v, nowNs);
}

void ConsoleServer::Drop(Viewer& v) {
  if (v.dead) return;
  v.dead = true;
  close(v.fd);
  if (lastKeyFd_ == v.fd) lastKeyFd_ = -1;
}

void ConsoleServer::Sweep() {
  viewers_.erase(std::remove_if(viewers_.begin(), viewers_.end(), [](const Viewer& v) { return v.dead; }),
                 viewers_.end());
  if (viewers_.empty()) heldDueNs_ = 0;
}

wire::ScreenState ConsoleServer::Current() {
  wire::ScreenState s;
  Screen.CopyTo(s.cells);
  s.col = static_cast<uint8_t>(std::clamp(CursorCol, 0, kScreenCols - 1));
  s.row = static_cast<uint8_t>(std::clamp(CursorRow, 0, kScreenRows - 1));
  s.cursorVisible = CursorVisible;
  return s;
}

void ConsoleServer::Present(uint64_t tick, uint64_t nextTickNs, uint64_t nowNs, bool waiting) {
  if (viewers_.empty()) return;
  if (tick == lastTick_ && !waiting) {
    if (!heldDueNs_) {
      wire::ScreenState now = Current();
      if (std::memcmp(&now, snapshot_.get(), sizeof now) != 0) heldDueNs_ = nextTickNs;
    }
    return;
  }
  // A look that finds nothing new leaves the tick free for the next change.
  if (Publish(nowNs)) lastTick_ = tick;
}

bool ConsoleServer::Publish(uint64_t nowNs) {
  heldDueNs_ = 0;
  bool anyAttached = false;
  for (const Viewer& v : viewers_) anyAttached = anyAttached || (v.attached && !v.dead);
  if (!anyAttached) return false;
  wire::ScreenState now = Current();
  std::string cells = wire::CellsPayload(*snapshot_, now);
  if (cells.empty()) return false;
  *snapshot_ = now;
  uint8_t type = wire::kCells;
  if (cells.size() >= wire::kFramePayload) {
    type = wire::kFrame;
    cells = wire::FramePayload(now);
  }
  for (Viewer& v : viewers_) {
    if (!v.attached || v.dead) continue;
    if (!v.needFull && v.out.size() - v.outPos > kBehindBytes) {
      v.needFull = true;  // stops reading or reads slowly: a frame once it has caught up
      v.staleSinceNs = nowNs;
    }
    if (v.needFull) {
      Pump(v, nowNs);
      CatchUp(v, nowNs);
      continue;
    }
    Queue(v, type, cells);
    Pump(v, nowNs);
  }
  Sweep();
  return true;
}

void ConsoleServer::Bell() {
  uint64_t now = NowNs();
  for (Viewer& v : viewers_) {
    if (!v.attached || v.dead || v.needFull) continue;
    Queue(v, wire::kBell, "");
    Pump(v, now);
  }
  Sweep();
}

bool ConsoleServer::ShellViewer() const {
  for (const Viewer& v : viewers_)
    if (v.fd == lastKeyFd_ && v.attached && !v.dead) return true;
  return false;
}

int ConsoleServer::RunShell(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, int signalFd) {
  Viewer* v = nullptr;
  for (Viewer& o : viewers_)
    if (o.fd == lastKeyFd_ && o.attached && !o.dead) v = &o;
  if (!v) return -1;
  uint64_t start = NowNs();
  lastTick_ = ~0ull;
  Publish(start);  // the screen as it is when the shell starts
  if (v->dead) return -1;
  std::string p;
  wire::PutStr16(p, program);
  wire::PutStr16(p, dir);
  for (const std::string& a : args) {
    if (p.size() + 2 + a.size() > wire::kMaxDoorPayload) break;
    wire::PutStr16(p, a);
  }
  if (v->needFull) {
    Pump(*v, start);
    CatchUp(*v, start);
  }
  Queue(*v, wire::kShell, p);
  int fd = v->fd;
  // This one wait is the sysop's own choice: the door waits for the shell.
  for (;;) {
    Pump(*v, NowNs());
    if (v->dead) break;
    bool sending = v->outPos < v->out.size();
    if (sending && NowNs() - start > kShellSendNs) {
      Drop(*v);
      break;
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0}, {signalFd, POLLIN, 0}};
    int r = poll(fds, signalFd >= 0 ? 2 : 1, sending ? 100 : -1);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && signalFd >= 0 && (fds[1].revents & POLLIN)) break;  // a stop signal
    if (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    uint8_t buf[512];
    ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      Drop(*v);
      break;
    }
    if (got < 0) continue;
    v->in.Feed(buf, static_cast<size_t>(got));
    wire::Message m;
    for (;;) {
      wire::Reader::Result res = v->in.Next(m);
      if (res == wire::Reader::kNone) break;
      if (res == wire::Reader::kBad) {
        Drop(*v);
        break;
      }
      if (m.type == wire::kShellDone) {
        wire::Fields f(m.payload);
        int status = static_cast<int32_t>(f.U32());
        Sweep();
        return f.Ok() && f.AtEnd() ? status : -1;
      }
      // Keys typed meanwhile belong to nobody: the door does not read keys
      // while a command runs.
      if (m.type != wire::kKeys) {
        Drop(*v);
        break;
      }
    }
    if (v->dead) break;
  }
  Sweep();
  return -1;
}

}  // namespace moxi
