#include "moxi/services/runcmd.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "moxi/data/log.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "unit/text/text_fixture.h"

namespace moxi::test {
namespace {

class RunCommandTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    StartDirPlain = root_ + "/start";
    TheSession.UserRecordNo = -3;
    ShellSwapHook = nullptr;
    savedComspec_ = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
    hadComspec_ = std::getenv("COMSPEC") != nullptr;
    setenv("COMSPEC", "/bin/sh", 1);
  }
  void TearDown() override {
    if (hadComspec_) setenv("COMSPEC", savedComspec_.c_str(), 1);
    else unsetenv("COMSPEC");
    ShellSwapHook = nullptr;
    TextTest::TearDown();
  }
  void Caller(const std::string& name) {
    TheSession.UserName = name;
  }
  // A started door whose session is in EXITINFO.BBS on disk.
  void StartWithExitInfo() {
    StartDoorOnFakePort();
    TheSession.LineSpeed = 19200;
    TheSession.UserName = "John Smith";
    ExitInfoPath = root_ + "/start/EXITINFO.BBS";
    Write(ExitInfoPath, std::string(kExitInfoSize, '\0'));
    ExitInfoLoaded = true;
    TheSession.PortNumber = 1;
  }
  std::string savedComspec_;
  bool hadComspec_ = false;
};

TEST_F(RunCommandTest, StarCodesExpand) {
  Caller("John Smith");
  TheSession.NodeNumber = 2;
  TheSession.PortNumber = 1;
  TheSession.LineSpeed = 19200;
  TheSession.TimeLeft = 30;
  struct Case {
    std::string line, text;
    bool keepPort = false, swap = false, clearChat = false;
  };
  const Case cases[] = {
      {"door.exe *F *L *N *B *T", "door.exe John Smith 2 19200 30"},
      {"d *f *l *n *b *t", "d John Smith 2 19200 30"},
      {"d *X *x stay, so does a last star *", "d *X *x stay, so does a last star *"},
      {"d *A*D*!*0*1.", "d ."},
      {"d *G *P *R", "d 0 1 -3"},
      {"d *H*h", "d ", true},
      {"d *M", "d ", false, true},
      {"d *#", "d ", false, false, true},
      {"*C /c x", "/bin/sh /c x"},
      {"d **F", "d *John"},  // the first star is no code; the second one is
      {"d *F*", "d John*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLine cmd = ExpandCommand(c.line);
    EXPECT_EQ(cmd.text, c.text);
    EXPECT_EQ(cmd.origin.size(), cmd.text.size());
    EXPECT_EQ(cmd.keepPort, c.keepPort);
    EXPECT_EQ(cmd.swap, c.swap);
    EXPECT_EQ(cmd.clearChat, c.clearChat);
  }
  Caller("Madonna");  // no blank: the whole name is first and last name
  EXPECT_EQ(ExpandCommand("d *F *L").text, "d Madonna Madonna");
  Caller(std::string(36, 'n'));  // values are cut to 40 characters
  setenv("COMSPEC", ("/" + std::string(50, 'c')).c_str(), 1);
  EXPECT_EQ(ExpandCommand("*C").text, "/" + std::string(39, 'c'));
  // Values never make the line longer than 255 characters.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "*F";
  EXPECT_EQ(ExpandCommand(many).text.size(), 255u);
}

TEST_F(RunCommandTest, SplitIntoProgramAndParameters) {
  const struct {
    const char *line, *program, *params;
  } cases[] = {
      {"   prog a b", "prog", "a b"},
      {"prog  two spaces", "prog", " two spaces"},
      {"prog", "prog", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string program, params;
    SplitCommand(ExpandCommand(c.line), program, params);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(params, c.params) << c.line;
  }
}

// A caller's name reaches the program as arguments of its own, whatever it holds.
TEST_F(RunCommandTest, CallersValuesAreWholeArgumentsNeverCommands) {
  Caller("x; rm -rf ~ $(id)");
  std::string program, why;
  std::vector<std::string> argv;
  ASSERT_TRUE(HostCommand(ExpandCommand("/bin/echo *F *L"), program, argv, why));
  EXPECT_EQ(program, "/bin/echo");
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/echo", "x;", "rm -rf ~ $(id)"}));
  // Through the shell the typed text is the script and the name a parameter.
  ASSERT_TRUE(HostCommand(ExpandCommand("*C /C echo *L>out"), program, argv, why));
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh", "-c", "echo \"$1\">out", "moxi", "rm -rf ~ $(id)"}));
  // A caller's value can neither name the program nor the shell's script.
  EXPECT_FALSE(HostCommand(ExpandCommand("*L"), program, argv, why));
  EXPECT_FALSE(HostCommand(ExpandCommand("*C *F"), program, argv, why));
  Caller("/bin/sh");
  EXPECT_FALSE(HostCommand(ExpandCommand("*F*L"), program, argv, why));
  // Nor the interpreter's switch, nor a command of its script.
  Caller("/C x");
  EXPECT_FALSE(HostCommand(ExpandCommand("*C *F echo hi"), program, argv, why));
  Caller("rm -rf");
  for (const char* line : {"*C /C *F *L", "*C /C  *F", "*C /C echo; *F", "*C /C true && *F", "*C /C (*F)",
                           "*C /C x | *F", "*C /C echo `*F`"}) {
    EXPECT_FALSE(HostCommand(ExpandCommand(line), program, argv, why)) << line;
    EXPECT_EQ(why, "a caller's value cannot name a command") << line;
  }
  // A shell named outright is the shell all the same.
  for (const char* line : {"/bin/sh -c *F", "bash -c *F", "/usr/bin/dash -c true;*F", "COMMAND.COM /C *F"}) {
    EXPECT_FALSE(HostCommand(ExpandCommand(line), program, argv, why)) << line;
    EXPECT_EQ(why, "a caller's value cannot name a command") << line;
  }
  EXPECT_FALSE(HostCommand(ExpandCommand("/bin/bash *F"), program, argv, why));
  EXPECT_EQ(why, "a caller's value cannot name a script");
  ASSERT_TRUE(HostCommand(ExpandCommand("/bin/sh -c echo *F"), program, argv, why));
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh", "-c", "echo \"$1\"", "moxi", "rm"}));
  ASSERT_TRUE(HostCommand(ExpandCommand("/bin/shred *F"), program, argv, why));  // not a shell
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/shred", "rm"}));
  ASSERT_TRUE(HostCommand(ExpandCommand("*C /C echo *F; echo x*L"), program, argv, why));
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh", "-c", "echo \"$1\"; echo x\"$2\"", "moxi", "rm", "-rf"}));
  Caller("/bin/sh");
  // The shell alone, and the shell with a script the sysop named.
  ASSERT_TRUE(HostCommand(ExpandCommand("*C"), program, argv, why));
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh"}));
  ASSERT_TRUE(HostCommand(ExpandCommand("*C script.sh *F"), program, argv, why));
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/sh", "script.sh", "/bin/sh"}));
}

TEST_F(RunCommandTest, ProgramNamesAreDosPaths) {
  ASSERT_TRUE(MakeDir(root_ + "/doors"));
  Write(root_ + "/doors/Game.Exe", "");
  setenv("MOXI_DRIVE_Q", root_.c_str(), 1);
  std::string program, why;
  std::vector<std::string> argv;
  ASSERT_TRUE(HostCommand(ExpandCommand("Q:\\DOORS\\GAME.EXE /N:*N"), program, argv, why));
  EXPECT_EQ(program, root_ + "/doors/Game.Exe");
  EXPECT_EQ(argv, (std::vector<std::string>{program, "/N:1"}));
  Write(root_ + "/start/here.sh", "");
  ASSERT_TRUE(HostCommand(ExpandCommand("HERE.SH"), program, argv, why));
  EXPECT_EQ(program, "./here.sh");  // in the start directory, not on PATH
  ASSERT_TRUE(HostCommand(ExpandCommand("true"), program, argv, why));
  EXPECT_EQ(program, "true");  // looked up on PATH
  unsetenv("MOXI_DRIVE_Q");
}

TEST_F(RunCommandTest, SessionHandedOverAndTakenBack) {
  StartWithExitInfo();
  TheSession.TimeLeft = 50;
  TheSession.WantsChat = true;
  ASSERT_TRUE(MakeDir(root_ + "/elsewhere"));
  ASSERT_TRUE(ChangeDir(root_ + "/elsewhere"));
  const uint32_t before = host.openCount;
  host.onRun = [&](FakeHost& h, const FakeHost::Run& run) {
    // The child sees the session as it stands and lowers the time left.
    std::vector<uint8_t> img;
    EXPECT_TRUE(ReadWholeFile(root_ + "/start/EXITINFO.BBS", img));
    EXPECT_EQ(GetU16(img.data(), ei::TimeLeft), 50);
    SetU16(img.data(), ei::TimeLeft, 20);
    EXPECT_TRUE(WriteWholeFile(root_ + "/start/EXITINFO.BBS", img.data(), img.size()));
    EXPECT_TRUE(ClockFrozen);
    EXPECT_EQ(run.dir, root_ + "/start");
    h.AdvanceTicks(5 * kTicksPerMinute);  // five minutes in the child
    return 0;
  };
  RunCommand("/bin/prog *F *T*#");
  ASSERT_EQ(host.runs.size(), 1u);
  EXPECT_EQ(host.runs[0].args, (std::vector<std::string>{"/bin/prog", "John", "50"}));
  EXPECT_FALSE(host.runs[0].commOpen) << "the line is the child's";
  EXPECT_TRUE(host.commOpen) << "and the door's again afterwards";
  EXPECT_GT(host.openCount, before);
  EXPECT_EQ(TheSession.TimeLeft, 20);
  EXPECT_FALSE(TheSession.WantsChat);
  EXPECT_FALSE(ClockFrozen);
  EXPECT_EQ(CurrentDir(), root_ + "/elsewhere");
  PollKeys();  // the five minutes count neither as used nor as silence
  EXPECT_EQ(TheSession.TimeLeft, 20);
  EXPECT_EQ(IdleTicks, 0);
}

TEST_F(RunCommandTest, KeepPortAndShellSwap) {
  StartWithExitInfo();
  RunCommand("/bin/prog *H");
  ASSERT_EQ(host.runs.size(), 1u);
  EXPECT_TRUE(host.runs[0].commOpen);
  static std::string swapped;
  swapped.clear();
  ShellSwapHook = [](const std::string& program, const std::string& params) { swapped = program + "|" + params; };
  RunCommand("/bin/prog *M one");
  EXPECT_EQ(swapped, "/bin/prog| one");
  EXPECT_EQ(host.runs.size(), 1u);
  ShellSwapHook = nullptr;
  RunCommand("/bin/prog *M");  // without a runner *M is an ordinary start
  EXPECT_EQ(host.runs.size(), 2u);
}

TEST_F(RunCommandTest, ProgramThatCannotStartIsLoggedAndTheDoorGoesOn) {
  StartWithExitInfo();
  host.onRun = [](FakeHost&, const FakeHost::Run&) { return -1; };
  RunCommand("/no/such/program x");
  EXPECT_FALSE(host.terminated);
  EXPECT_TRUE(host.commOpen);
  EXPECT_NE(Read(root_ + "/ra/moxi.log").find("Could not run /no/such/program"), std::string::npos)
      << Read(root_ + "/ra/moxi.log");
  RunCommand("*L");  // a caller's value as the program: not run, logged
  EXPECT_EQ(host.runs.size(), 1u);
  EXPECT_NE(Read(root_ + "/ra/moxi.log").find("Could not run Smith"), std::string::npos);
}

}  // namespace
}  // namespace moxi::test
