// The attached viewer: the door's cells drawn by the kit's own presenter, the
// sysop's keys decoded by the kit's own key decoder and sent as local keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/codec/keydecode.h"
#include "moxi/sysop/presenter.h"
#include "moxi/model/screen.h"
#include "tools/console/console.h"

extern char** environ;

namespace console {

namespace {

namespace wire = moxi::wire;

constexpr int kNoteSeconds = 4;  // the detach hint over the top row, on a 25-row terminal

int gStopPipe[2] = {-1, -1};

void OnStop(int) {
  int saved = errno;
  char c = 1;
  ssize_t ignored = write(gStopPipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void Show(const wire::ScreenState& s) {
  moxi::Screen.CopyFrom(s.cells);
  moxi::CursorCol = s.col;
  moxi::CursorRow = s.row;
  moxi::CursorVisible = s.cursorVisible;
}

// Runs the door's shell request in this terminal; its exit status or -1.
int RunShell(std::string prog, std::vector<std::string> args, const std::string& dir) {
  if (prog.empty()) {
    const char* sh = std::getenv("SHELL");
    prog = sh && *sh ? sh : "/bin/sh";
  }
  if (args.empty()) args.push_back(prog);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  moxi::PresenterSuspend();
  struct sigaction ign{}, oldInt{}, oldQuit{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &oldInt);
  sigaction(SIGQUIT, &ign, &oldQuit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGQUIT);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  struct stat st;
  if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // A shell prompts on its standard error: this terminal, whatever ours is.
  if (!isatty(2)) posix_spawn_file_actions_adddup2(&fa, 0, 2);
  // A shell prompts on its standard error: that is this terminal too.
  if (isatty(0) && !isatty(2)) posix_spawn_file_actions_adddup2(&fa, 0, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  int status = -1;
  if (rc == 0) {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  } else {
    std::fprintf(stderr, "moxi-console: cannot run %s: %s\n", prog.c_str(), std::strerror(rc));
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  moxi::PresenterResume();
  return status;
}

class Viewer {
 public:
  Viewer(int fd, wire::Reader& in, const DoorInfo& info) : fd_(fd), in_(in), info_(info), decoder_(true) {}
  int Run();

 private:
  bool FromDoor();  // false once the viewer must end
  bool FromKeyboard();
  bool Handle(const wire::Message& m);
  void SendKeys(const std::string& keys);
  int Leave(const std::string& message, int code);

  int fd_;
  wire::Reader& in_;
  DoorInfo info_;
  moxi::KeyDecoder decoder_;
  uint64_t escDeadline_ = 0;
  wire::ScreenState screen_{};
  bool detach_ = false, ended_ = false, broken_ = false, lost_ = false;
  int exitCode_ = 0;
};

void Viewer::SendKeys(const std::string& keys) {
  std::string out;
  size_t i = 0;
  while (i < keys.size()) {
    std::string chunk;
    while (i < keys.size()) {
      size_t len = keys[i] == 0 && i + 1 < keys.size() ? 2 : 1;
      if (chunk.size() + len > wire::kMaxKeys) break;
      chunk.append(keys, i, len);
      i += len;
    }
    wire::Put(out, wire::kKeys, chunk);
  }
  if (!out.empty() && !SendAll(fd_, out)) lost_ = true;
}

bool Viewer::FromKeyboard() {
  uint8_t buf[512];
  ssize_t n = read(0, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    detach_ = true;  // the terminal went away
    return false;
  }
  std::string keys;
  uint8_t out[moxi::KeyDecoder::kMaxOut];
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == kDetachKey && !decoder_.Pending()) {
      SendKeys(keys);
      detach_ = true;
      return false;
    }
    int k = decoder_.Feed(buf[i], out);
    keys.append(reinterpret_cast<const char*>(out), static_cast<size_t>(k));
  }
  if (decoder_.Pending()) escDeadline_ = NowMs() + moxi::KeyDecoder::kEscTimeoutMs;
  SendKeys(keys);
  return !lost_;
}

bool Viewer::Handle(const wire::Message& m) {
  switch (m.type) {
    case wire::kFrame:
    case wire::kCells:
      if (!wire::Apply(screen_, m.type, m.payload)) return broken_ = true, false;
      Show(screen_);
      return true;
    case wire::kBell:
      moxi::PresenterBell();
      return true;
    case wire::kShell: {
      wire::Fields f(m.payload);
      std::string program = f.Str16(), dir = f.Str16();
      std::vector<std::string> args;
      while (f.Ok() && !f.AtEnd()) args.push_back(f.Str16());
      if (!f.Ok()) return broken_ = true, false;
      moxi::PresenterDraw(false);
      int status = RunShell(program, args, dir);
      std::string p, out;
      wire::PutU32(p, static_cast<uint32_t>(status));
      wire::Put(out, wire::kShellDone, p);
      if (!SendAll(fd_, out)) return lost_ = true, false;
      return true;
    }
    case wire::kEnd: {
      wire::Fields f(m.payload);
      exitCode_ = static_cast<int32_t>(f.U32());
      ended_ = true;
      return false;
    }
    case wire::kInfo:
      return true;
    default:
      return broken_ = true, false;
  }
}

bool Viewer::FromDoor() {
  uint8_t buf[16384];
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    lost_ = true;
    return false;
  }
  in_.Feed(buf, static_cast<size_t>(n));
  wire::Message m;
  for (;;) {
    wire::Reader::Result r = in_.Next(m);
    if (r == wire::Reader::kNone) return true;
    if (r == wire::Reader::kBad) return broken_ = true, false;
    if (!Handle(m)) return false;
  }
}

int Viewer::Leave(const std::string& message, int code) {
  moxi::PresenterSetNote("");
  // The last screen stays; the message goes below it.
  moxi::CursorCol = 0;
  moxi::CursorRow = moxi::kScreenRows - 1;
  moxi::PresenterDraw(false);
  moxi::PresenterStop();
  std::printf("\r\nmoxi-console: %s\r\n", message.c_str());
  std::fflush(stdout);
  close(fd_);
  return code;
}

int Viewer::Run() {
  if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (!moxi::PresenterStart()) {
    std::fprintf(stderr, "moxi-console: this terminal cannot show the door's screen\n");
    return 2;
  }
  std::string node = std::to_string(info_.node);
  moxi::PresenterSetNote(" moxi-console: node " + node + ", " + info_.caller + "   Ctrl-] detaches ");
  uint64_t noteUntil = moxi::PresenterNoteBelow() ? 0 : NowMs() + kNoteSeconds * 1000;
  std::string attach, ver(1, static_cast<char>(wire::kVersion));
  wire::Put(attach, wire::kAttach, ver);
  if (!SendAll(fd_, attach)) return Leave("the connection to node " + node + " was lost.", 1);
  // Messages that came with the door's info.
  bool going = true;
  {
    wire::Message m;
    while (going && in_.Next(m) == wire::Reader::kMessage) going = Handle(m);
  }
  moxi::PresenterDraw(true);
  bool stop = false;
  while (going && !stop) {
    int timeout = -1;
    uint64_t now = NowMs();
    if (decoder_.Pending()) timeout = static_cast<int>(escDeadline_ > now ? escDeadline_ - now : 0);
    if (noteUntil) {
      int left = static_cast<int>(noteUntil > now ? noteUntil - now : 0);
      if (timeout < 0 || left < timeout) timeout = left;
    }
    pollfd fds[3] = {{fd_, POLLIN, 0}, {0, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
    int r = poll(fds, 3, timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && fds[2].revents) stop = true;
    if (r > 0 && fds[0].revents) going = FromDoor();
    if (going && r > 0 && fds[1].revents) going = FromKeyboard();
    now = NowMs();
    if (going && decoder_.Pending() && now >= escDeadline_) {
      uint8_t out[moxi::KeyDecoder::kMaxOut];
      int k = decoder_.Expire(out);
      SendKeys(std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(k)));
      going = !lost_;
    }
    if (noteUntil && now >= noteUntil) {
      noteUntil = 0;
      moxi::PresenterSetNote("");
    }
    moxi::PresenterDraw(moxi::PresenterResized());
  }
  if (ended_)
    return Leave("the door on node " + node + " has ended (exit code " + std::to_string(exitCode_) + ").", 0);
  if (detach_ || stop) return Leave("detached from node " + node + "; the door goes on.", 0);
  if (broken_) return Leave("node " + node + " sent something this viewer does not understand.", 1);
  return Leave("the connection to node " + node + " was lost.", 1);
}

}  // namespace

int Attach(int fd, wire::Reader& in, const DoorInfo& info) {
  Viewer v(fd, in, info);
  return v.Run();
}

}  // namespace console
