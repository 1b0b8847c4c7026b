#include "moxi/data/log.h"
#include "moxi/data/remoteaccess.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "unit/session/session_fixture.h"

namespace moxi {
namespace {

class LogTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    host.now = DateTime{2023, 12, 21, 4, 14, 5, 9, 0};
  }
  void LogTo(const std::string& name, uint8_t style) {
    TheSettings.LogFileName = dir + "/" + name;
    TheSettings.LogStyle = style;
  }
};

TEST_F(LogTest, BothLayoutsAndNodeTags) {
  struct Case { uint8_t style; uint8_t node; const char* line; } cases[] = {
      {0, 1, "> 21-Dec 14:05:09 RA01 Carrier lost.\r\n"},
      {0, 12, "> 21-Dec 14:05:09 RA12 Carrier lost.\r\n"},
      {0, 123, "> 21-Dec 14:05:09 RA123 Carrier lost.\r\n"},
      {1, 1, "> 14:05:09  Carrier lost.\r\n"},
  };
  for (const auto& c : cases) {
    std::remove(Path("RA.LOG").c_str());
    LogTo("ra.log", c.style);
    TheSession.NodeNumber = c.node;
    WriteLog("Carrier lost.");
    EXPECT_EQ(Get("RA.LOG"), c.line);  // the name is used in upper case
  }
}

TEST_F(LogTest, AppendsAndSubstitutesTheFirstNodeMark) {
  TheSession.NodeNumber = 3;
  LogTo("node*n.*N", 1);
  WriteLog("one");
  WriteLog("two");
  EXPECT_EQ(Get("NODE3.*N"), "> 14:05:09  one\r\n> 14:05:09  two\r\n");
}

TEST_F(LogTest, NodesWritingAtOnceLoseNoLine) {
  LogTo("RA.LOG", 1);
  WriteLog("first");
  constexpr int kNodes = 4, kLines = 300;
  pid_t kids[kNodes];
  for (int n = 0; n < kNodes; ++n) {
    kids[n] = fork();
    ASSERT_GE(kids[n], 0);
    if (kids[n] == 0) {
      for (int i = 0; i < kLines; ++i) WriteLog("node line");
      _exit(0);
    }
  }
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  const std::string log = Get("RA.LOG");
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("> 14:05:09  node line\r\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, size_t(kNodes * kLines));
  EXPECT_EQ(log.size(), std::string("> 14:05:09  first\r\n").size() + lines * std::string("> 14:05:09  node line\r\n").size());
}

// A line that cannot be written never stops the door; without a console it
// goes to standard error. The log keeps whole lines only.
TEST_F(LogTest, ALineNotWrittenIsToldWhereNoConsoleShowsIt) {
  struct Case {
    const char* name;
    const char* log;  // the log's name in the directory
    bool linked;      // the log is a symbolic link to another file
    bool headless;
    std::string echo;  // what reaches standard error (the path stands for the log's)
  } cases[] = {
      {"no such directory, a console", "NO/SUCH/DIR/RA.LOG", false, false, ""},
      {"no such directory, headless", "NO/SUCH/DIR/RA.LOG", false, true,
       "Log @ not written: > 14:05:09  Carrier lost.\r\n"},
      {"the log a link, headless", "RA.LOG", true, true,
       "Log @ not written: > 14:05:09  @ is a symbolic link: not followed.\r\n"
       "Log @ not written: > 14:05:09  Carrier lost.\r\n"},
  };
  BbsFound = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("RA.LOG").c_str());
    host.echo.clear();
    host.headless = c.headless;
    if (c.linked) {
      Put("victim", "victim's own");
      ASSERT_EQ(symlink("victim", Path("RA.LOG").c_str()), 0);
    }
    LogTo(c.log, 1);
    WriteLog("Carrier lost.");
    std::string want = c.echo;
    for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, Path(c.log));
    EXPECT_EQ(host.echo, want);
  }
  EXPECT_EQ(Get("victim"), "victim's own");
}

TEST_F(LogTest, AFullDiskLeavesNoTornLine) {
  LogTo("RA.LOG", 1);
  WriteLog("first");
  host.headless = true;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  // Room for 11 more bytes: the line's start would fit, the rest not.
  struct rlimit lim = {30, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  WriteLog("Carrier lost.");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  WriteLog("next");
  EXPECT_EQ(Get("RA.LOG"), "> 14:05:09  first\r\n> 14:05:09  next\r\n");
  EXPECT_EQ(host.echo, "Log " + Path("RA.LOG") + " not written: > 14:05:09  Carrier lost.\r\n");
}

TEST_F(LogTest, OutsideTextCannotForgeALineNorReachAReadersTerminal) {
  LogTo("RA.LOG", 1);
  WriteLog("Could not run x\r\n> 14:05:09  Caller upgraded to 9999\x1b[2J\x07");
  EXPECT_EQ(Get("RA.LOG"), "> 14:05:09  Could not run x?" "?> 14:05:09  Caller upgraded to 9999?[2J?\r\n");
}

}  // namespace
}  // namespace moxi

namespace moxi {
namespace {

TEST_F(LogTest, DefaultBesideTheProgramIsUsedWholeEvenWhenLong) {
  std::string deep = dir + "/" + std::string(70, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  ProgramDir = deep + "\\";
  TheSettings.LogFileName = ProgramDir + "MOXI.LOG";  // as StartDoor leaves it: cut to 60
  WriteLog("x");
  EXPECT_EQ(Get(std::string(70, 'd') + "/MOXI.LOG"), "> 21-Dec 14:05:09 RA01 x\r\n");
  // A CONFIG.RA that ends before the log name keeps the default too.
  RaFiles().ConfigLoaded = true;
  WriteLog("y");
  EXPECT_EQ(Get(std::string(70, 'd') + "/MOXI.LOG"), "> 21-Dec 14:05:09 RA01 x\r\n> 21-Dec 14:05:09 RA01 y\r\n");
}

}  // namespace
}  // namespace moxi
