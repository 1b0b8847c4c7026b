/*
 * Builds a small demo BBS directory on disk for a door program to start in. CmdDemo turns the
 * options into a Demo, checks every range it enforces before touching the disk, classifies the
 * target directory with Look, then fills zeroed record images in memory and writes them out
 * together. DorInfoText is shared: CmdDorInfo writes just that one text file, while CmdDemo writes
 * it next to the binary images, using the same name, speed, security and time in both. The marker
 * file goes first, and the language files follow once the rest is written.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "tools/ratool/ratool.h"

namespace ratool {

namespace {

using namespace moxi;

// The numbers are long so that Number can fill each of them and the range checks run before
// anything is narrowed to 8 or 16 bits.
struct Demo {
  // Holds the resolved absolute path, not the operand as typed; it stays empty until realpath has
  // succeeded.
  std::string dir;
  std::string name = "Demo Caller";
  bool remote = false, multiLine = false, avatar = false, plain = false, levels = true;
  long node = 1, security = 10, uploadKb = 150, timeLeft = 60, speed = 38400, com = 1;
};

// Leaves v at the caller's default when the option is absent, which counts as success. The empty
// string needs its own test because strtol stops at its end at once and looks finished; "12x"
// fails because end points at the x, and a value too large for long fails through errno.
bool Number(const Parsed& args, const char* opt, long& v, std::string* error) {
  if (!args.Has(opt)) return true;
  std::string s = args.Value(opt);
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno != 0) {
    *error = std::string("--") + opt + " takes a number";
    return false;
  }
  return true;
}

// What `demo` leaves in every directory it makes; only such a directory is made afresh.
constexpr const char* kMarker = ".ratool-demo";

// Missing, Empty and, with --force, Ours may be written to; the other two stop the command.
enum class DirState { Missing, Empty, Ours, Foreign, NotDirectory };

// Anything that cannot be examined counts as Foreign, so doubt leads to a refusal instead of a
// write. The marker is tested before the listing, so a directory holding it is Ours whatever else
// it contains.
DirState Look(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno == ENOENT ? DirState::Missing : DirState::Foreign;
  if (!S_ISDIR(st.st_mode)) return DirState::NotDirectory;
  if (stat((dir + "/" + kMarker).c_str(), &st) == 0) return DirState::Ours;
  DIR* d = opendir(dir.c_str());
  if (!d) return DirState::Foreign;
  bool empty = true;
  // The entries "." and ".." are part of a normal listing and must not make an empty directory
  // look used.
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  return empty ? DirState::Empty : DirState::Foreign;
}

// Splits at the first blank only: "Anna Maria Smith" gives "Anna" and "Maria Smith". Without a
// blank, find returns npos and the whole name is the first name.
std::string FirstName(const std::string& n) { return n.substr(0, n.find(' ')); }
std::string LastName(const std::string& n) {
  size_t sp = n.find(' ');
  return sp == std::string::npos ? "" : n.substr(sp + 1);
}

// The demo's ALT-F2 command: harmless, it only shows its arguments and waits.
const char* const kSysopCommand = "SYSOPCMD.SH";
// The echo line relies on the argument order in SysopKeyCommand(1): node, first name, last name,
// minutes, speed. Change both together.
const char* const kSysopCommandScript =
    "#!/bin/sh\n"
    "# The demo BBS's sysop command (ALT-F2): shows what the door handed it.\n"
    "echo\n"
    "echo \"Sysop command of the demo BBS. The door passed: $*\"\n"
    "echo \"  node $1, caller $2 $3, $4 minutes left, $5 bps\"\n"
    "printf 'Press Enter to go back to the door. '\n"
    "read answer\n";

}  // namespace

std::string DorInfoText(const std::string& com, const std::string& name, long speed, int graphics, long security,
                        long timeLeft) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  line("Moxi Demo BBS");
  line("Demo");
  line("Sysop");
  line(com);
  line(std::to_string(speed) + " BAUD,N,8,1");
  line("0");
  line(FirstName(name));
  line(LastName(name));
  line("Demotown");
  line(std::to_string(graphics));
  line(std::to_string(security));
  line(std::to_string(timeLeft));
  line("-1");
  return t;
}

// Only the name and speed can be changed by options; graphics 1, security 10 and 60 minutes are
// fixed. The second operand is copied unchanged to the port line.
int CmdDorInfo(const Parsed& args) {
  const Args& ops = args.operands;
  if (ops.size() != 2) return Fail("dorinfo takes FILE COMn");
  long speed = 38400;
  std::string error;
  if (!Number(args, "speed", speed, &error)) return Fail(error);
  std::string text = DorInfoText(ops[1], args.Value("name", "Demo Caller"), speed, 1, 10, 60);
  if (!WriteFile(ops[0], std::vector<uint8_t>(text.begin(), text.end()))) return Fail("cannot write " + ops[0]);
  return 0;
}

int CmdDemo(const Parsed& args) {
  Demo d;
  std::string error;
  d.remote = args.Has("remote");
  d.multiLine = args.Has("multiline");
  d.avatar = args.Has("avatar");
  d.plain = args.Has("plain");
  d.levels = !args.Has("no-levels");
  d.name = args.Value("name", d.name);
  // The || chain stops at the first bad option, so error describes that one.
  if (!Number(args, "node", d.node, &error) || !Number(args, "security", d.security, &error) ||
      !Number(args, "uploadkb", d.uploadKb, &error) || !Number(args, "timeleft", d.timeLeft, &error) ||
      !Number(args, "speed", d.speed, &error) || !Number(args, "com", d.com, &error))
    return Fail(error);
  if (args.operands.size() != 1) return Fail("demo takes one directory (and options)");
  const std::string& given = args.operands[0];
  // The limits follow the fields written below: the node goes into one byte, security, time and
  // speed into 16 bits. Speed starts at 1 because 0 is what a local call stores.
  if (d.node < 1 || d.node > 255 || d.security < 0 || d.security > 65535 || d.timeLeft < 0 || d.timeLeft > 65535 ||
      d.speed < 1 || d.speed > 65535 || d.com < 0 || d.com > 9)
    return Fail("a number is out of range (node 1-255, security/timeleft/speed 16 bits, com 0-9)");
  if (d.name.size() > 35) return Fail("--name holds at most 35 characters");
  // A directory holding anything else may be a sysop's BBS: nothing in it is touched.
  switch (Look(given)) {
    case DirState::Missing:
      if (mkdir(given.c_str(), 0777) != 0) return Fail("cannot make directory " + given + ": " + std::strerror(errno));
      break;
    case DirState::Empty:
      break;
    case DirState::Ours:
      if (!args.Has("force"))
        return Fail(given + " holds a demo BBS made earlier; --force makes it afresh (with --no-levels its " +
                    "ascendo.cfg stays)");
      break;
    case DirState::NotDirectory:
      return Fail(given + " is not a directory");
    case DirState::Foreign:
      return Fail(given + " is not empty and was not made by 'ratool demo': nothing changed (name a new or " +
                  "empty directory)");
  }
  char real[PATH_MAX];
  // The absolute path goes into the configuration, so it still holds when a program is started
  // from another directory.
  if (!realpath(given.c_str(), real)) return Fail("cannot make directory " + given);
  d.dir = real;
  // SystemDir is a string of 60 in CONFIG.RA. A longer directory is left out:
  // an empty system directory is the one the door is started in.
  bool fits = d.dir.size() <= 60;
  std::string sysDir = fits ? d.dir : "";
  // Reads d.dir when called, so it must not be used before the line that sets it.
  auto path = [&d](const char* n) { return d.dir + "/" + n; };

  std::vector<uint8_t> config(kConfigSize, 0);
  SetU16(config.data(), cfg::ConfigVersion, 0x0200);
  // Paging is open from 00:00 to 23:59 on all seven days.
  for (int day = 0; day < 7; ++day) {
    SetStr(config.data(), cfg::PagingStartDay(day), "00:00");
    SetStr(config.data(), cfg::PagingEndDay(day), "23:59");
  }
  SetStr(config.data(), cfg::SystemDir, sysDir);
  SetStr(config.data(), cfg::MsgBaseDir, sysDir);
  SetStr(config.data(), cfg::TextFileDir, sysDir);
  // The log beside the BBS files when its name fits, else in the start directory.
  SetStr(config.data(), cfg::LogFileName, d.dir.size() + 7 <= 60 ? d.dir + "/RA.LOG" : "RA.LOG");
  SetU8(config.data(), cfg::StatusForeground, 0);
  SetU8(config.data(), cfg::StatusBackground, 7);
  SetU8(config.data(), cfg::ChatForeground, 15);
  SetU8(config.data(), cfg::ChatBackground, 4);
  SetBool(config.data(), cfg::MultiLine, d.multiLine);
  // The sysop's command keys: ALT-F1 shows the demo screen, ALT-F2 runs a
  // small script that shows the values the door hands it.
  const std::string sysopCmd = d.dir + "/" + kSysopCommand;
  SetStr(config.data(), cfg::SysopKeyCommand(0), "#WELCOME");
  // The argument text takes 15 characters and the test sets aside 16, so the full path is used up
  // to 44 characters. "/SYSOPCMD.SH" takes 12 of them, which leaves 32 for the directory; beyond
  // that the bare script name is stored.
  SetStr(config.data(), cfg::SysopKeyCommand(1),
         (sysopCmd.size() + 16 <= 60 ? sysopCmd : std::string(kSysopCommand)) + " *N *F *L *T *B");

  std::vector<uint8_t> modemImg(kModemSize, 0);
  SetStr(modemImg.data(), modem::ErrorFreeSuffix, "ARQ");

  std::vector<uint8_t> ei(kExitInfoSize, 0);
  uint8_t* e = ei.data();
  // Zero marks a local call here and in DORINFO1.DEF. The cast loses nothing because the range was
  // checked above.
  uint16_t speed = d.remote ? static_cast<uint16_t>(d.speed) : 0;
  SetU16(e, ei::LineSpeed, speed);
  SetS32(e, ei::TotalCalls, 1234);
  SetStr(e, ei::LastCaller, "Previous Caller");
  SetStr(e, ei::UserName, d.name);
  SetStr(e, ei::Location, "Demotown");
  SetStr(e, ei::Handle, "Demo");
  SetStr(e, ei::DataPhone, "555-0100");
  SetStr(e, ei::VoicePhone, "555-0101");
  SetStr(e, ei::LastCallTime, "12:00");
  SetStr(e, ei::LastCallDate, "01-15-24");
  // The plain option also turns the graphics line of DORINFO1.DEF to 0, so both files describe the
  // same caller.
  SetU8(e, ei::Attributes, d.plain ? 0 : 8);
  SetU8(e, ei::Attributes2, d.avatar ? 2 : 0);
  SetU16(e, ei::SecurityLevel, static_cast<uint16_t>(d.security));
  SetS32(e, ei::TimesCalled, 5);
  SetS32(e, ei::Uploads, 3);
  SetS32(e, ei::UploadKb, static_cast<int32_t>(d.uploadKb));
  SetS32(e, ei::DownloadKb, 20);
  SetU16(e, ei::ScreenLength, 24);
  SetU16(e, ei::UserGroup, 1);
  SetStr(e, ei::FirstCallDate, "01-01-24");
  SetStr(e, ei::BirthDate, "06-15-80");
  SetU8(e, ei::LanguageNo, 1);
  SetU8(e, ei::DateFormat, 4);
  // A single character is stored as one raw byte at its offset, not through SetStr.
  e[ei::DefaultProtocol.offset] = 'Z';
  SetU16(e, ei::FileGroup, 1);
  SetU16(e, ei::MsgGroup, 1);
  SetU16(e, ei::TimeLeft, static_cast<uint16_t>(d.timeLeft));
  SetU16(e, ei::DownloadLimit, 500);
  SetStr(e, ei::TimeOfCreation, "12:00");
  SetU8(e, ei::StatusPage, 1);
  SetBool(e, ei::ErrorFreeConnect, d.remote);

  std::vector<uint8_t> useronImg(kUserOnSize, 0);
  SetStr(useronImg.data(), useron::Name, d.name);
  SetStr(useronImg.data(), useron::Handle, "Demo");
  SetU8(useronImg.data(), useron::Line, static_cast<uint8_t>(d.node));
  SetStr(useronImg.data(), useron::City, "Demotown");

  std::vector<uint8_t> limitsImg;
  // Each row is security level, minutes and one download figure. That figure goes into every speed
  // field listed below, so the limit does not depend on the connection.
  const long kLimits[][3] = {{10, 60, 500}, {20, 90, 1000}, {30, 120, 2000}, {40, 180, 5000}};
  for (const auto& l : kLimits) {
    std::vector<uint8_t> rec(kLimitsSize, 0);
    SetU16(rec.data(), limits::Security, static_cast<uint16_t>(l[0]));
    SetU16(rec.data(), limits::Minutes, static_cast<uint16_t>(l[1]));
    for (const Field* f : {&limits::Ls300, &limits::Ls1200, &limits::Ls2400, &limits::Ls4800, &limits::Ls7200,
                           &limits::Ls9600, &limits::Ls12000, &limits::Ls14400, &limits::Ls16800, &limits::Ls19200,
                           &limits::Ls38400, &limits::LsLocal, &limits::Ls21600, &limits::Ls24000, &limits::Ls26400,
                           &limits::Ls28800, &limits::Ls57600, &limits::LsOther, &limits::Ls31200, &limits::Ls33600})
      SetU16(rec.data(), *f, static_cast<uint16_t>(l[2]));
    // Records follow one another with no header, so the file is four times kLimitsSize long.
    limitsImg.insert(limitsImg.end(), rec.begin(), rec.end());
  }

  // Placeholder, then 10 -> 20 -> 30 -> 40; 40 is the highest level.
  std::vector<uint8_t> table(12, 0);
  const int32_t kRules[][3] = {{10, 20, 100}, {20, 30, 500}, {30, 40, 2000}};
  for (const auto& r : kRules) {
    uint8_t rec[12];
    for (int i = 0; i < 3; ++i) StoreS32(rec + 4 * i, r[i]);
    table.insert(table.end(), rec, rec + 12);
  }

  // A local call is written as COM0, whatever --com says.
  std::string com = "COM" + std::to_string(d.remote ? d.com : 0);
  std::string dor = DorInfoText(com, d.name, speed, d.plain ? 0 : 1, d.security, d.timeLeft);

  // Holds borrowed pointers; the vectors must stay alive and unchanged until the loop below has
  // written them.
  struct Out {
    const char* name;
    const std::vector<uint8_t>* bytes;
  };
  std::vector<uint8_t> dorBytes(dor.begin(), dor.end());
  const Out outs[] = {{"CONFIG.RA", &config},    {"MODEM.RA", &modemImg},   {"EXITINFO.BBS", &ei},
                      {"DORINFO1.DEF", &dorBytes}, {"USERON.BBS", &useronImg}, {"LIMITS.RA", &limitsImg}};
  const std::vector<uint8_t> marker = {'r', 'a', 't', 'o', 'o', 'l', ' ', 'd', 'e', 'm', 'o', '\n'};
  // Written before the other files so that a run that fails halfway leaves a directory Look
  // reports as Ours, which --force can make afresh. Written last, the leftovers would count as
  // Foreign.
  if (!WriteFile(path(kMarker), marker)) return Fail(std::string("cannot write ") + path(kMarker));
  for (const auto& o : outs)
    if (!WriteFile(path(o.name), *o.bytes)) return Fail(std::string("cannot write ") + path(o.name));
  if (d.levels && !WriteFile(path("ascendo.cfg"), table)) return Fail("cannot write " + path("ascendo.cfg"));
  const std::string script = kSysopCommandScript;
  // WriteFile does not set execute permission, so chmod has to follow it, and it runs only if the
  // write succeeded.
  if (!WriteFile(sysopCmd, std::vector<uint8_t>(script.begin(), script.end())) || chmod(sysopCmd.c_str(), 0755) != 0)
    return Fail("cannot write " + sysopCmd);
  if (std::string err; !WriteDemoLanguage(d.dir, &err)) return Fail(err);
  std::printf("demo BBS in %s (%s call, %s, security %ld, %ld KB uploaded)\n", d.dir.c_str(),
              d.remote ? "remote" : "local", d.name.c_str(), d.security, d.uploadKb);
  if (!fits)
    std::printf("the directory name is too long for CONFIG.RA: start the door in %s (RA=%s does not find it)\n",
                d.dir.c_str(), d.dir.c_str());
  // The programs read ascendo.cfg beside their own program file, not in the BBS.
  if (d.levels)
    std::printf("install ascendo and ascsetup beside its ascendo.cfg, then: cd %s && ./ascendo\n", d.dir.c_str());
  return 0;
}

}  // namespace ratool
