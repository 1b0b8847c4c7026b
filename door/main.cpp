// ascendo: raises the caller's security level once enough has been uploaded.
#include "common/infoargs.h"
#include "door/dialog.h"
#include "moxi/session/door.h"
#include "moxi/session/options.h"

namespace {

// The usage text, the kit's options between its two parts.
const char kUsageHead[] =
    "usage: ascendo [--help | --version | --dropfile PATH [option...]]\n"
    "A RemoteAccess 2.x door: raises a caller's security level once the caller has\n"
    "uploaded enough kilobytes, following the level table ascendo.cfg beside the program.\n"
    "The BBS starts it in the node's directory while the caller is on line; a command\n"
    "line without --dropfile is ignored. On another BBS (Synchronet, Mystic, ...):\n";
const char kUsageTail[] =
    "Exit code 4 when the caller leaves the dialog, 0 when the kit ends the door (no BBS,\n"
    "drop-file error, line lost, time up, no level table), 2 for a bad option.\n"
    "Environment: RA, moxiopt, MOXI_COM1..MOXI_COM8, MOXI_DRIVE_A..MOXI_DRIVE_Z.\n"
    "See ascendo(1) and docs/bbs-setup.md.\n";

}  // namespace

int main(int argc, char** argv) {
  if (moxi::AnswerInfoArgument(argc, argv, "ascendo", {kUsageHead, moxi::kKitOptionsHelp, kUsageTail})) return 0;
  moxi::InitKit(argc, argv);
  moxi::RunAscendo();
}
