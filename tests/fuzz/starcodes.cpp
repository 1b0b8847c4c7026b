// Star-code expansion of external command lines and the host command made
// from them. A caller's value is always one whole argument or refused: the same line
// for another caller whose name has the same shape (every character but the
// blanks replaced) must give the same program, the same number of arguments
// and the same shell script, each argument differing only where the name
// went in.
//
// Input: a flags byte (1 ANSI), 16-bit little-endian TimeLeft, LineSpeed and
// UserRecordNo, a node and a port byte, a length byte and that many bytes of
// the caller's name (at most 35), a length byte and that many bytes of
// COMSPEC (at most 80, none when 0), then the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/services/runcmd.h"

using namespace moxi;

namespace {

// A scratch directory to run in, with a program file in it (found as a file
// rather than on PATH).
void Scratch() {
  static bool made = [] {
    char tmpl[] = "/tmp/moxi-fuzz-star-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    if (chdir(tmpl) != 0) abort();
    if (FILE* f = fopen("door.exe", "wb")) fclose(f);
    static std::string gone = tmpl;
    atexit([] { std::system(("rm -rf '" + gone + "'").c_str()); });
    return true;
  }();
  (void)made;
}

// One command line as the kit builds it for a stored name.
struct Built {
  bool ok;
  std::string program, why;
  std::vector<std::string> argv;
  CommandLine cmd;
};

Built Make(const std::string& line, const std::string& name) {
  TheSession.UserName = name;
  Built h;
  h.cmd = ExpandCommand(line);
  h.ok = HostCommand(h.cmd, h.program, h.argv, h.why);
  return h;
}

void Check(const Built& h) {
  if (h.cmd.text.size() > 255 || h.cmd.origin.size() != h.cmd.text.size()) abort();
  std::string program, params;
  SplitCommand(h.cmd, program, params);
  if (program.size() + params.size() > h.cmd.text.size()) abort();
  if (!h.ok) return;
  if (h.argv.empty() || h.argv[0] != h.program || h.program.empty()) abort();
}

// a and b alike apart from the characters of the name.
bool SameShape(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && b[i] != 'n') return false;
  return true;
}

// The program word (up to the first typed blank) is the value of *C alone.
bool ShellProgram(const CommandLine& cmd) {
  size_t from = cmd.text.find_first_not_of(' ');
  if (from == std::string::npos) return false;
  size_t to = from;
  while (to < cmd.text.size() && !(cmd.text[to] == ' ' && cmd.origin[to] == CommandLine::kTyped)) ++to;
  return cmd.origin.find_first_not_of(CommandLine::kShell, from) >= to;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  Scratch();
  std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSession.AnsiMode = (data[0] & 1) != 0;
  TheSession.TimeLeft = static_cast<uint16_t>(data[1] | data[2] << 8);
  TheSession.LineSpeed = static_cast<uint16_t>(data[3] | data[4] << 8);
  TheSession.UserRecordNo = static_cast<int16_t>(data[5] | data[6] << 8);
  TheSession.NodeNumber = data[7];
  TheSession.PortNumber = data[8];
  size_t at = 9;
  size_t len = data[at++] % 36;
  if (len > size - at) len = size - at;
  const std::string name(reinterpret_cast<const char*>(data + at), len);
  at += len;
  std::string comspec;
  if (at < size) {
    size_t clen = data[at++] % 81;
    if (clen > size - at) clen = size - at;
    comspec.assign(reinterpret_cast<const char*>(data + at), clen);
    at += clen;
  }
  if (comspec.empty() || comspec.find('\0') != std::string::npos) unsetenv("COMSPEC");
  else setenv("COMSPEC", comspec.c_str(), 1);
  const std::string line(reinterpret_cast<const char*>(data + at), size - at);

  // The name as stored (a length byte: no more than the field holds).
  TheSession.UserName = name;
  const std::string stored = TheSession.UserName;
  std::string other = stored;
  for (char& c : other)
    if (c != ' ') c = 'n';

  const Built a = Make(line, stored), b = Make(line, other);
  Check(a);
  Check(b);
  if (a.cmd.origin != b.cmd.origin) abort();
  // A name may be refused (it could name a command, be a path, ...); one of
  // plain letters in its place never is where the name was not.
  if (!a.ok) {
    if (a.why.empty()) abort();
    return 0;
  }
  if (!b.ok || a.program != b.program || a.argv.size() != b.argv.size()) abort();
  for (size_t i = 0; i < a.argv.size(); ++i)
    if (!SameShape(a.argv[i], b.argv[i])) abort();
  // The command interpreter (*C) running a script: the script is the typed
  // text alone, the name only ever its positional parameters.
  if (a.ok && ShellProgram(a.cmd) && a.argv.size() >= 4 && a.argv[1] == "-c" && a.argv[2] != b.argv[2]) abort();
  return 0;
}
