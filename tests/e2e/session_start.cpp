// The door's session frame end to end: the real ascendo on a ratool BBS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "support/ascendo_call.h"
#include "support/bbsdir.h"
#include "support/ofdlock.h"
#include "support/proc.h"

namespace moxi::test {
namespace {

constexpr size_t kImage = 2363;

// The local console echo on standard error may show byte 254 as its Unicode glyph.
bool HasMessage(const std::string& out, const std::string& cp437) {
  if (out.find(cp437) != std::string::npos) return true;
  std::string utf8;
  for (char c : cp437) utf8 += c == '\xFE' ? std::string("\xE2\x96\xA0") : std::string(1, c);
  return out.find(utf8) != std::string::npos;
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

struct Door {
  explicit Door(const DemoOptions& o = {}) : bbs(o) { program = bbs.InstallProgram("ascendo"); }
  // These tests look at how a session starts and ends, not at the door's
  // three-second closing pause: it passes twenty times faster (fastPause).
  ProcOptions Options(bool fastPause = true) const {
    ProcOptions o;
    o.path = program;
    o.cwd = bbs.path();
    o.timeoutSec = 60;
    o.ptyConsole = true;  // a local call: the sysop types the caller's keys
    if (fastPause) SpeedUpClock(o, 20);
    return o;
  }
  ProcResult Run() const { return RunProgram(Options()); }
  BbsDir bbs;
  std::string program;
};

// Bytes the door may change besides SecurityLevel: TimeOfCreation and the fields the kit keeps up to date.
bool KitMayChange(size_t i) {
  return (i >= 1307 && i <= 1312) || i == 1293 || i == 1294 || i == 721 || i == 722 || i == 2263 || i == 1156;
}

// A FIFO in place of one of the door's files is a file that cannot be opened:
// the door ends (or goes on) exactly as when the file is missing, and never
// hangs in the open.
TEST(SessionStart, FifoInPlaceOfAFileActsAsAnOpenError) {
  for (const char* name : {"EXITINFO.BBS", "DORINFO1.DEF", "USERON.BBS", "ascendo.cfg", "CONFIG.RA"}) {
    int codes[2];
    for (int fifo = 0; fifo < 2; ++fifo) {
      Door d;
      d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40"});  // highest level: no question
      const std::string path = d.bbs.File(name);
      ASSERT_EQ(unlink(path.c_str()), 0);
      if (fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      }
      ProcOptions o = d.Options();
      o.timeoutSec = 20;
      ProcResult r = RunProgram(o);
      EXPECT_FALSE(r.timedOut) << name;
      codes[fifo] = r.exitCode;
      struct stat st;
      if (fifo) {
        EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
      }
    }
    EXPECT_EQ(codes[1], codes[0]) << name;
  }
}

TEST(SessionStart, NormalEndWritesTheSessionBack) {
  Door d;
  d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40", "TimeOfCreation=xx:xx"});  // highest level: no question
  std::string before = d.bbs.Read("EXITINFO.BBS");
  ProcResult r = d.Run();
  EXPECT_EQ(r.exitCode, 4) << r.err;
  std::string after = d.bbs.Read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), kImage);
  for (size_t i = 0; i < kImage; ++i)
    if (!KitMayChange(i)) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  std::string stamp = after.substr(1307, 6);
  EXPECT_EQ(stamp[0], 5);
  EXPECT_TRUE(isdigit(stamp[1]) && isdigit(stamp[2]) && stamp[3] == ':' && isdigit(stamp[4]) && isdigit(stamp[5]))
      << stamp;
}

TEST(SessionStart, NoBbsHalts) {
  std::string empty = MakeTempDir("moxi-nobbs");
  ProcOptions o;
  o.path = BinPath("ascendo");
  o.cwd = empty;
  ProcResult r = RunProgram(o);
  RemoveTree(empty);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(HasMessage(r.err, " \xFE No BBS system detected, halting !")) << r.err;
}

TEST(SessionStart, NoraInMoxioptHaltsEvenWithABbs) {
  Door d;
  std::string before = d.bbs.Read("EXITINFO.BBS");
  for (const char* name : {"moxiopt", "MOXIOPT"}) {
    ProcOptions o = d.Options();
    o.env[name] = "x nOrA y";
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_TRUE(HasMessage(r.err, " \xFE No BBS system detected, halting !")) << name << ": " << r.err;
  }
  EXPECT_EQ(d.bbs.Read("EXITINFO.BBS"), before);
}

TEST(SessionStart, FoundThroughTheRaVariableFromAnotherDirectory) {
  Door d;
  d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40", "TimeOfCreation=xx:xx"});
  std::string elsewhere = MakeTempDir("moxi-cwd");
  ProcOptions o = d.Options();
  o.cwd = elsewhere;
  o.env["RA"] = d.bbs.path();
  ProcResult r = RunProgram(o);
  RemoveTree(elsewhere);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(d.bbs.Read("EXITINFO.BBS").substr(1308, 5), "xx:xx");
}

TEST(SessionStart, BadConfigFiles) {
  struct Case {
    const char* what;
    std::string config;
    int exitCode;
    const char* message;  // nullptr: none required
  } cases[] = {
      {"empty CONFIG.RA", "", 0, " \xFE Incompatible Remote Access version"},
      {"old CONFIG.RA", std::string("\xFF\x01", 2) + std::string(6329, '\0'), 0, " \xFE Incompatible Remote Access version"},
      // No SystemDir: the drop file is looked for in the current directory, which has it.
      {"two-byte CONFIG.RA", std::string("\x00\x02", 2), 4, nullptr},
  };
  for (const auto& c : cases) {
    Door d;
    d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40"});
    d.bbs.Write("CONFIG.RA", c.config);
    ProcResult r = d.Run();
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    if (c.message) {
      EXPECT_TRUE(HasMessage(r.err, c.message)) << c.what << ": " << r.err;
    }
  }
}

TEST(SessionStart, GarbageFilesNeverCrash) {
  for (unsigned seed = 1; seed <= 1; ++seed) {
    for (const char* file : {"CONFIG.RA", "MODEM.RA", "EXITINFO.BBS", "USERON.BBS", "DORINFO1.DEF"}) {
      Door d;
      d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40"});
      std::string junk = Random(7000, seed);
      if (std::string(file) == "CONFIG.RA") junk[1] = 0x02;  // let it pass the version test
      d.bbs.Write(file, junk);
      ProcResult r = d.Run();
      EXPECT_EQ(r.signal, 0) << file << " seed " << seed;
      EXPECT_FALSE(r.timedOut) << file;
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 4) << file << " seed " << seed << ": " << r.exitCode << " " << r.err;
    }
  }
}

// A drop file of a terabyte (sparse: what the BBS wrote, then zeros) is read
// only as far as such a file can make sense, and the log says so: the door
// reaches its dialog as with the usual file, and a stop signal ends it.
TEST(SessionStart, TerabyteFilesAreReadOnlyAsFarAsTheyMakeSense) {
  struct Case {
    const char* file;
    bool empty;        // zeros only, no line end anywhere
    bool multiLine;    // node messages are read on multi-line systems
    uint16_t level;    // the caller's; 99 has no rule in the demo table
    const char* text;  // where the dialog stands when the signal comes
    const char* log;   // "" where the file is read by place, never whole
    int comPort = 1;   // without a port line the port is 0, COM 65536 to the host
  };
  const Case cases[] = {
      {"USERON.BBS", false, false, 10, "doorgaan", "UserOn.BBS holds more than 256 records"},
      {"ascendo.cfg", false, false, 99, "hoogste level", "Level table holds more than 1000000 rules"},
      {"NODE1.RA", true, true, 10, "doorgaan", "NODE1.RA is longer than 65536 bytes"},
      {"DORINFO1.DEF", true, false, 10, "doorgaan", "DorInfo1.Def has no COM port line", 65536},
      {"LANGUAGE.RA", false, false, 10, "doorgaan", ""},
      {"ENGLISH.RAL", false, false, 10, "doorgaan", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BbsDir bbs(DemoOptions{.remote = true, .multiLine = c.multiLine});
    const std::string program = bbs.InstallProgram("ascendo");
    bbs.Set("EXITINFO.BBS", {"SecurityLevel=" + std::to_string(c.level)});
    if (c.empty) bbs.Write(c.file, "");
    if (::truncate(bbs.File(c.file).c_str(), off_t{1} << 40) != 0)
      GTEST_SKIP() << "the file system refuses a 1 TB file: " << std::strerror(errno);
    ProcOptions o;
    o.path = program;
    o.cwd = bbs.path();
    o.socketCaller = true;
    o.comPort = c.comPort;
    o.timeoutSec = 60;
    Proc p(o);
    if (!p.WaitCaller(c.text, 30)) {
      ADD_FAILURE() << "no \"" << c.text << "\": " << p.err();
      continue;
    }
    p.Signal(SIGTERM);
    ProcResult r = p.Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = bbs.Read("RA.LOG");
    if (*c.log != '\0') {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST(SessionStart, ShortAndMissingModemAndExitInfo) {
  {
    Door d;
    d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40"});
    unlink(d.bbs.File("MODEM.RA").c_str());
    ProcResult r = d.Run();
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(HasMessage(r.err, "\xFE Error opening MODEM.RA")) << r.err;
  }
  {
    Door d;
    d.bbs.Write("MODEM.RA", "");
    d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40"});
    std::string ei = d.bbs.Read("EXITINFO.BBS").substr(0, 1000);
    d.bbs.Write("EXITINFO.BBS", ei);
    ProcResult r = d.Run();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::string after = d.bbs.Read("EXITINFO.BBS");
    ASSERT_EQ(after.size(), kImage);  // extended to the whole image
    EXPECT_EQ(after.substr(0, 721), ei.substr(0, 721));
  }
  {
    Door d;
    d.bbs.Write("EXITINFO.BBS", "");
    ProcResult r = d.Run();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(d.bbs.Read("EXITINFO.BBS").size(), kImage);
  }
}

TEST(SessionStart, ExitInfoMissingOrLockedAtStart) {
  {
    Door d;
    unlink(d.bbs.File("EXITINFO.BBS").c_str());
    ProcResult r = d.Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(HasMessage(r.err, "\xFE Error opening EXITINFO.BBS! (READ)")) << r.err;
    EXPECT_FALSE(d.bbs.Exists("EXITINFO.BBS"));  // nothing loaded, nothing written
  }
  {
    Door d;
    std::string before = d.bbs.Read("EXITINFO.BBS");
    OfdLock other(d.bbs.File("EXITINFO.BBS"), true);  // another node is replacing it
    ASSERT_TRUE(other.held());
    ProcResult r = d.Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(HasMessage(r.err, "\xFE Error opening EXITINFO.BBS! (READ)")) << r.err;
    EXPECT_EQ(d.bbs.Read("EXITINFO.BBS"), before);
  }
}

TEST(SessionStart, DosPathsAndLetterCase) {
  // The BBS lives at C:\RA with lower-case names; the door starts in another directory.
  std::string drive = MakeTempDir("moxi-drive");
  Door d;
  d.bbs.Set("CONFIG.RA", {"SystemDir=C:\\RA"});
  d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40", "TimeOfCreation=xx:xx"});
  mkdir((drive + "/ra").c_str(), 0755);
  for (const char* f : {"CONFIG.RA", "MODEM.RA", "EXITINFO.BBS", "DORINFO1.DEF", "USERON.BBS"}) {
    std::string lower = f;
    for (auto& c : lower) c = static_cast<char>(tolower(c));
    std::string bytes = d.bbs.Read(f);
    int fd = open((drive + "/ra/" + lower).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    unlink(d.bbs.File(f).c_str());
  }
  ProcOptions o = d.Options();
  o.env["RA"] = "C:\\RA";
  o.env["MOXI_DRIVE_C"] = drive;
  ProcResult r = RunProgram(o);
  std::string ei;
  {
    int fd = open((drive + "/ra/exitinfo.bbs").c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    ei.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  RemoveTree(drive);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  ASSERT_EQ(ei.size(), kImage);
  EXPECT_NE(ei.substr(1308, 5), "xx:xx");  // written back to C:\RA\EXITINFO.BBS
}

TEST(SessionStart, MultiLineDropFilesComeFromTheStartDirectory) {
  Door d(DemoOptions{.multiLine = true});
  d.bbs.Set("EXITINFO.BBS", {"SecurityLevel=40", "TimeOfCreation=xx:xx"});
  std::string node = MakeTempDir("moxi-node");
  std::string ei = d.bbs.Read("EXITINFO.BBS");
  {
    int fd = open((node + "/EXITINFO.BBS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(write(fd, ei.data(), ei.size()), static_cast<ssize_t>(ei.size()));
    close(fd);
  }
  d.bbs.Set("EXITINFO.BBS", {"TimeOfCreation=yy:yy"});
  ProcOptions o = d.Options();
  o.cwd = node;
  o.env["RA"] = d.bbs.path();
  ProcResult r = RunProgram(o);
  std::string nodeEi;
  {
    int fd = open((node + "/EXITINFO.BBS").c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    nodeEi.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  RemoveTree(node);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(d.bbs.Read("EXITINFO.BBS").substr(1308, 5), "yy:yy");  // the RA directory's copy is not used
  ASSERT_EQ(nodeEi.size(), kImage);
  EXPECT_NE(nodeEi.substr(1308, 5), "xx:xx");
}

}  // namespace
}  // namespace moxi::test

namespace moxi::test {
namespace {

TEST(SessionStart, DemoInADirectoryTooLongForConfigRa) {
  std::string top = MakeTempDir("moxi-long");
  std::string deep = top + "/" + std::string(64, 'd');
  std::string out, err;
  ASSERT_EQ(Ratool({"demo", deep}, &out, &err), 0) << err;
  // The start directory serves as the system directory.
  std::string door = deep + "/ascendo";
  std::filesystem::copy_file(std::string(MOXI_BIN_DIR) + "/ascendo", door);
  ASSERT_EQ(Ratool({"set", deep + "/EXITINFO.BBS", "SecurityLevel=40", "TimeOfCreation=xx:xx"}), 0);
  ProcOptions o;
  o.path = door;
  o.cwd = deep;
  o.timeoutSec = 60;
  o.ptyConsole = true;
  SpeedUpClock(o, 20);  // the closing pause
  ProcResult r = RunProgram(o);
  std::string shown;
  ASSERT_EQ(Ratool({"get", deep + "/EXITINFO.BBS", "TimeOfCreation"}, &shown), 0);
  RemoveTree(top);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(shown, "xx:xx\n");
}

}  // namespace
}  // namespace moxi::test

namespace moxi::test {
namespace {

TEST(SessionStart, NodeUnknownAtAFailedStartLeavesOtherNodesActivity) {
  Door d(DemoOptions{.multiLine = true});
  d.bbs.Write("UserDoes.1", "Reading messages\r\n");  // node 1's caller, busy elsewhere
  std::string node = MakeTempDir("moxi-node");     // this node's directory has no EXITINFO.BBS
  ProcOptions o = d.Options();
  o.cwd = node;
  o.env["RA"] = d.bbs.path();
  ProcResult r = RunProgram(o);
  RemoveTree(node);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(HasMessage(r.err, "\xFE Error opening EXITINFO.BBS! (READ)")) << r.err;
  EXPECT_EQ(d.bbs.Read("UserDoes.1"), "Reading messages\r\n");
}

}  // namespace
}  // namespace moxi::test

namespace moxi::test {
namespace {

// Where the session cannot go back to the BBS, the door stops before the
// caller hears of any upgrade, says why, and logs it.
TEST(SessionStart, ExitInfoThatCannotBeWrittenStopsTheDoorFirst) {
  Door d(DemoOptions{.remote = true});
  d.bbs.Set("EXITINFO.BBS", {"UploadKb=600"});  // an upgrade is ready for him
  d.bbs.Write("RA.LOG", "");
  // Root writes read-only files: the door runs as an ordinary user on files of its own.
  const int user = geteuid() == 0 ? 65534 : -1;
  if (user >= 0) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.bbs.path()))
      if (e.path() != d.program) {  // a hard link to the build's own program stays as it is
        ASSERT_EQ(lchown(e.path().c_str(), user, user), 0);
      }
  }
  ASSERT_EQ(chown(d.bbs.path().c_str(), user >= 0 ? user : geteuid(), user >= 0 ? user : getegid()), 0);
  ASSERT_EQ(chmod(d.bbs.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(d.bbs.File("EXITINFO.BBS").c_str(), 0444), 0);
  std::string before = d.bbs.Read("EXITINFO.BBS");
  ProcOptions o = d.Options();
  o.ptyConsole = false;
  o.socketCaller = true;
  o.runAsUid = user;
  o.timeoutSec = 30;
  ProcResult r = RunProgram(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Error while opening: " + d.bbs.path() + "/EXITINFO.BBS (Write)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Please check this out and run again."), std::string::npos) << r.err;
  EXPECT_EQ(r.caller.find("Uw level"), std::string::npos) << "nothing was promised";
  EXPECT_EQ(r.caller.find("doorgaan"), std::string::npos);
  EXPECT_EQ(d.bbs.Read("EXITINFO.BBS"), before);
  std::string log = d.bbs.Read("RA.LOG");
  EXPECT_NE(log.find("EXITINFO.BBS cannot be written (" + d.bbs.path() + "/EXITINFO.BBS), door not started."),
            std::string::npos)
      << log;
}

// Nobody can type on a local call without a terminal: the door ends at once
// (the test bounds the wait; the product has no timer for it) and writes back.
TEST(SessionStart, LocalCallWithoutATerminalEndsAtOnce) {
  struct Case {
    const char* what;
    bool pty;
    const char* term;
    const char* headlessLine;  // the one line about the terminal, or ""
  } cases[] = {
      {"no terminal", false, "xterm", ""},
      {"unknown terminal type", true, "bogus-term",
       "ascendo: cannot draw on this terminal (TERM=bogus-term is not a terminal type this system knows); running "
       "without a local screen\n"},
  };
  for (const Case& c : cases) {
    Door d;
    d.bbs.Set("EXITINFO.BBS", {"TimeOfCreation=xx:xx"});
    ProcOptions o = d.Options(false);  // no pause: the door ends at once
    o.ptyConsole = c.pty;
    o.env["TERM"] = c.term;
    o.timeoutSec = 20;
    ProcResult r = RunProgram(o);
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_TRUE(HasMessage(r.err, " \xFE Local call without a terminal to type on, halting !")) << c.what << r.err;
    EXPECT_NE(r.err.find(c.headlessLine), std::string::npos) << c.what << r.err;
    EXPECT_NE(d.bbs.Read("EXITINFO.BBS").substr(1308, 5), "xx:xx") << c.what << ": written back";
  }
}

}  // namespace
}  // namespace moxi::test
