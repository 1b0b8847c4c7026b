// ascsetup: the sysop's editor for the level table ascendo.cfg.
#include "common/infoargs.h"
#include "moxi/session/door.h"
#include "setup/screens.h"

namespace {

const char kUsage[] =
    "usage: ascsetup [--help | --version]\n"
    "The sysop's editor for ascendo's level table ascendo.cfg, kept beside the program\n"
    "(created with no rules when missing). It runs on the local console only and\n"
    "touches no BBS file; any other command line is ignored. Exit code 0, or 1\n"
    "without a usable terminal.\n"
    "See ascsetup(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (moxi::AnswerInfoArgument(argc, argv, "ascsetup", {kUsage})) return 0;
  moxi::InitKit();
  moxi::RunSetup();
}
