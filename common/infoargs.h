// --help and --version for the programs a BBS starts. They answer only when
// that is the single argument, so any command line a BBS already passes (the
// programs read no arguments) still starts the program as before.
#pragma once

#include <initializer_list>

namespace moxi {

// Prints usage (for --help: its pieces one after the other, so a text made of
// constant parts is never put together at start-up) or the version line (for
// --version) to standard output and returns true; false for every other
// command line.
bool AnswerInfoArgument(int argc, char** argv, const char* program, std::initializer_list<const char*> usage);

}  // namespace moxi
