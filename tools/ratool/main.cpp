// ratool: makes, shows and edits the RemoteAccess files a door uses.
#include <cstdio>
#include <cstring>

#include "tools/ratool/ratool.h"

namespace {

const ratool::Command kCommands[] = {
    {"demo", "DIR [--remote] [--multiline] [--node N] [--name NAME] [--security N] [--uploadkb N] [--timeleft N] "
             "[--speed BPS] [--com N] [--avatar|--plain] [--no-levels]",
     "make a complete demo BBS in DIR", ratool::CmdDemo},
    {"new", "FORMAT FILE [--records N]", "write an all-zero image of FORMAT", ratool::CmdNew},
    {"show", "FILE [--format NAME]", "list every field (every record of a record file; the lines of DORINFO1.DEF, the rules of ascendo.cfg)", ratool::CmdShow},
    {"get", "FILE FIELD [--record N] [--format NAME]", "print one field's value", ratool::CmdGet},
    {"set", "FILE [--record N] [--format NAME] FIELD=VALUE ...", "change fields in place", ratool::CmdSet},
    {"levels", "FILE list | add OLD NEW KB | clear", "the level table ascendo.cfg", ratool::CmdLevels},
    {"dorinfo", "FILE COMn [--name NAME] [--speed BPS]", "write DORINFO1.DEF", ratool::CmdDorInfo},
    {"formats", "[FORMAT]", "list the known formats, or one format's fields", ratool::CmdFormats},
    {"ral", "make TEXTLIST FILE.RAL | show FILE.RAL", "RemoteAccess .RAL text files (NUMBER COLOUR TEXT lines)", ratool::CmdRal},
};

void Usage() {
  std::fprintf(stderr, "usage: ratool COMMAND ...\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  ratool %s %s\n      %s\n", c.name, c.usage, c.help);
  std::fprintf(stderr, "Strings take \\xNN for any byte (code page 437); numbers take $hex or 0xhex.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(ratool::Args(argv + 2, argv + argc));
  std::fprintf(stderr, "ratool: unknown command '%s'\n", argv[1]);
  Usage();
  return 2;
}
