// ascendo: raises the caller's security level once enough has been uploaded.
#include "common/infoargs.h"
#include "door/dialog.h"
#include "moxi/session/door.h"

namespace {

const char kUsage[] =
    "usage: ascendo [--help | --version]\n"
    "A RemoteAccess 2.x door: raises a caller's security level once the caller has\n"
    "uploaded enough kilobytes, following the level table ascendo.cfg beside the program.\n"
    "The BBS starts it in the node's directory while the caller is on line; any other\n"
    "command line is ignored. Exit code 4 when the caller leaves the dialog, 0 when the\n"
    "kit ends the door (no BBS, drop-file error, line lost, time up, no level table).\n"
    "Environment: RA, moxiopt, MOXI_COM1..MOXI_COM8, MOXI_DRIVE_A..MOXI_DRIVE_Z.\n"
    "See ascendo(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (moxi::AnswerInfoArgument(argc, argv, "ascendo", kUsage)) return 0;
  moxi::InitKit();
  moxi::RunAscendo();
}
