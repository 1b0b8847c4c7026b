// ratool: makes, shows and edits the RemoteAccess files a door uses.
#include <cstdio>
#include <cstring>

#include "moxi/version.h"

#include "tools/ratool/ratool.h"

namespace {

// Usage, the lookup in main, option parsing and --help all read the same row, so they can't drift
// apart. In an option pair true means that a value must follow: {"node", true} takes --node 3 or
// --node=3, while {"force", false} is a bare flag that ParseArgs stores with an empty value.
const ratool::Command kCommands[] = {
    {"demo",
     "DIR [--remote] [--multiline] [--node N] [--name NAME] [--security N] [--uploadkb N] [--timeleft N] "
     "[--speed BPS] [--com N] [--avatar|--plain] [--no-levels] [--force]",
     "make a complete demo BBS in DIR (a new or empty directory; --force makes a demo directory afresh, "
     "--no-levels keeps its ascendo.cfg)",
     {{"remote", false},
      {"multiline", false},
      {"avatar", false},
      {"plain", false},
      {"no-levels", false},
      {"force", false},
      {"node", true},
      {"name", true},
      {"security", true},
      {"uploadkb", true},
      {"timeleft", true},
      {"speed", true},
      {"com", true}},
     ratool::CmdDemo},
    {"new", "FORMAT FILE [--records N]", "write an all-zero image of FORMAT", {{"records", true}}, ratool::CmdNew},
    {"show", "FILE [--format NAME]",
     "list every field (every record of a record file; the lines of DORINFO1.DEF, the rules of ascendo.cfg)",
     {{"format", true}}, ratool::CmdShow},
    {"get", "FILE FIELD [--record N] [--format NAME]", "print one field's value", {{"record", true}, {"format", true}},
     ratool::CmdGet},
    {"set", "FILE [--record N] [--format NAME] FIELD=VALUE ...", "change fields in place",
     {{"record", true}, {"format", true}}, ratool::CmdSet},
    {"levels", "FILE list | add OLD NEW KB | clear",
     "the level table ascendo.cfg (levels 0-65535, kilobytes from 0)", {}, ratool::CmdLevels},
    {"dorinfo", "FILE COMn [--name NAME] [--speed BPS]", "write DORINFO1.DEF", {{"name", true}, {"speed", true}},
     ratool::CmdDorInfo},
    {"formats", "[FORMAT]", "list the known formats, or one format's fields", {}, ratool::CmdFormats},
    {"ral", "make TEXTLIST FILE.RAL | show FILE.RAL", "RemoteAccess .RAL text files (NUMBER COLOUR TEXT lines)", {},
     ratool::CmdRal},
};

void Usage(FILE* to) {
  std::fprintf(to, "usage: ratool COMMAND ...   (ratool COMMAND --help: that command alone)\n");
  for (const auto& c : kCommands) std::fprintf(to, "  ratool %s %s\n      %s\n", c.name, c.usage, c.help);
  std::fprintf(to,
               "Options may stand anywhere and take --opt=value; \"--\" ends them.\n"
               "Strings take \\xNN for any byte (code page 437); numbers take $hex or 0xhex.\n"
               "  ratool --help      this text\n"
               "  ratool --version   the version\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // A missing command is an error, so the text goes to stderr with exit code 2; help that was
    // asked for goes to stdout with 0.
    Usage(stderr);
    return 2;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
    Usage(stdout);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("ratool (moxi) %s\n", MOXI_VERSION);
    return 0;
  }
  for (const auto& c : kCommands) {
    // Only the whole word in the same case matches: "sho" or "Show" runs nothing and ends at the
    // unknown-command message.
    if (std::strcmp(first, c.name) != 0) continue;
    ratool::Parsed parsed;
    std::string error;
    // argv + 2 drops the program name and the command word, so "ratool get F X" hands over {"F",
    // "X"}.
    if (!ratool::ParseArgs(c.name, ratool::Args(argv + 2, argv + argc), c.options, parsed, &error)) {
      std::fprintf(stderr, "ratool: %s\nusage: ratool %s %s\n", error.c_str(), c.name, c.usage);
      return 2;
    }
    // Tested before run, so "ratool new --help" needs no operands and writes nothing. The whole
    // line is parsed first, though: an unknown option beside --help still ends with code 2.
    if (parsed.help) {
      std::printf("usage: ratool %s %s\n  %s\n", c.name, c.usage, c.help);
      return 0;
    }
    // The command's result becomes the exit code. The tryout server runs this program too and
    // takes anything but 0 as a failure.
    return c.run(parsed);
  }
  std::fprintf(stderr, "ratool: unknown command '%s' (ratool --help lists them)\n", first);
  return 2;
}
