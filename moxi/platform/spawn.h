// DOS EXEC on the host: posix_spawn and a wait for the child's end that a
// stop signal or a hang-up of the caller's line cuts short.
#pragma once

#include <string>
#include <vector>

namespace moxi {

// Set around the sysop's own shell: when standard input is a terminal, the
// child gets it in sane line mode (canonical, echo, signals, CR/NL mapping)
// and as its standard error too (a shell prompts there), and the terminal is
// ours again afterwards, in its old mode.
extern bool SpawnShellOnTerminal;

// The grace a command gets to end after the signal passed on to it, before
// it is killed.
inline constexpr int kChildGraceMs = 400;

// Starts `program` (a path, or a bare name looked up on PATH) with `args`
// (argv[0] first), never through a shell, in a process group of its own (in
// the foreground of our terminal, when we hold it), and waits for it. The
// child gets our descriptors except those marked close-on-exec, default
// signal dispositions and an empty signal mask. A stop signal meanwhile is
// passed on to the child's group, a hang-up on one of `lineFds` sends it
// SIGHUP; after kChildGraceMs the group is killed and the wait ends. Answers
// the exit status (128 + the signal number for a child a signal ended), or -1
// with `why` set when it could not be started.
// `apart`: the child gets /dev/null for input and standard error for output,
// and never the terminal's foreground.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::vector<int>& lineFds,
                 std::string& why, bool apart = false);

// True when `name` (no directory in it) is an executable file in a directory
// of PATH: a shell would run it as a command.
bool OnSearchPath(const std::string& name);

}  // namespace moxi
