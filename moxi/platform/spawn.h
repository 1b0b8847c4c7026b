// DOS EXEC on the host: posix_spawn and a wait for the child's end.
#pragma once

#include <string>
#include <vector>

namespace moxi {

// Starts `program` (a path, or a bare name looked up on PATH) with `args`
// (argv[0] first), never through a shell, and waits for it. The child gets
// our descriptors except those marked close-on-exec, default signal
// dispositions and an empty signal mask. Answers the exit status (128 + the
// signal number for a child a signal ended), or -1 with `why` set when it
// could not be started.
// Set around the sysop's own shell: when standard input is a terminal, the
// child gets it in sane line mode (canonical, echo, signals, CR/NL mapping)
// and as its standard error too (a shell prompts there), and the terminal is
// ours again afterwards, in its old mode and foreground process group.
extern bool SpawnShellOnTerminal;

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, std::string& why);

}  // namespace moxi
