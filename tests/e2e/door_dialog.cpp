// The upgrade dialog with a real ascendo and a caller on a socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ascendo_call.h"
#include "support/ofdlock.h"

namespace moxi::test {
namespace {

using Clock = std::chrono::steady_clock;

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// Pumps until the caller has received `text` `times` times.
bool WaitCallerCount(Proc& p, const std::string& text, size_t times, double seconds = 30) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (Count(p.caller(), text) >= times) return true;
    if (!p.Pump(0.05)) return Count(p.caller(), text) >= times;
  }
  return false;
}

const char* const kQuestion = "[N]ee";
const char* const kHighest = "Sorry, maar u heeft al het hoogste level op dit BBS.";

class DoorDialog : public ::testing::Test {
 protected:
  // The dialog's pauses pass five times faster, still long enough to read
  // a screen during them; the three-second test runs at the real speed.
  ProcOptions Fast() {
    ProcOptions o = call.DoorOptions();
    SpeedUpClock(o, 5);
    return o;
  }
  DoorCall call;
};

TEST_F(DoorDialog, ClimbsTwoLevelsInOneCall) {
  call.SetTable({{10, 20, 100}, {20, 30, 500}});
  call.SetCaller({10, 600});
  Proc p(Fast());
  ScreenWatch screen(p, true);
  ASSERT_TRUE(screen.Wait(kQuestion, 15)) << screen.term().DumpCp437();
  EXPECT_EQ(screen.term().TextAt(11, 9, 24), "Als u meer dan 100 Kb   ");
  p.SendCaller("j");
  ASSERT_TRUE(screen.Wait("verhoogd worden..", 13)) << screen.term().DumpCp437();
  EXPECT_EQ(screen.term().TextAt(11, 7, 20), "Okee Jan Jansen ... ");
  EXPECT_EQ(screen.term().TextAt(11, 9, 34), "Uw level is van 10 naar 20 gegaan.");
  EXPECT_EQ(screen.term().TextAt(11, 11, 48), "Als u minimaal -100 Kb Upload, zal uw level weer");

  ASSERT_TRUE(WaitCallerCount(p, kQuestion, 2)) << p.caller();
  screen.Update();
  EXPECT_EQ(screen.term().TextAt(11, 9, 55), "Als u meer dan 500 Kb   geupload heeft, kan u doorgaan ");
  p.SendCaller("J");
  ASSERT_TRUE(screen.Wait("Je mag altijd gewoon blijven uploaden.", 15)) << screen.term().DumpCp437();
  EXPECT_EQ(screen.term().TextAt(11, 9, 34), "Uw level is van 20 naar 30 gegaan.");
  EXPECT_EQ(screen.term().TextAt(11, 11, 37), "U heeft nu het hoogste level bereikt.");
  EXPECT_EQ(screen.term().TextAt(11, 13, 33), "Bedankt voor alle Uploads's en...");

  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.caller.find(kHighest), std::string::npos);
  EXPECT_EQ(Count(r.caller, kQuestion), 2u);
  EXPECT_EQ(call.SecurityLevel(), 30);
}

TEST_F(DoorDialog, NotEnoughUploadedIsRefusedAndAskedAgain) {
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 50});
  Proc p(Fast());
  ScreenWatch screen(p, true);
  ASSERT_TRUE(screen.Wait(kQuestion, 15));
  p.SendCaller("xyJ");  // other keys are ignored
  ASSERT_TRUE(screen.Wait("aanpas...", 13)) << screen.term().DumpCp437();
  const VTerminal& t = screen.term();
  EXPECT_EQ(t.TextAt(11, 7, 20), "Sorry Jan Jansen ...");
  EXPECT_EQ(t.TextAt(11, 9, 47), "Maar u heeft nog maar pas 50 Kb geupload..     ");
  EXPECT_EQ(t.TextAt(11, 11, 49), "U moet nog 50 Kb uploaden voordat ik pas uw level");
  EXPECT_NE(p.caller().find("U moet nog "), std::string::npos);
  ASSERT_TRUE(WaitCallerCount(p, kQuestion, 2));
  p.SendCaller("n");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(call.SecurityLevel(), 10);
}

TEST_F(DoorDialog, NoRuleForTheLevelEndsAfterThreeSeconds) {
  call.SetTable({{10, 20, 100}});
  call.SetCaller({40, 5000});
  Proc p(call.DoorOptions());
  ASSERT_TRUE(p.WaitCaller(kHighest));
  auto shown = Clock::now();
  ProcResult r = p.Wait();
  double waited = std::chrono::duration<double>(Clock::now() - shown).count();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_GE(waited, 2.7);
  EXPECT_EQ(r.caller.find("Wilt u doorgaan"), std::string::npos);
  EXPECT_NE(r.caller.find("Hallo "), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 40);
}

TEST_F(DoorDialog, UploadEqualToRequiredIsEnough) {
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 100});
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion));
  p.SendCaller("J");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.caller.find("Okee "), std::string::npos);
  EXPECT_NE(r.caller.find(kHighest), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 20);
}

TEST_F(DoorDialog, LevelZeroNeedsARealRule) {
  // Only the placeholder holds OldLevel 0: no question for a level-0 caller.
  call.SetTable({{10, 20, 100}});
  call.SetCaller({0, 500});
  ProcResult r = RunProgram(Fast());
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.caller.find(kHighest), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 0);

  call.SetTable({{10, 20, 100}, {0, 5, 0}});
  call.SetCaller({0, 500});
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion));
  p.SendCaller("J");
  ProcResult r2 = p.Wait();
  EXPECT_EQ(r2.exitCode, 4);
  EXPECT_NE(r2.caller.find("Uw level is van "), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 5);
}

TEST_F(DoorDialog, MissingLevelTableEndsSilentlyWithZero) {
  call.RemoveTable();
  call.SetCaller({10, 500});
  ProcResult r = RunProgram(Fast());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.caller.find("Ascendo"), std::string::npos);
  EXPECT_EQ(r.caller.find("Hallo"), std::string::npos);
  EXPECT_EQ(r.err.find("ascendo.cfg"), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 10);
}

TEST_F(DoorDialog, TableLockedByTheSetupToolStillServesTheCaller) {
  // The door only reads the table: neither a lock held by another program
  // nor a read-only file keeps a caller from his upgrade.
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 100});
  std::string path = call.bbs().File("ascendo.cfg");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  OfdLock other(path, false);  // read-only to every program: a read lock is all it takes
  ASSERT_TRUE(other.held());
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion)) << p.caller();
  p.SendCaller("J");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(call.SecurityLevel(), 20);
}

TEST_F(DoorDialog, NewLevelOutsideSixteenBitsIsNeverApplied) {
  // Such rules are passed over; a later valid rule for the level still counts.
  call.SetTable({{10, 70000, 0}, {10, -1, 0}, {10, 20, 0}});
  call.SetCaller({10, 0});
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion));
  p.SendCaller("J");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.caller.find("Uw level is van "), std::string::npos);
  EXPECT_EQ(r.caller.find("70000"), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 20);

  call.SetTable({{10, 65536, 0}});
  call.SetCaller({10, 0});
  ProcResult r2 = RunProgram(Fast());
  EXPECT_EQ(r2.exitCode, 4);
  EXPECT_NE(r2.caller.find(kHighest), std::string::npos);
  EXPECT_EQ(call.SecurityLevel(), 10);
}

TEST_F(DoorDialog, DroppedLineAfterAnUpgradeKeepsTheNewLevel) {
  call.SetTable({{10, 20, 100}, {20, 30, 500}});
  call.SetCaller({10, 600});
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion));
  p.SendCaller("J");
  ASSERT_TRUE(p.WaitCaller("gegaan."));
  p.CloseCaller();
  ProcResult r = p.Wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(call.SecurityLevel(), 20);
}

// Two doors on one node: the second is refused at once, and the BBS gets
// the first one's session back; a node whose door was killed serves again.
TEST_F(DoorDialog, SecondDoorOnANodeIsRefused) {
  const std::string refused = "Another door is running on this node, halting !";
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 600});
  Proc first(Fast());
  ASSERT_TRUE(first.WaitCaller(kQuestion));
  const std::string before = call.ExitInfoBytes();
  ProcResult second = RunProgram(Fast());
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.caller.find(refused), std::string::npos) << second.caller;
  EXPECT_EQ(second.caller.find(kQuestion), std::string::npos);
  EXPECT_NE(second.err.find(refused), std::string::npos) << second.err;
  EXPECT_NE(call.bbs().Read("RA.LOG").find("Another door is running on this node ("), std::string::npos);
  EXPECT_EQ(call.ExitInfoBytes(), before);  // nothing written back
  first.SendCaller("J");
  ASSERT_TRUE(first.WaitCaller("gegaan."));
  EXPECT_EQ(first.Wait().exitCode, 4);
  EXPECT_EQ(call.SecurityLevel(), 20);

  Proc killed(Fast());
  ASSERT_TRUE(killed.WaitCaller(kHighest));
  killed.Signal(SIGKILL);
  killed.Wait();
  call.SetCaller({10, 600});
  Proc again(Fast());
  ASSERT_TRUE(again.WaitCaller(kQuestion)) << again.caller();
  again.SendCaller("N");
  EXPECT_EQ(again.Wait().exitCode, 4);
}

// A door killed in the pause after an upgrade leaves the BBS the new level,
// and every other byte as its own end writes them.
TEST_F(DoorDialog, UpgradeIsHandedBackBeforeTheCallerIsTold) {
  call.SetTable({{10, 20, 100}, {20, 30, 500}});
  call.SetCaller({10, 600});
  call.bbs().Set("EXITINFO.BBS", {"TimeOfCreation=xx:xx"});
  const std::string before = call.ExitInfoBytes();
  std::string after[2];
  for (bool killed : {false, true}) {
    call.bbs().Write("EXITINFO.BBS", before);
    Proc p(Fast());
    ASSERT_TRUE(p.WaitCaller(kQuestion));
    p.SendCaller("J");
    ASSERT_TRUE(p.WaitCaller("gegaan."));
    if (killed) {
      p.Signal(SIGKILL);
    } else {
      ASSERT_TRUE(WaitCallerCount(p, kQuestion, 2));
      p.SendCaller("N");
    }
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, killed ? -1 : 4);
    EXPECT_EQ(call.SecurityLevel(), 20) << killed;
    after[killed] = call.ExitInfoBytes();
  }
  // The minute of the write-back may differ; it is written, in both.
  constexpr size_t kStamp = 1308;
  EXPECT_NE(after[1].substr(kStamp, 5), "xx:xx");
  after[1].replace(kStamp, 5, after[0].substr(kStamp, 5));
  EXPECT_EQ(after[1], after[0]);
}

// An upgrade that cannot be handed back is never shown: the door says why
// and ends, and the file stays as it was.
TEST_F(DoorDialog, UpgradeThatCannotBeWrittenIsNotShown) {
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 600});
  const std::string before = call.ExitInfoBytes();
  Proc p(Fast());
  ASSERT_TRUE(p.WaitCaller(kQuestion));
  OfdLock reader(call.bbs().File("EXITINFO.BBS"), false);  // another program is reading it
  ASSERT_TRUE(reader.held());
  p.SendCaller("J");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.caller.find("gegaan"), std::string::npos);
  EXPECT_NE(r.caller.find("EXITINFO.BBS (Write)"), std::string::npos) << r.caller;
  EXPECT_EQ(call.ExitInfoBytes(), before);
  const std::string log = call.bbs().Read("RA.LOG");
  EXPECT_EQ(Count(log, "EXITINFO.BBS (Write)"), 1u) << log;  // not once more at the end
}

}  // namespace
}  // namespace moxi::test

#ifdef MOXI_HAVE_VTERM
namespace moxi::test {
namespace {

// A local call on an 80 x 25 terminal: after the door the shell's prompt and
// the demo script's closing lines go under the door's last box, and the title
// stays on the screen.
TEST(DoorOnTheSysopsTerminal, EndsWithTheCursorBelowTheLastScreen) {
  DoorCall call(false);
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 0});
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  Proc p(o);
  ASSERT_TRUE(p.WaitPty("[N]ee")) << p.err();
  p.Pump(0.3);
  p.SendPty("N");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  VTerminal vt(25, 80);
  vt.FeedUtf8(r.pty);
  vt.FeedUtf8("ascendo ended with exit code 4\r\nAgain: bash scripts/demo.sh\r\n");
  EXPECT_EQ(vt.TextAt(9, 2, 19), "Ascendo 2000  V1.00") << vt.DumpCp437();
  EXPECT_EQ(vt.TextAt(0, 18, 30), "ascendo ended with exit code 4") << "right under the box of rows 6-18";
  EXPECT_EQ(vt.CursorRow(), 20);
  EXPECT_EQ(vt.CursorCol(), 0);
}

// A caller without ANSI or AVATAR reads the dialog as lines, each text on
// a line of its own, and so does the sysop beside him.
TEST(DoorOnTheSysopsTerminal, PlainCallerReadsTheDialogLineByLine) {
  DoorCall call(true);
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 600, "Jan Jansen", Terminal::Plain});
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  SpeedUpClock(o, 5);
  Proc p(o);
  ScreenWatch local(p, false);
  ASSERT_TRUE(p.WaitCaller(kQuestion)) << p.caller();
  ASSERT_TRUE(local.Wait(kQuestion)) << local.term().DumpCp437();
  const std::vector<std::string> question = {
      "Ascendo 2000  V1.00", "Hallo Jan Jansen ...", "Als u meer dan 100 Kb   geupload heeft, kan u doorgaan",
      "met de Ascendo...", "Zo niet, dan heeft het weinig zin om nu nog door te gaan.",
      "Wilt u doorgaan ?   [J]a   [N]ee"};
  const std::vector<std::string> upgrade = {"Okee Jan Jansen ...", "Uw level is van 10 naar 20 gegaan.",
                                            "U heeft nu het hoogste level bereikt.",
                                            "Bedankt voor alle Uploads's en...",
                                            "Je mag altijd gewoon blijven uploaden."};
  // Each text starts a row of the sysop's screen.
  auto expectRows = [&](const std::vector<std::string>& texts) {
    const std::string screen = "\n" + local.term().DumpCp437();
    size_t at = 0;
    for (const std::string& t : texts) {
      at = screen.find("\n" + t, at);
      EXPECT_NE(at, std::string::npos) << t << "\n" << screen;
    }
  };
  expectRows(question);
  p.SendCaller("J");
  ASSERT_TRUE(local.Wait("uploaden.")) << local.term().DumpCp437();
  expectRows(upgrade);
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(call.SecurityLevel(), 20);

  EXPECT_EQ(r.caller.find('\x1b'), std::string::npos);
  std::vector<std::string> want = question;
  want.insert(want.end(), upgrade.begin(), upgrade.end());
  want.insert(want.end(), {"Ascendo 2000  V1.00", "Hallo Jan Jansen ...", kHighest});
  std::vector<std::string> lines;
  const std::string sent = r.caller.substr(r.caller.rfind('\x0c') + 1);
  for (size_t from = 0; from <= sent.size();) {
    size_t end = sent.find("\r\n", from);
    if (end == std::string::npos) end = sent.size();
    if (end > from) lines.push_back(sent.substr(from, end - from));
    from = end + 2;
  }
  EXPECT_EQ(lines, want);
}

// A sysop command key during the question: a display file (ALT-F1) or a
// command (ALT-F2). Both screens come back as they were, question and all,
// and at the end the caller's cursor stands below the door's screen.
TEST(DoorOnTheSysopsTerminal, ScreensComeBackAfterASysopCommand) {
  DoorCall call(true);
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 0, "Jan Jansen", Terminal::Ansi});
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  o.env["SHELL"] = "/bin/sh";
  o.unsetEnv.push_back("COMSPEC");
  o.env["PS1"] = "shell> ";
  o.env["ENV"] = "";
  Proc p(o);
  ScreenWatch remote(p, true), local(p, false);
  ASSERT_TRUE(remote.Wait(kQuestion, 15));
  ASSERT_TRUE(local.Wait(kQuestion, 15)) << local.term().DumpCp437();
  std::string before[23];
  for (int row = 0; row < 23; ++row) before[row] = remote.term().RowCp437(row);
  size_t questions = Count(p.caller(), kQuestion);
  for (const char* key : {"ALT-F1", "ALT-F2", "ALT-J"}) {
    SCOPED_TRACE(key);
    const std::string k = key;
    if (k == "ALT-F2") {
      p.SendPty("\x1b[1;3Q");
      ASSERT_TRUE(p.WaitPty("Press Enter to go back to the door.", 20)) << p.ptyOutput();
      p.SendPty("\r");
    } else if (k == "ALT-F1") {
      p.SendPty("\x1b[1;3P");
      ASSERT_TRUE(p.WaitCaller("Continue? [Yes/no/=]", 20)) << p.caller();
      p.SendCaller("=");
      ASSERT_TRUE(p.WaitCaller("End of the news.", 20)) << p.caller();
    } else {
      p.SendPty("\x1bj");
      ASSERT_TRUE(p.WaitPty("shell> ", 20)) << p.ptyOutput();
      p.SendPty("exit\r");
    }
    // Each repaint sends the question once more.
    ASSERT_TRUE(WaitCallerCount(p, kQuestion, ++questions, 20)) << remote.term().DumpCp437();
    // After the shell its notice stands on the window's last row, the door's
    // screen untouched above it.
    const bool shell = k == "ALT-J";
    auto want = [&](int row) {
      return shell && row == 22 ? "The sysop is back, thank you for waiting." + std::string(39, ' ') : before[row];
    };
    // The local terminal is redrawn once the door waits again: its screen is
    // looked at until it is whole, or for ten seconds.
    auto whole = [&](ScreenWatch& w) {
      for (int row = 0; row < 23; ++row)
        if (w.term().RowCp437(row) != want(row)) return false;
      return true;
    };
    for (int tries = 0; tries < 50 && !(whole(remote) && whole(local)); ++tries) {
      remote.Settle();
      local.Settle();
    }
    for (int row = 0; row < 23; ++row) {
      EXPECT_EQ(remote.term().RowCp437(row), want(row)) << "row " << row + 1;
      EXPECT_EQ(local.term().RowCp437(row), want(row)) << "row " << row + 1;
    }
    EXPECT_EQ(remote.term().PcAttr(9, 2), 0x0F);  // the title's colour
    EXPECT_EQ(remote.term().CursorRow(), 15);
    EXPECT_EQ(remote.term().CursorCol(), 51);  // after the question
  }
  p.SendCaller("N");
  EXPECT_EQ(p.Wait().exitCode, 4);
  remote.Update();
  EXPECT_EQ(remote.term().CursorRow(), 23) << "below the shell's notice on row 23";
  EXPECT_EQ(remote.term().CursorCol(), 0);
}

// A name or another node's message with terminal codes is shown on both
// screens and carried out on neither: the sysop's screen keeps the door's
// box, the caller's terminal is never asked for its cursor position.
TEST(DoorOnTheSysopsTerminal, CallerNameAndNodeMessagesWithCodesAreShownOnBothScreens) {
  const struct {
    const char* what;
    const char* name;  // as ratool takes it
    Terminal terminal;
    std::string shown;
    std::vector<std::string> neverSent;
    std::string nodeMessage = "", shownMessage = "";  // NODE1.RA on a multi-line system
  } cases[] = {
      {"ANSI clear, move and fake text", "\\x1b[2J\\x1b[12;20HSYSOP: lvl 9999", Terminal::Ansi,
       "?[2J?[12;20HSYSOP: lvl 9999", {"\x1b[12;20H", "\x1b[2J\x1b[12"}},
      {"cursor report, AVATAR and kit codes", "Eve\\x1b[6n\\x16\\x01\\x0e\\x19X\\x50`S:\\x06A\\x0bX",
       Terminal::Avatar, "Eve?[6n????XP`S:?A?X", {"\x1b[6n", "\x16\x01\x0e", "\x19X", "`S:\x06"}},
      {"a node message", "Jan Jansen", Terminal::Ansi, "Jan Jansen", {"\x1b[6n", "\x16\x02", "\x19X"},
       "Sysop says\x1b[2J\x1b[6n\x16\x02\x19X\x50 hi\r\n", "Sysop says?[2J?[6n???XP hi\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorCall call(true);
    call.SetTable({{10, 20, 100}});
    call.SetCaller({10, 0, "x", c.terminal});
    call.bbs().Set("EXITINFO.BBS", {std::string("UserName=") + c.name});
    if (!c.nodeMessage.empty()) {
      call.bbs().Set("CONFIG.RA", {"MultiLine=true"});
      call.bbs().Write("NODE1.RA", c.nodeMessage);
    }
    ProcOptions o = call.DoorOptions();
    o.ptyConsole = true;
    o.env["TERM"] = "xterm";
    Proc p(o);
    ASSERT_TRUE(p.WaitPty("[N]ee")) << p.err();
    ASSERT_TRUE(p.WaitCaller("[N]ee")) << p.caller();
    p.Pump(0.3);
    VTerminal sysop(25, 80);
    sysop.FeedUtf8(p.ptyOutput());
    EXPECT_EQ(sysop.TextAt(9, 2, 19), "Ascendo 2000  V1.00") << sysop.DumpCp437();
    EXPECT_EQ(sysop.TextAt(11, 7, 10 + c.shown.size()), "Hallo " + c.shown + " ...") << sysop.DumpCp437();
    EXPECT_EQ(sysop.TextAt(11, 11, 17), "met de Ascendo...") << sysop.DumpCp437();
    const std::string sent = p.caller();
    EXPECT_NE(sent.find(c.shown), std::string::npos) << sent;
    if (!c.nodeMessage.empty()) {
      EXPECT_NE(sent.find(c.shownMessage), std::string::npos) << sent;
      EXPECT_FALSE(call.bbs().Exists("NODE1.RA"));
    }
    for (const std::string& raw : c.neverSent)
      EXPECT_EQ(sent.find(raw), std::string::npos) << ::testing::PrintToString(raw);
    if (c.terminal == Terminal::Ansi) {
      VTerminal caller(25, 80);
      caller.FeedCp437(sent);
      EXPECT_EQ(caller.TextAt(11, 7, 10 + c.shown.size()), "Hallo " + c.shown + " ...") << caller.DumpCp437();
      EXPECT_EQ(caller.TextAt(9, 2, 19), "Ascendo 2000  V1.00") << caller.DumpCp437();
    }
    p.SendCaller("N");
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(call.SecurityLevel(), 10);
  }
}

}  // namespace
}  // namespace moxi::test
#endif
