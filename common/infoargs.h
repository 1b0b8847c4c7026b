// --help and --version for the programs a BBS starts. They answer only when
// that is the single argument, so any command line a BBS already passes (the
// programs read no arguments) still starts the program as before.
#pragma once

namespace moxi {

// Prints usage (for --help) or the version line (for --version) to standard
// output and returns true; false for every other command line.
bool AnswerInfoArgument(int argc, char** argv, const char* program, const char* usage);

}  // namespace moxi
