// The example door `oneliners` on a demo BBS with a socket caller: its
// display file, the wall, the yes/no question, line input, the external
// command and a clean end.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ascendo_call.h"
#include "support/bbsdir.h"
#include "support/proc.h"
#include "support/vterm.h"

namespace moxi::test {
namespace {

namespace fs = std::filesystem;

struct Oneliners {
  Oneliners() : bbs(DemoOptions{true, false, {}}) {
    program = bbs.InstallProgram("oneliners");
    for (const char* f : {"ONELINER.ASC", "ONELINER.ANS"})
      fs::copy_file(fs::path(MOXI_SOURCE_DIR) / "examples/oneliners" / f, bbs.File(f));
  }
  ProcOptions Options() const {
    ProcOptions o;
    o.path = program;
    o.cwd = bbs.path();
    o.env["RA"] = bbs.path();
    o.socketCaller = true;
    o.timeoutSec = 60;
    return o;
  }
  BbsDir bbs;
  std::string program;
};

struct Visit {
  const char* name;
  std::string keys;   // after the question
  std::string wall;   // what ONELINER.TXT holds afterwards
  bool logged;        // the external command ran
};

TEST(ExampleOneliners, CallerReadsTheWallAndMayWriteOnIt) {
  // A line someone put in the file with codes: a clear screen three ways.
  const std::string before = "Old Caller: first!\r\nMallory: `S:\x06" "A\x0c wiped\x1b[2J\r\n";
  const Visit visits[] = {
      {"writes a line", "y" "Hello from the test\r",
       before + "Demo Caller: Hello from the test\r\n", true},
      {"says no", "N", before, false},
      {"gives up the line", "Y" "never mind\x1b", before, false},
      {"leaves it empty", "Y" "   \r", before, false},
  };
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.name);
    Oneliners d;
    d.bbs.Write("ONELINER.TXT", before);
    Proc p(d.Options());
    ScreenWatch caller(p, true);
    ASSERT_TRUE(caller.Wait("Write a line on the wall?", -1, 15)) << caller.term().DumpCp437();
    const std::string screen = caller.term().DumpCp437();
    // The display file for an ANSI caller, its codes filled in.
    EXPECT_NE(screen.find("T H E   O N E L I N E R S"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Welcome, Demo Caller. You have 60 minutes left on node 01."), std::string::npos) << screen;
    // The wall, and another caller's codes shown as they were typed.
    EXPECT_NE(screen.find("Old Caller : first!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Mallory : `S:A wiped[2J"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(Y) Yes / (N) No"), std::string::npos) << screen;
    p.SendCaller(v.keys);
    ASSERT_TRUE(caller.Wait("Press (Enter) to continue:", -1, 15)) << caller.term().DumpCp437();
    EXPECT_EQ(caller.term().DumpCp437().find("Thank you, Demo. Your line is on the wall.") != std::string::npos,
              v.logged);
    p.SendCaller("\r");
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(d.bbs.Read("ONELINER.TXT"), v.wall);
    EXPECT_EQ(d.bbs.Read("ONELINER.LOG"), v.logged ? "Demo Caller wrote a line on node 1\n" : "");
    // The exit handler ran: the node's activity file is gone again.
    EXPECT_FALSE(d.bbs.Exists("UserDoes.1"));
  }
}

// A person trying the program gets an answer, not the door's start.
TEST(ExampleOneliners, HelpAndVersionAnswerWithoutABbs) {
  for (const char* ask : {"--help", "--version"}) {
    ProcOptions o;
    o.path = BinPath("oneliners");
    o.args = {ask};
    o.cleanEnv = true;
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, 0) << ask;
    EXPECT_NE(r.out.find(ask[2] == 'h' ? "usage: oneliners" : "moxi door kit "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("No BBS system detected"), std::string::npos) << r.out;
  }
}

TEST(ExampleOneliners, ShowsTheLastTenLinesAndTheSysopsStatusLine) {
  Oneliners d;
  std::string wall;
  for (int i = 1; i <= 12; ++i) wall += "Caller " + std::to_string(i) + ": line " + std::to_string(i) + "\r\n";
  d.bbs.Write("ONELINER.TXT", wall);
  ProcOptions o = d.Options();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  Proc p(o);
  ScreenWatch caller(p, true), local(p, false);
  ASSERT_TRUE(caller.Wait("Write a line on the wall?", -1, 15));
  ASSERT_TRUE(local.Wait("Write a line on the wall?", -1, 15));
  // Status page 1 on the sysop's two bottom rows: the caller and the time left.
  EXPECT_EQ(local.term().RowCp437(23).rfind("Demo Caller", 0), 0u) << local.term().DumpCp437();
  EXPECT_NE(local.term().RowCp437(24).find("Time: 60 mins"), std::string::npos) << local.term().DumpCp437();
  const std::string screen = caller.term().DumpCp437();
  EXPECT_EQ(screen.find("line 2\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Caller 3 : line 3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Caller 12 : line 12"), std::string::npos) << screen;
  p.SendCaller("n\r");
  EXPECT_EQ(p.Wait().exitCode, 0);
}

}  // namespace
}  // namespace moxi::test
