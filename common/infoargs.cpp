#include "common/infoargs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moxi/version.h"

namespace moxi {

bool AnswerInfoArgument(int argc, char** argv, const char* program, std::initializer_list<const char*> usage) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    for (const char* part : usage) std::fputs(part, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (Ascendo 2000) 1.00, moxi door kit %s\n", program, MOXI_VERSION);
  } else {
    return false;
  }
  // A full disk or a closed standard output is an error, not a silent success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    std::exit(1);
  }
  return true;
}

}  // namespace moxi
