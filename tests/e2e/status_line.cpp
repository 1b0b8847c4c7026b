// The local status line of a real door on a pty, read back through a
// terminal emulator: the pages, the F-keys, and the door's own output kept
// off the two status rows. The door is the small harness of bench/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "support/ascendo_call.h"

namespace moxi::test {
namespace {

#ifdef MOXI_HAVE_VTERM

std::string Pad(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string Harness() { return std::string(MOXI_BIN_DIR) + "/bench/bench_keys_harness"; }

// The harness door in `bbs`, the caller on a socket and the console on a pty.
ProcOptions HarnessIn(const BbsDir& bbs) {
  ProcOptions o;
  o.path = Harness();
  o.cwd = bbs.path();
  o.env["RA"] = bbs.path();
  o.env["TERM"] = "xterm";
  o.socketCaller = true;
  o.ptyConsole = true;
  o.timeoutSec = 60;
  return o;
}

class StatusLineE2E : public ::testing::Test {
 protected:
  StatusLineE2E() : bbs(Remote()) {}

  static DemoOptions Remote() {
    DemoOptions o;
    o.remote = true;
    return o;
  }

  void SetUp() override {
    if (access(Harness().c_str(), X_OK) != 0) GTEST_SKIP() << "bench_keys_harness not built";
    bbs.Set("EXITINFO.BBS", {"UserName=Bartholomew Fitzgerald-Montgomery", "Location=Oostvoorne aan Zee",
                             "EmsiSession=1", "StatusPage=1", "SecurityLevel=100", "TimeLeft=45"});
    bbs.Write("PAGESTAT.RA", "2\r\n");
  }

  ProcOptions Options() { return HarnessIn(bbs); }

  BbsDir bbs;
};

TEST_F(StatusLineE2E, PageOneForALongEmsiCallerWithPagingOff) {
  Proc p(Options());
  ScreenWatch screen(p, false);
  ASSERT_TRUE(screen.Wait("[PAGE OFF]", 23, 20)) << screen.term().DumpCp437();
  ASSERT_TRUE(screen.Wait("[F9]=Help", 24, 20)) << screen.term().DumpCp437();
  ASSERT_TRUE(screen.Wait("Security: ", 24, 20)) << screen.term().DumpCp437();
  const VTerminal& t = screen.term();
  std::string speed = bbs.Get("EXITINFO.BBS", "LineSpeed");
  std::string line1 =
      Pad(("Bartholomew Fitzgerald-Montgomery of Oostvoorne aan Zee at " + speed).substr(0, 50), 51) + "[EMSI]";
  line1 = Pad(Pad(line1, 58) + "[PAGE OFF]", 69) + "[Line: 1]";
  EXPECT_EQ(t.RowCp437(23), Pad(line1, 80));
  EXPECT_EQ(t.TextAt(0, 24, 30), "Security: 100   Time: 45 mins ");
  EXPECT_EQ(t.TextAt(69, 24, 9), "[F9]=Help");
  EXPECT_EQ(t.PcAttr(0, 23), 0x70);
  p.SendCaller("quit\r");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.caller.find("[PAGE"), std::string::npos);  // never sent to the caller
  EXPECT_EQ(r.caller.find("Security:"), std::string::npos);
}

TEST_F(StatusLineE2E, FunctionKeysSwitchPagesAndPageFourShowsTheClock) {
  Proc p(Options());
  ScreenWatch screen(p, false);
  ASSERT_TRUE(screen.Wait("[PAGE OFF]", 23, 20)) << screen.term().DumpCp437();

  p.SendPty("\x1bOS");  // F4
  ASSERT_TRUE(screen.Wait("[Time:", 23, 20)) << screen.term().DumpCp437();
  EXPECT_EQ(screen.term().TextAt(0, 23, 13), "Last Caller: ");
  for (int i = 0; i < 50 && screen.term().TextAt(78, 23, 1) != "]"; ++i) {
    p.Pump(0.1);  // the row may arrive in pieces
    screen.Update();
  }
  std::string clock = screen.term().TextAt(67, 23, 12);
  std::time_t now = std::time(nullptr);
  char hhmm[6], before[6];
  std::strftime(hhmm, sizeof hhmm, "%H:%M", std::localtime(&now));
  std::time_t earlier = now - 60;
  std::strftime(before, sizeof before, "%H:%M", std::localtime(&earlier));
  EXPECT_TRUE(clock == std::string("[Time:") + hhmm + "]" || clock == std::string("[Time:") + before + "]")
      << clock;

  p.SendPty("\x1bOQ");  // F2
  ASSERT_TRUE(screen.Wait("Voice#: ", 23, 20)) << screen.term().DumpCp437();
  p.SendPty("\x1b[20~");  // F9
  ASSERT_TRUE(screen.Wait("ALT: [C]hat", 23, 20)) << screen.term().DumpCp437();
  p.SendPty("\x1b[21~");  // F10: status line off
  p.SendCaller("x\r");
  ASSERT_TRUE(p.WaitCaller("x\r\n", 20));
  screen.Update();
  for (int i = 0; i < 50 && screen.term().RowCp437(23) != std::string(80, ' '); ++i) {
    p.Pump(0.1);
    screen.Update();
  }
  EXPECT_EQ(screen.term().RowCp437(23), std::string(80, ' '));
  p.SendPty("\x1bOP");  // F1
  ASSERT_TRUE(screen.Wait("[PAGE OFF]", 23, 20)) << screen.term().DumpCp437();

  p.SendCaller("quit\r");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.caller.find("Voice#"), std::string::npos);  // the page keys never reach the program
}

TEST_F(StatusLineE2E, DoorOutputNeverOverwritesTheStatusRows) {
  Proc p(Options());
  ScreenWatch screen(p, false);
  ASSERT_TRUE(screen.Wait("[PAGE OFF]", 23, 20)) << screen.term().DumpCp437();
  ASSERT_TRUE(screen.Wait("[F9]=Help", 24, 20)) << screen.term().DumpCp437();
  ASSERT_TRUE(screen.Wait("Security: ", 24, 20)) << screen.term().DumpCp437();
  std::string row23 = screen.term().RowCp437(23), row24 = screen.term().RowCp437(24);
  p.SendCaller("spam\r");
  ASSERT_TRUE(screen.Wait("spam done", -1, 20)) << screen.term().DumpCp437();
  const VTerminal& t = screen.term();
  EXPECT_EQ(t.RowCp437(23), row23);
  EXPECT_EQ(t.RowCp437(24), row24);
  EXPECT_EQ(t.TextAt(0, 21, 9), "spam done");
  EXPECT_EQ(t.TextAt(0, 20, 20), "door output line 39 ");
  EXPECT_LE(t.CursorRow(), 22);
  p.SendCaller("quit\r");
  EXPECT_EQ(p.Wait().exitCode, 4);
}

// A message from another node waits for a key before the door goes on; the
// status rows are on the sysop's screen already while it waits.
TEST(StatusLineAtStart, DrawnBeforeANodeMessageWaitsForItsKey) {
  if (access(Harness().c_str(), X_OK) != 0) GTEST_SKIP() << "bench_keys_harness not built";
  DemoOptions o;
  o.remote = true;
  o.multiLine = true;
  BbsDir bbs(o);
  bbs.Set("EXITINFO.BBS", {"StatusPage=1", "TimeLeft=45"});
  bbs.Write("NODE1.RA", "Hello from node 2\x01 and goodbye\r\n");
  Proc p(HarnessIn(bbs));
  ScreenWatch screen(p, false);
  ASSERT_TRUE(screen.Wait("Hello from node 2", -1, 20)) << screen.term().DumpCp437();
  ASSERT_TRUE(screen.Wait("[F9]=Help", 24, 20)) << screen.term().DumpCp437();
  EXPECT_EQ(screen.term().TextAt(0, 24, 30), "Security: 10    Time: 45 mins ");
  EXPECT_EQ(p.caller().find("goodbye"), std::string::npos);  // still waiting
  p.SendCaller("\r");
  ASSERT_TRUE(p.WaitCaller("goodbye", 20));
  p.SendCaller("quit\r");
  EXPECT_EQ(p.Wait().exitCode, 4);
  EXPECT_FALSE(bbs.Exists("NODE1.RA"));
}

#endif

}  // namespace
}  // namespace moxi::test
