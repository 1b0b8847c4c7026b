// The example door `oneliners` on a demo BBS with a socket caller: its
// display file, the wall, the yes/no question, line input, the external
// command and a clean end.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ascendo_call.h"
#include "support/bbsdir.h"
#include "support/dropfixtures.h"
#include "support/proc.h"
#include "support/vterm.h"

namespace moxi::test {
namespace {

namespace fs = std::filesystem;

struct Oneliners {
  explicit Oneliners(bool multiLine = false) : bbs(DemoOptions{true, multiLine, {}}) {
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
    EXPECT_NE(screen.find("Mallory : `S:?A? wiped?[2J"), std::string::npos) << screen;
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

// Started with a drop file, the caller on a pty: the display file's More
// prompt follows the caller's window when it is resized.
TEST(ExampleOneliners, DropFileCallerOnAPtyPagesByTheWindowAsItIsNow) {
  Oneliners d;
  std::string page;
  for (int i = 10; i < 40; ++i) page += "Row " + std::to_string(i) + "\r\n";
  for (const char* f : {"ONELINER.ASC", "ONELINER.ANS"}) d.bbs.Write(f, page);
  fs::create_directories(d.bbs.File("node1"));
  for (const DropFile& f : SynchronetDoor32(DropCaller{}, false)) d.bbs.Write("node1/" + f.name, f.bytes);
  ProcOptions o = d.Options();
  o.env.erase("RA");
  o.socketCaller = false;
  o.ptyConsole = true;
  o.ptyRows = 6;
  o.env["MOXI_CONSOLE"] = "off";
  o.cwd = d.bbs.File("node1");
  o.args = {"--dropfile", o.cwd};
  Proc p(o);
  // Each page: the rows it showed, up to its prompt.
  size_t seen = 0;
  auto page_shown = [&]() {
    const size_t at = p.ptyOutput().find("Continue?", seen);
    if (at == std::string::npos) return std::string("(no prompt)");
    std::string rows = p.ptyOutput().substr(seen, at - seen);
    seen = at + 1;  // past this prompt
    return rows;
  };
  auto waitPrompt = [&](int n) {
    for (int k = 0; k < 40; ++k) {
      size_t count = 0;
      for (size_t at = p.ptyOutput().find("Continue?"); at != std::string::npos; at = p.ptyOutput().find("Continue?", at + 1))
        ++count;
      if (count >= static_cast<size_t>(n)) return true;
      if (!p.Pump(0.5)) return false;
    }
    return false;
  };
  ASSERT_TRUE(waitPrompt(1)) << p.ptyOutput() << p.err();
  std::string first = page_shown();
  EXPECT_NE(first.find("Row 14"), std::string::npos) << first;  // five rows of six
  EXPECT_EQ(first.find("Row 15"), std::string::npos) << first;
  p.ResizePty(10, 80);
  p.SendPty("\r");
  ASSERT_TRUE(waitPrompt(2)) << p.ptyOutput() << p.err();
  std::string second = page_shown();
  EXPECT_NE(second.find("Row 15"), std::string::npos) << second;  // nine rows of ten
  EXPECT_NE(second.find("Row 23"), std::string::npos) << second;
  EXPECT_EQ(second.find("Row 24"), std::string::npos) << second;
  p.SendPty("=");  // the rest without pauses
  ASSERT_TRUE(p.WaitPty("Write a line on the wall?", 20)) << p.ptyOutput();
  p.SendPty("n\r");
  EXPECT_EQ(p.Wait().exitCode, 0);
}

// The sysop types an accented letter on a UTF-8 terminal: it reaches the
// door's line input, and the wall, as code page 437.
TEST(ExampleOneliners, SysopsAccentedLetterReachesTheWallAsCodePage437) {
  Oneliners d;
  ProcOptions o = d.Options();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  o.env["LC_ALL"] = "C.UTF-8";
  Proc p(o);
  ScreenWatch local(p, false);
  ASSERT_TRUE(local.Wait("Write a line on the wall?", -1, 15)) << local.term().DumpCp437();
  p.SendPty("y");
  ASSERT_TRUE(local.Wait("Your line:", -1, 15)) << local.term().DumpCp437();
  p.SendPty("Caf\xc3\xa9 \xe2\x94\x80\r");
  ASSERT_TRUE(local.Wait("Press (Enter) to continue:", -1, 15)) << local.term().DumpCp437();
  p.SendPty("\r");
  EXPECT_EQ(p.Wait().exitCode, 0);
  EXPECT_EQ(d.bbs.Read("ONELINER.TXT"), "Demo Caller: Caf\x82 \xc4\r\n");
}

// Anyone who may write in the BBS's directories may leave a link where the
// door writes a file: the door never writes through it, logs it and carries on.
TEST(ExampleOneliners, FilesItWritesAreNeverReachedThroughALink) {
  struct Case {
    const char* name;
    bool starts;       // the door gets to its question
    bool logged;       // a log line names the link
    bool wallWritten;  // the caller's line is on the wall
  } cases[] = {
      {"UserDoes.1", true, true, true},    {"RA.LOG", true, true, true},
      {"EXITINFO.BBS", false, true, false}, {"USERON.BBS", true, true, true},
      {"ONELINER.TXT", true, true, false}, {"NODE1.RA", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Oneliners d(true);
    d.bbs.Write("ONELINER.TXT", "Old Caller: first!\r\n");
    fs::create_directory(d.bbs.File("private"));
    // The file the link leads to holds what the door expects there.
    const std::string victim = d.bbs.File("private/victim");
    const std::string bytes = d.bbs.Exists(c.name) ? d.bbs.Read(c.name) : "the victim's own\r\n";
    d.bbs.Write("private/victim", bytes);
    fs::remove(d.bbs.File(c.name));
    fs::create_symlink(victim, d.bbs.File(c.name));
    Proc p(d.Options());
    if (c.starts) {
      ScreenWatch caller(p, true);
      ASSERT_TRUE(caller.Wait("Write a line on the wall?", -1, 15)) << caller.term().DumpCp437();
      p.SendCaller("y" "Hello\r");
      ASSERT_TRUE(caller.Wait("Press (Enter) to continue:", -1, 15)) << caller.term().DumpCp437();
      EXPECT_EQ(caller.term().DumpCp437().find("The wall cannot be written just now") == std::string::npos,
                c.wallWritten);
      p.CloseCaller();  // "Carrier lost." goes to the log
    }
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(d.bbs.Read("private/victim"), bytes);
    const std::string refused = d.bbs.File(c.name) + " is a symbolic link: not followed.";
    // Nor is what the link leads to shown to the caller.
    EXPECT_EQ(p.caller().find("the victim's own"), std::string::npos);
    // Without a console a log line that cannot be written goes to standard error.
    const std::string log = std::string(c.name) == "RA.LOG" ? r.err : d.bbs.Read("RA.LOG");
    EXPECT_EQ(log.find(refused) != std::string::npos, c.logged) << log;
    if (c.starts) {
      EXPECT_NE(log.find("Carrier lost."), std::string::npos) << log;
    }
    EXPECT_EQ(d.bbs.Read("ONELINER.TXT").find("Demo Caller: Hello\r\n") != std::string::npos, c.wallWritten);
  }
}

// A full disk (here a file size limit: real short writes) tears no line: the
// caller is told the wall was not written, and the log line that did not fit
// goes to standard error.
TEST(ExampleOneliners, AFullDiskTearsNoLineAndTheCallerIsTold) {
  Oneliners d;
  constexpr long kLimit = 4096;
  std::string wall;
  while (wall.size() + 20 < kLimit) wall += "Old Caller: first!\r\n";
  const std::string log = std::string(kLimit - 10, 'x') + "\r\n";
  d.bbs.Write("ONELINER.TXT", wall);
  d.bbs.Write("RA.LOG", log);
  ProcOptions o = d.Options();
  o.fileSizeLimit = kLimit;
  Proc p(o);
  ScreenWatch caller(p, true);
  ASSERT_TRUE(caller.Wait("Write a line on the wall?", -1, 15)) << caller.term().DumpCp437();
  p.SendCaller("y" "Hello from a full disk\r");
  ASSERT_TRUE(caller.Wait("The wall cannot be written just now; try again later.", -1, 15))
      << caller.term().DumpCp437();
  ASSERT_TRUE(caller.Wait("Press (Enter) to continue:", -1, 15));
  p.CloseCaller();
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(d.bbs.Read("ONELINER.TXT"), wall);
  EXPECT_EQ(d.bbs.Read("RA.LOG"), log);
  EXPECT_NE(r.err.find("not written: > "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Carrier lost.\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace moxi::test
