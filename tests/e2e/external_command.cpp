// External commands from a real door on a demo BBS with a socket caller:
// the program (tests/e2e/helpers/testchild) gets its arguments, the start
// directory, the session in EXITINFO.BBS and the caller's line; the door
// takes back what it changed and does not count the minutes it ran.
#include <gtest/gtest.h>
#include <signal.h>


#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ascendo_call.h"
#include "support/bbsdir.h"
#include "support/proc.h"
#include "moxi/data/exitinfo.h"

namespace moxi::test {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// What the child wrote to its record: each "key=value" line, in order.
struct Record {
  std::vector<std::string> args;
  std::string cwd, parent, timeLeft, key;
};

Record ReadRecord(const std::string& text) {
  Record r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "arg") r.args.push_back(v);
    else if (k == "cwd") r.cwd = v;
    else if (k == "parent") r.parent = v;
    else if (k == "timeleft") r.timeLeft = v;
    else if (k == "key") r.key = v;
  }
  return r;
}

// The process is gone, or a zombie nobody reaps (the door's shell ended
// before it, and the process it was left to does not wait).
bool EndedNow(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// A SIGKILL the door sent as it ended takes effect a moment later: looked
// at for up to five seconds, far below the command's own sleep.
bool Ended(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (EndedNow(pid)) return true;
    usleep(10 * 1000);
  }
  return false;
}

// The number after "Back: TimeLeft=" in the n-th (0-based) report of the door.
int DoorTimeLeft(const std::string& caller, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = caller.find("Back: TimeLeft=", at);
    if (at == std::string::npos) return -1;
    at += 15;
  }
  return std::stoi(caller.substr(at));
}

class ExternalCommand : public ::testing::Test {
 protected:
  ExternalCommand() : bbs(DemoOptions{true, false, {}}) {
    door = bbs.InstallProgram("testdoor");
    bbs.InstallProgram("testchild");
    fs::create_directory(bbs.File("WORK"));
    fs::create_directory(bbs.File("home"));
    bbs.Set("EXITINFO.BBS", {"TimeLeft=60"});
  }
  ProcOptions Options(const std::vector<std::string>& steps) const {
    ProcOptions o;
    o.path = door;
    o.args = steps;
    o.cwd = bbs.path();
    o.env["RA"] = bbs.path();
    o.env["CHILD_RECORD"] = bbs.File("child.txt");
    o.env["HOME"] = bbs.File("home");  // what a shell would take for ~, had one run
    o.env["COMSPEC"] = "/bin/sh";
    o.socketCaller = true;
    o.timeoutSec = 60;
    return o;
  }
  // The child's prompt answered with "k", then the door's end.
  ProcResult Call(Proc& p, int commands = 1) {
    for (int i = 0; i < commands; ++i) {
      EXPECT_TRUE(p.WaitCaller("Child here, press a key: ", 30)) << p.caller() << p.err();
      p.SendCaller("k");
      EXPECT_TRUE(p.WaitCaller("Child got k", 30)) << p.caller();
    }
    EXPECT_TRUE(p.WaitCaller("Door goes on. Press Enter: ", 30)) << p.caller() << p.err();
    p.SendCaller("\r");
    return p.Wait();
  }
  std::string Canonical(const std::string& dir) const { return fs::canonical(dir).string(); }

  BbsDir bbs;
  std::string door;
};

TEST_F(ExternalCommand, ChildGetsSessionLineAndStartDirectoryAndTheDoorTakesBackItsChanges) {
  bbs.Set("EXITINFO.BBS", {"UserName=Ann Other"});
  ProcOptions o = Options({"cd:WORK", "run:TESTCHILD *F *L *N *T"});
  // Sixty times the clock: the child sleeps three of the door's minutes.
  if (!SpeedUpClock(o, 60)) GTEST_SKIP() << "libfaketime is not installed";
  o.env["CHILD_SLEEP"] = "180";
  Proc p(o);
  ProcResult r = Call(p);
  EXPECT_EQ(r.exitCode, 0) << r.err;

  const Record rec = ReadRecord(bbs.Read("child.txt"));
  ASSERT_FALSE(rec.timeLeft.empty()) << "the child found no EXITINFO.BBS in " << rec.cwd;
  const int seen = std::stoi(rec.timeLeft);
  // The session as it stood: the minutes left then, also as *T.
  EXPECT_GE(seen, 58);
  EXPECT_EQ(rec.args, (std::vector<std::string>{"Ann", "Other", "1", rec.timeLeft}));
  // Started in the start directory, the door's own directory kept for it.
  EXPECT_EQ(rec.cwd, Canonical(bbs.path()));
  EXPECT_EQ(rec.parent, "testdoor");  // started by the door itself, no shell between
  // The caller's key reached the child, not the door, and the child's bytes the caller.
  EXPECT_EQ(rec.key, "k");
  const size_t before = r.caller.find("Before the command");
  const size_t child = r.caller.find("Child here, press a key: ");
  const size_t back = r.caller.find("Back: TimeLeft=");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(child, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(before, child);
  EXPECT_LT(child, back);
  // The child's value is the door's; the three minutes in the child are not
  // counted (one minute boundary of the door's own time may fall after it).
  const int after = DoorTimeLeft(r.caller);
  EXPECT_LE(after, seen - 15) << r.caller;
  EXPECT_GE(after, seen - 16) << r.caller;
  const int written = std::stoi(bbs.Get("EXITINFO.BBS", "TimeLeft"));
  EXPECT_LE(written, after);
  EXPECT_GE(written, after - 1);
  // Back in the door's own directory.
  EXPECT_TRUE(Contains(r.caller, "dir=" + Canonical(bbs.File("WORK")))) << r.caller;
}

// A caller's name reaches the program as whole arguments that no shell reads,
// whether the program is started directly or through the sysop's shell; a
// name that a shell could run, or that could be a path or an option, is
// refused with a line in the log. Nothing the name says is ever done.
TEST_F(ExternalCommand, CallersNameIsNeverRunAndArrivesLiterally) {
  const struct {
    const char *name, *line;
    std::vector<std::string> args;  // empty: the line is refused
    bool direct;                    // no shell between door and program
  } cases[] = {
      {"x; rm -rf ~", "run:TESTCHILD *F *L", {"x;", "rm -rf ~"}, true},
      {"$(id) `id`", "run:testchild -n *L *F", {"-n", "`id`", "$(id)"}, true},
      {"Ann O'Neil-Smith", "run:*C /C ./testchild *F *L", {"Ann", "O'Neil-Smith"}, false},
      {"Ann van der Berg", "run:*C /C ./testchild \"*F *L\" '*L' x*F", {"Ann van der Berg", "van der Berg", "xAnn"}, false},
      {"Ann van der Berg", "run:*C /C ./testchild \"$(echo \"*L\")\"", {"van der Berg"}, false},
      {"touch PWNED", "run:*C /C if true; then *F *L; fi", {}, false},
      {"touch PWNED", "run:*C /C exec *F *L", {}, false},
      {"touch PWNED", "run:*C /C ! *F *L", {}, false},
      {"touch PWNED", "run:*C /C eval *F *L", {}, false},
      {"touch PWNED", "run:*C /C env *F *L", {}, false},
      {"touch PWNED", "run:*C /C xargs *F *L </dev/null", {}, false},
      {"touch PWNED", "run:*C /C ./testchild `exec *F *L`", {}, false},
      {"touch PWNED", "run:*C /C ./testchild $(eval *F *L)", {}, false},
      {"x PWNED;touch", "run:*C /C eval ./testchild *L", {}, false},
      {"$(touch PWNED);touch PWNED", "run:*C /C ./testchild *F *L", {}, false},
      {"a|b&c>PWNED", "run:*C /C ./testchild \"*F\" *L", {}, false},
      {"../PWNED-path x", "run:*C /C echo seen >> logs/*F.txt", {}, false},
      {"../PWNED-path x", "run:TESTCHILD logs/*F.txt", {}, true},
      {"-rf PWNED", "run:TESTCHILD *F", {}, true},
  };
  fs::create_directory(bbs.File("logs"));
  // Out of logs/ into the test's own directory: a fixed place outside it
  // (/tmp) would be shared with every other run on the machine.
  const std::string escaped = bbs.File("PWNED-path.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.line);
    bbs.Write("child.txt", "");
    bbs.Write("RA.LOG", "");
    bbs.Set("EXITINFO.BBS", {std::string("UserName=") + c.name});
    const auto before = SnapshotTree(bbs.File("home"));
    Proc p(Options({c.line}));
    ProcResult r = Call(p, c.args.empty() ? 0 : 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Record rec = ReadRecord(bbs.Read("child.txt"));
    EXPECT_EQ(rec.args, c.args);
    if (c.args.empty()) {
      EXPECT_TRUE(Contains(bbs.Read("RA.LOG"), "Could not run")) << bbs.Read("RA.LOG");
    } else if (c.direct) {
      EXPECT_EQ(rec.parent, "testdoor");
    }
    EXPECT_FALSE(bbs.Exists("PWNED"));
    EXPECT_FALSE(fs::exists(escaped));
    EXPECT_EQ(SnapshotTree(bbs.File("home")), before);
    EXPECT_TRUE(fs::exists(bbs.File("home")));
  }
}

// A stop signal or the caller's hang-up while a command runs ends the
// command (its whole process group, killed when it does not listen) and then
// the door, with exit code 0 and the session written back.
TEST_F(ExternalCommand, StopSignalOrHangUpEndsTheCommandAndTheDoor) {
  const struct {
    const char* what;
    int signal;  // 0: the caller hangs up
    bool deaf;   // the command ignores SIGTERM and SIGHUP
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"hang-up", 0, false},
      {"SIGTERM to a deaf command", SIGTERM, true},
      {"hang-up with a deaf command", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bbs.Write("child.txt", "");
    bbs.Set("EXITINFO.BBS", {"UserName=Ann Other", "TimeLeft=60"});
    ProcOptions o = Options({"run:*C /C ./testchild; echo after"});
    o.env["CHILD_SLEEP"] = "600";
    if (c.deaf) o.env["CHILD_DEAF"] = "1";
    o.timeoutSec = 30;  // far below the command's sleep
    Proc p(o);
    ASSERT_TRUE(p.WaitCaller("Child here, press a key: ", 30)) << p.caller() << p.err();
    p.SendCaller("k");
    ASSERT_TRUE(p.WaitCaller("Child got k", 30)) << p.caller();
    // Known to sleep: its pid is the last thing it records.
    std::string pid;
    for (int i = 0; i < 3000 && pid.empty(); ++i) {
      const std::string text = bbs.Read("child.txt");
      const size_t at = text.find("pid=");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) pid = text.substr(at + 4);
      else p.Pump(0.01);
    }
    ASSERT_FALSE(pid.empty());
    // Emptied: only the door's write-back fills it again.
    bbs.Write("EXITINFO.BBS", "");
    if (c.signal) p.Signal(c.signal);
    else p.CloseCaller();
    const ProcResult r = p.Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(bbs.File("EXITINFO.BBS")), kExitInfoSize);
    EXPECT_EQ(bbs.Get("EXITINFO.BBS", "UserName"), "Ann Other");
    EXPECT_FALSE(Contains(r.caller, "after")) << "the shell was ended with its command";
    EXPECT_TRUE(Ended(std::stoi(pid))) << "the command is still there";
  }
}

TEST_F(ExternalCommand, ProgramThatCannotStartIsLoggedAndTheDoorGoesOn) {
  Proc p(Options({"run:NOSUCH.EXE *F", "run:TESTCHILD"}));
  ProcResult r = Call(p);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(bbs.Read("RA.LOG"), "Could not run NOSUCH.EXE")) << bbs.Read("RA.LOG");
  // Nothing shown for it; the next command runs with the line back.
  EXPECT_EQ(DoorTimeLeft(r.caller, 0), 60) << r.caller;
  EXPECT_EQ(ReadRecord(bbs.Read("child.txt")).key, "k");
  EXPECT_FALSE(Contains(r.caller, "NOSUCH")) << r.caller;
}

// Ctrl-X in a display file runs the command up to the vertical bar, when
// CONFIG.RA allows it.
TEST_F(ExternalCommand, CtrlXInADisplayFileRunsTheCommand) {
  bbs.Write("RUNIT.ASC", "Text before\r\n\x18TESTCHILD *F|Text after\r\n");
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    bbs.Write("child.txt", "");
    bbs.Set("CONFIG.RA", {std::string("ControlXCommands=") + (allowed ? "1" : "0")});
    Proc p(Options({"show:RUNIT"}));
    ProcResult r = allowed ? Call(p) : Call(p, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.caller, "Text before\r\n")) << r.caller;
    EXPECT_TRUE(Contains(r.caller, "Text after\r\n")) << r.caller;
    EXPECT_EQ(Contains(r.caller, "TESTCHILD"), !allowed) << r.caller;
    EXPECT_EQ(ReadRecord(bbs.Read("child.txt")).args, allowed ? std::vector<std::string>{"Demo"}
                                                              : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace moxi::test
