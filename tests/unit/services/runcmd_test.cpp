#include "moxi/services/runcmd.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "moxi/data/log.h"
#include "moxi/data/remoteaccess.h"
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
    RaFiles().ExitInfoPath = root_ + "/start/EXITINFO.BBS";
    Write(RaFiles().ExitInfoPath, std::string(kExitInfoSize, '\0'));
    RaFiles().ExitInfoLoaded = true;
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

// A caller's name reaches the program as arguments of its own, whatever it
// holds; a shell gets it only as positional parameters, quoted where it
// stands, and never a name it could run, read as syntax, or take for a path
// or an option.
TEST_F(RunCommandTest, CallersValuesAreWholeArgumentsNeverCommands) {
  using Args = std::vector<std::string>;
  const struct {
    const char *name, *line;
    Args argv;        // empty: refused
    const char* why;  // the reason when refused
  } cases[] = {
      {"x; rm -rf ~ $(id)", "/bin/echo *F *L", {"/bin/echo", "x;", "rm -rf ~ $(id)"}, ""},
      {"Ann O'Neil", "*C /C echo *L>out", {"/bin/sh", "-c", "echo \"${1}\">out", "moxi", "O'Neil"}, ""},
      {"Ann van Dijk", "*C /C echo \"*L\" '*L' x*F", {"/bin/sh", "-c", "echo \"${1}\" ''\"${2}\"'' x\"${3}\"", "moxi",
                                                      "van Dijk", "van Dijk", "Ann"}, ""},
      {"Ann van Dijk", "*C /C echo \"$(echo \"*L\")\" `echo *F`",
       {"/bin/sh", "-c", "echo \"$(echo \"${1}\")\" `echo \"${2}\"`", "moxi", "van Dijk", "Ann"}, ""},
      {"Ann Smith", "/bin/sh -c echo *F", {"/bin/sh", "-c", "echo \"${1}\"", "moxi", "Ann"}, ""},
      {"Ann Smith", "/bin/shred *F", {"/bin/shred", "Ann"}, ""},  // not a shell
      {"Ann Smith", "*C script.sh *F", {"/bin/sh", "script.sh", "Ann"}, ""},
      {"Ann Smith", "*C", {"/bin/sh"}, ""},
      // What could name the program or the shell's script or switch.
      {"Ann Smith", "*L", {}, "a caller's value cannot name the program"},
      {"Ann Smith", "*C *F", {}, "a caller's value cannot name a script"},
      {"Ann Smith", "/bin/bash *F", {}, "a caller's value cannot name a script"},
      // Words a shell would run, wherever they stand.
      {"touch PWNED", "*C /C if true; then *F *L; fi", {}, "a caller's value names a command"},
      {"Ann exec", "*C /C echo *L", {}, "a caller's value names a command"},
      {"rm x", "/bin/sh -c echo *F", {}, "a caller's value names a command"},
      {"Ann then", "*C /C echo *L", {}, "a caller's value names a command"},
      // Characters a shell acts on when it reads the text again (eval, sh -c).
      {"x;touch PWNED", "*C /C eval echo *F", {}, "a caller's value holds a character the shell acts on"},
      {"a$(id) b", "bash -c echo *F", {}, "a caller's value holds a character the shell acts on"},
      {"a\"b c", "*C /C echo \"*F\"", {}, "a caller's value holds a character the shell acts on"},
      // Paths and options, for a program too.
      {"../../PWNED-path x", "*C /C echo seen >> logs/*F.txt", {}, "a caller's value cannot be a path"},
      {"../../PWNED-path x", "/bin/echo logs/*F.txt", {}, "a caller's value cannot be a path"},
      {"a/b c", "/bin/echo *F", {}, "a caller's value cannot be a path"},
      {". c", "/bin/echo *F", {}, "a caller's value cannot be a path"},
      {"-rf x", "/bin/echo *F", {}, "a caller's value cannot be an option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.line);
    Caller(c.name);
    std::string program, why;
    Args argv;
    const bool ok = HostCommand(ExpandCommand(c.line), program, argv, why);
    EXPECT_EQ(ok, !c.argv.empty());
    if (ok) {
      EXPECT_EQ(argv, c.argv);
      EXPECT_EQ(program, argv[0]);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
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
