// External commands: star codes expanded, the session handed over through
// EXITINFO.BBS, the program run and the door's state taken back.
#pragma once

#include <string>
#include <vector>

namespace moxi {

// Runs a command in place of the normal program start when the command line
// holds *M (a memory-swapping runner); nothing in the kit sets it.
extern void (*ShellSwapHook)(const std::string& program, const std::string& params);

// A command line after star-code expansion. `origin` has one mark per
// character of `text`: kTyped, or the kind of value it came from.
struct CommandLine {
  static constexpr char kTyped = ' ';
  static constexpr char kCaller = 'c';  // the caller's name (*F, *L)
  static constexpr char kShell = 's';   // the command interpreter (*C)
  static constexpr char kValue = 'v';   // a number of the session
  std::string text, origin;
  bool keepPort = false;   // *H
  bool swap = false;       // *M
  bool clearChat = false;  // *#
};

CommandLine ExpandCommand(const std::string& line);
// The program (first word) and the parameter text after its one space.
void SplitCommand(const CommandLine& cmd, std::string& program, std::string& params);
// The host program and its argv (argv[0] the program). A caller's value is
// always one whole argument and never names the program or a shell's script;
// false (with `why`) when the line cannot be run that way.
bool HostCommand(const CommandLine& cmd, std::string& program, std::vector<std::string>& argv, std::string& why);

// Runs the command line with the caller still on line; the minutes in it are
// not counted.
void RunCommand(const std::string& line);

// The sysop's DOS shell: the command interpreter, swapped out when CONFIG.RA
// asks for it.
void DosShell();

}  // namespace moxi
