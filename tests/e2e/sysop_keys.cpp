// The sysop's hot keys on a real door: the keys typed on a pty console as a
// terminal sends them, the door's files, log, caller bytes and status rows
// read back afterwards. The door is the small harness of bench/ (its status
// line is not locked) and, for the upgrade dialog, ascendo itself.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "sysop_keys_fixture.h"

namespace moxi::test {
namespace {

#ifdef MOXI_HAVE_VTERM

// Handlers that change the call and let the door go on: the key, what the
// status rows then show, and the session record the door leaves.
struct ChangeCase {
  const char* name;
  std::vector<std::string> keys;  // sent one after another, each awaited
  int row;                        // status row that shows the result
  std::string shows;
  std::map<std::string, std::string> fields;  // EXITINFO.BBS afterwards
  std::string pagestat = "2\r\n";             // PAGESTAT.RA afterwards
};

const std::vector<ChangeCase>& ChangeCases() {
  static const std::vector<ChangeCase> cases = {
      {"Up, normal cursor mode", {"\x1b[A"}, 24, "Time: 46 mins", {{"TimeLeft", "46"}, {"MinutesUsedToday", "9"}}},
      {"Up, application cursor mode", {"\x1bOA"}, 24, "Time: 46 mins", {{"TimeLeft", "46"}}},
      {"Down, normal cursor mode", {"\x1b[B"}, 24, "Time: 44 mins", {{"TimeLeft", "44"}, {"MinutesUsedToday", "11"}}},
      {"Down, application cursor mode", {"\x1bOB"}, 24, "Time: 44 mins", {{"TimeLeft", "44"}}},
      {"ALT-N", {"\x1bn"}, 24, "[SN]", {{"SysopNext", "1"}}},
      {"ALT-N, eighth-bit Meta", {"\xee"}, 24, "[SN]", {{"SysopNext", "1"}}},
      {"ALT-S 200 Enter", {"\x1bs", "2", "0", "0", "\r"}, 24, "Security: 200",
       {{"SecurityLevel", "200"}, {"TimeLeft", "170"}, {"DownloadLimit", "5000"}}},
      {"ALT-S Enter at once: LIMITS.RA still applied", {"\x1bs", "\r"}, 24, "Time: 170 mins",
       {{"SecurityLevel", "100"}, {"TimeLeft", "170"}, {"DownloadLimit", "5000"}}},
      {"ALT-S 7 0 0 0 0: the fifth digit is ignored", {"\x1bs", "7", "0", "0", "0", "0", "\r"}, 24, "Security: 7000",
       {{"SecurityLevel", "7000"}}},
      {"ALT-S backspace first drops the last digit", {"\x1bs", "\x7f", "\r"}, 24, "Security: 10 ",
       {{"SecurityLevel", "10"}, {"TimeLeft", "50"}, {"DownloadLimit", "500"}}},
      {"ALT-S Escape changes nothing", {"\x1bs", "5", "\x1b"}, 24, "Security: 100",
       {{"SecurityLevel", "100"}, {"TimeLeft", "45"}}},
      {"ALT-S other keys ignored", {"\x1bs", "x", "\x1b[A", "3", "\r"}, 24, "Security: 3 ", {{"SecurityLevel", "3"}}},
      {"ALT-O N", {"\x1bo", "n"}, 23, "[PAGE ON]", {}, "3\r\n"},
      {"ALT-O H", {"\x1bo", "H"}, 23, "[PAGE ON]", {}, "1\r\n"},
      {"ALT-O O", {"\x1bo", "x", "o"}, 23, "[PAGE OFF]", {}, "2\r\n"},
  };
  return cases;
}

TEST_F(SysopKeysE2E, HandlersThatChangeTheCall) {
  for (const ChangeCase& c : ChangeCases()) {
    SCOPED_TRACE(c.name);
    bbs.reset();
    Start();
    const size_t callerBefore = proc->caller().size();
    for (const std::string& k : c.keys) {
      proc->SendPty(k);
      proc->Pump(0.15);  // a lone ESC is told from a sequence by a pause
    }
    ASSERT_TRUE(Row(c.row, c.shows)) << screen->term().DumpCp437();
    EXPECT_EQ(screen->term().PcAttr(0, c.row), 0x70);
    ProcResult r = Quit();
    EXPECT_EQ(r.exitCode, 4);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(Field(field), value) << field;
    EXPECT_EQ(bbs->Read("PAGESTAT.RA"), c.pagestat);
    // The caller sees none of it: only the echo of "quit".
    EXPECT_EQ(r.caller.substr(callerBefore), "quit\r\n");
  }
}

TEST_F(SysopKeysE2E, SecurityPromptOnTheStatusRows) {
  Start();
  proc->SendPty("\x1bs");
  ASSERT_TRUE(RowIs(23, "Enter new security: 100_")) << screen->term().DumpCp437();
  ASSERT_TRUE(RowIs(24, "")) << screen->term().DumpCp437();
  const VTerminal& t = screen->term();
  EXPECT_EQ(t.PcAttr(0, 23), 0x70);
  EXPECT_EQ(t.PcAttr(79, 24), 0x70);
  proc->SendPty("4");
  ASSERT_TRUE(Row(23, "Enter new security: 4_")) << screen->term().DumpCp437();
  proc->SendPty("2");
  ASSERT_TRUE(Row(23, "Enter new security: 42_")) << screen->term().DumpCp437();
  proc->SendPty("\x7f");
  ASSERT_TRUE(Row(23, "Enter new security: 4_ ")) << screen->term().DumpCp437();
  proc->SendPty("\r");
  ASSERT_TRUE(Row(24, "Security: 4 ")) << screen->term().DumpCp437();
  EXPECT_TRUE(Row(23, "[PAGE OFF]"));
  EXPECT_EQ(Quit().exitCode, 4);
  EXPECT_EQ(Field("SecurityLevel"), "4");
}

TEST_F(SysopKeysE2E, PagingPromptAndEscapeLeavesPagestatAlone) {
  MakeBbs(true);
  bbs->Write("PAGESTAT.RA", "2\r\nuntouched\r\n");
  Start();
  proc->SendPty("\x1bo");
  ASSERT_TRUE(RowIs(23, "Paging options: Paging Hours/Off/oN. (H/O/N)")) << screen->term().DumpCp437();
  ASSERT_TRUE(RowIs(24, "")) << screen->term().DumpCp437();
  const VTerminal& t = screen->term();
  EXPECT_EQ(t.PcAttr(0, 23), 0x70);
  proc->SendPty("\x1b");
  ASSERT_TRUE(Row(23, "[PAGE OFF]")) << "[" << screen->term().RowCp437(23) << "]" << screen->term().RowCp437(24);
  EXPECT_EQ(Quit().exitCode, 4);
  EXPECT_EQ(bbs->Read("PAGESTAT.RA"), "2\r\nuntouched\r\n");
}

TEST_F(SysopKeysE2E, AltNTwiceLeavesSysopNextAsItWas) {
  Start();
  proc->SendPty("\x1bn");
  ASSERT_TRUE(Row(24, "[SN]")) << screen->term().DumpCp437();
  proc->SendPty("\x1bn");
  auto end = Clock::now() + std::chrono::seconds(10);
  while (Contains(screen->term().RowCp437(24), "[SN]") && Clock::now() < end) {
    proc->Pump(0.05);
    screen->Update();
  }
  EXPECT_FALSE(Contains(screen->term().RowCp437(24), "[SN]"));
  EXPECT_EQ(Quit().exitCode, 4);
  EXPECT_EQ(Field("SysopNext"), "0");
}

// Handlers that end the call, each with exit code 0 and the session written back.
TEST_F(SysopKeysE2E, EndingKeys) {
  struct Case {
    const char* name;
    std::string key;
    bool remote;
    bool carrierLost;  // the log says so
  } cases[] = {
      {"ALT-Q, ESC + q", "\x1bq", true, false},
      {"ALT-Q, eighth-bit Meta", "\xf1", true, false},
      {"ALT-Q, local session", "\x1bQ", false, false},
      {"ALT-H hangs up", "\x1bh", true, true},
      {"ALT-H in a local session ends at once", "\x1bh", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs.reset();
    Start(c.remote);
    proc->SendPty(c.key);
    ProcResult r = proc->Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(Field("SecurityLevel"), "100");
    EXPECT_EQ(Field("TimeLeft"), "45");
    EXPECT_EQ(Contains(Log(), "Carrier lost."), c.carrierLost) << Log();
  }
}

TEST_F(SysopKeysE2E, DownWithOneMinuteLeftEndsTheDoor) {
  MakeBbs(true);
  bbs->Set("EXITINFO.BBS", {"TimeLeft=1"});
  Start();
  proc->SendPty("\x1b[B");
  ProcResult r = proc->Wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.caller, "Sorry, daily time limit exceeded -- call back tomorrow.")) << r.caller;
  EXPECT_EQ(Field("TimeLeft"), "0");
  EXPECT_EQ(Field("MinutesUsedToday"), "11");
}

TEST_F(SysopKeysE2E, LineNoiseIsFiftyOneCharactersWithoutCodes) {
  Start();
  const size_t before = proc->caller().size();
  proc->SendPty("\x1bg");
  auto end = Clock::now() + std::chrono::seconds(20);
  while (proc->caller().size() < before + 51 && Clock::now() < end) proc->Pump(0.05);
  proc->Pump(0.3);  // nothing more follows
  const std::string noise = proc->caller().substr(before);
  ASSERT_EQ(noise.size(), 51u) << noise;
  for (unsigned char ch : noise) {
    for (int bad : {1, 6, 11, 12, 17, 19, 22, 23, 25, 26, 96}) EXPECT_NE(ch, bad);
  }
  EXPECT_EQ(Quit().exitCode, 4);
}

// A sysop key at a moment when the door is busy: streaming output, waiting
// in WaitMs, or inside another handler's prompt.
TEST_F(SysopKeysE2E, KeysWhileTheDoorIsBusy) {
  struct Case {
    const char* name;
    std::string command;  // what the caller asks first ("" : nothing)
    std::string await;    // caller bytes that show the moment has come
    std::vector<std::string> keys;
    int exitCode;
    std::string after;  // caller bytes that must still come (door goes on)
    std::map<std::string, std::string> fields;
  } cases[] = {
      {"ALT-Q while output streams", "stream\r", "streamed line 100\r\n", {"\x1bq"}, 0, "", {{"TimeLeft", "45"}}},
      {"Up while output streams", "stream\r", "streamed line 100\r\n", {"\x1b[A"}, 4, "stream done", {{"TimeLeft", "46"}}},
      {"ALT-Q in WaitMs", "wait\r", "waiting\r\n", {"\x1bq"}, 0, "", {{"SecurityLevel", "100"}}},
      {"ALT-N in WaitMs", "wait\r", "waiting\r\n", {"\x1bn"}, 4, "wait done", {{"SysopNext", "1"}}},
      {"ALT-Q inside the ALT-S prompt is ignored", "", "", {"\x1bs", "\x1bq", "5", "\r"}, 4, "",
       {{"SecurityLevel", "5"}}},
      {"Up inside the ALT-O prompt is ignored", "", "", {"\x1bo", "\x1b[A", "n"}, 4, "", {{"TimeLeft", "45"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs.reset();
    MakeBbs(true);
    ProcOptions o = Options(true);
    // The key comes at once after "waiting"; the rest of the harness's
    // five-second wait passes five times faster.
    if (c.after == "wait done") SpeedUpClock(o, 5);
    StartWith(o);
    if (!c.command.empty()) {
      proc->SendCaller(c.command);
      ASSERT_TRUE(proc->WaitCaller(c.await, 20)) << proc->caller().substr(0, 2000);
    }
    for (const std::string& k : c.keys) {
      proc->SendPty(k);
      proc->Pump(0.15);
    }
    if (!c.after.empty()) {
      ASSERT_TRUE(proc->WaitCaller(c.after, 30));
    }
    ProcResult r = c.exitCode == 4 ? Quit() : proc->Wait();
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_FALSE(r.timedOut);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(Field(field), value) << field;
  }
}

#endif

}  // namespace
}  // namespace moxi::test
