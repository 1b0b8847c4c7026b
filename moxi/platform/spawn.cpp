#include "moxi/platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace moxi {

bool SpawnShellOnTerminal = false;

namespace {

// The terminal on standard input in the state a shell expects, the old
// state kept to be put back.
struct TerminalForShell {
  bool active = false;
  termios saved{};

  TerminalForShell() {
    if (!SpawnShellOnTerminal || !isatty(0) || tcgetattr(0, &saved) != 0) return;
    active = true;
    termios t = saved;
    t.c_iflag |= ICRNL | BRKINT | IXON;
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSADRAIN, &t);
  }
  ~TerminalForShell() {
    if (!active) return;
    // A job-control shell may leave its own process group in the foreground:
    // take the terminal back (SIGTTOU held off for the call).
    if (tcgetpgrp(0) != getpgrp()) {
      sigset_t block, old;
      sigemptyset(&block);
      sigaddset(&block, SIGTTOU);
      sigprocmask(SIG_BLOCK, &block, &old);
      tcsetpgrp(0, getpgrp());
      sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    tcsetattr(0, TCSADRAIN, &saved);
  }
};

}  // namespace

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, std::string& why) {
  if (program.empty()) {
    why = "no program name";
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const TerminalForShell terminal;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal.active && !isatty(2)) posix_spawn_file_actions_adddup2(&actions, 0, 2);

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
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      why = std::strerror(errno);
      return -1;
    }
  }
  // glibc reports an exec failure in the child as exit status 127.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace moxi
