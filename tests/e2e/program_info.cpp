// --help and --version of the programs a BBS starts: answered only when that is
// the single argument; every other command line starts the program as before.
#include <gtest/gtest.h>

#include <filesystem>

#include "moxi/version.h"
#include "support/proc.h"

namespace moxi::test {
namespace {

struct InfoCase {
  const char* program;
  const char* arg;
  const char* starts;  // standard output begins with this
};

TEST(ProgramInfo, SingleArgumentAnswersOnStandardOutput) {
  const InfoCase cases[] = {
      {"ascendo", "--help", "usage: ascendo "},
      {"ascsetup", "--help", "usage: ascsetup "},
      {"ascendo", "--version", "ascendo (Ascendo 2000) 1.00, moxi door kit " MOXI_VERSION "\n"},
      {"ascsetup", "--version", "ascsetup (Ascendo 2000) 1.00, moxi door kit " MOXI_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arg);
    ProcOptions o;
    o.path = BinPath(c.program);
    o.args = {c.arg};
    o.cwd = std::filesystem::temp_directory_path();  // no BBS and no level table here
    o.timeoutSec = 10;
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramInfo, OtherCommandLinesStartTheDoor) {
  // A BBS may pass anything; with moxiopt=NORA the door's start is plain to see.
  const std::vector<std::vector<std::string>> lines = {
      {"--help", "1"}, {"--version", "--help"}, {"-h"}, {"--HELP"}, {"/N1", "--version"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0] + " ... (" + std::to_string(args.size()) + " arguments)");
    ProcOptions o;
    o.path = BinPath("ascendo");
    o.args = args;
    o.env["moxiopt"] = "NORA";
    o.cwd = std::filesystem::temp_directory_path();
    o.timeoutSec = 10;
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("usage"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("No BBS system detected, halting !"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace moxi::test
