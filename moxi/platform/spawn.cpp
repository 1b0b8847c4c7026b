#include "moxi/platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "moxi/platform/exit.h"

extern char** environ;

namespace moxi {

bool SpawnShellOnTerminal = false;

namespace {

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// Makes the terminal's foreground process group ours again, SIGTTOU held
// off for the call (we may be in the background when it is made).
void TakeTerminal() {
  if (tcgetpgrp(0) == getpgrp()) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(0, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The terminal on standard input for the child: when we hold its foreground,
// the child's process group gets it (a command reading it would be stopped
// otherwise) and it is ours again afterwards; for the sysop's shell in the
// state a shell expects, the old state kept to be put back.
struct TerminalForChild {
  bool foreground = false;
  bool shellMode = false;
  termios saved{};

  TerminalForChild() {
    if (!isatty(0)) return;
    foreground = tcgetpgrp(0) == getpgrp();
    if (!SpawnShellOnTerminal || tcgetattr(0, &saved) != 0) return;
    shellMode = true;
    termios t = saved;
    t.c_iflag |= ICRNL | BRKINT | IXON;
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSADRAIN, &t);
  }
  ~TerminalForChild() {
    if (foreground) TakeTerminal();
    if (shellMode) tcsetattr(0, TCSADRAIN, &saved);
  }
};

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none to give.
int ChildFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// After a stop the rest of the child's process group (what it started) gets
// what is left of the grace to end, then is killed.
void EndGroup(pid_t group, uint64_t killAt) {
  while (kill(-group, 0) == 0 && NowMs() < killAt) {
    timespec t{0, 10 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  kill(-group, SIGKILL);
}

// Waits for the child's end, passing a stop signal or a line's hang-up on to
// its process group and killing that group once the grace is over.
int WaitForChild(pid_t pid, const std::vector<int>& lineFds) {
  const int childFd = ChildFd(pid);
  std::vector<pollfd> fds;
  int status = 0;
  uint64_t killAt = 0;  // 0: no signal passed on yet
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) {
      if (killAt != 0) EndGroup(pid, killAt);
      break;
    }
    int sig = 0;
    if (killAt == 0 && StopRequested()) sig = StopSignal() ? StopSignal() : SIGTERM;
    for (size_t i = 0; killAt == 0 && sig == 0 && i < fds.size(); ++i)
      if (i >= 2 && (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) sig = SIGHUP;
    int timeout = -1;
    if (sig != 0) {
      kill(-pid, sig);
      kill(-pid, SIGCONT);  // a stopped group would not see it
      killAt = NowMs() + kChildGraceMs;
    }
    if (killAt != 0) {
      const uint64_t now = NowMs();
      if (now >= killAt) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      timeout = static_cast<int>(killAt - now);
    }
    // Without a descriptor for the child's end, look again now and then.
    if (childFd < 0 && (timeout < 0 || timeout > 50)) timeout = 50;
    fds.clear();
    fds.push_back({childFd, POLLIN, 0});
    fds.push_back({killAt == 0 ? SignalWakeFd() : -1, POLLIN, 0});
    // Only the hang-up: the line's input is the child's to read.
    for (int fd : lineFds) fds.push_back({killAt == 0 ? fd : -1, POLLRDHUP, 0});
    poll(fds.data(), fds.size(), timeout);
  }
  if (childFd >= 0) close(childFd);
  return status;
}

}  // namespace

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::vector<int>& lineFds,
                 std::string& why, bool apart) {
  if (program.empty()) {
    why = "no program name";
    return -1;
  }
  if (StopRequested()) {
    why = "the door is ending";
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The door ignores the break keys and SIGPIPE; a child (a shell above all)
  // must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
    sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // A group of its own: a stop reaches the command and all it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const TerminalForChild terminal;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (apart) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  } else {
    if (terminal.shellMode && !isatty(2)) posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (terminal.foreground) posix_spawn_file_actions_addtcsetpgrp_np(&actions, 0);
  }

  pid_t pid = -1;
  const bool bare = program.find('/') == std::string::npos;
  const int rc = bare ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    why = std::strerror(rc);
    return -1;
  }
  const int status = WaitForChild(pid, lineFds);
  // glibc reports an exec failure in the child as exit status 127.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

bool OnSearchPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  for (;;) {
    const size_t end = dirs.find(':', at);
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st{};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

}  // namespace moxi
