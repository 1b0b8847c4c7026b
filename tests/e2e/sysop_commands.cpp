// The sysop keys that show a file or run a program on a real door: the
// lockout, the command keys ALT-F1 .. ALT-F10 and the shell, and the ending
// keys at each moment of ascendo's upgrade dialog.
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sysop_keys_fixture.h"

namespace moxi::test {
namespace {

#ifdef MOXI_HAVE_VTERM

const char* const kText37 = "Sorry, but your access to this system has been suspended by the sysop.";

void WriteScript(BbsDir& bbs, const std::string& name, const std::string& body) {
  bbs.Write(name, "#!/bin/sh\n" + body);
  chmod(bbs.File(name).c_str(), 0755);
}

TEST_F(SysopKeysE2E, LockOut) {
  struct Case {
    const char* name;
    bool remote;
    std::string lockoutFile;  // LOCKOUT.ASC in the BBS directory; "" for none
    std::string key;
    std::string shows;
  } cases[] = {
      {"remote, no LockOut file: text 37", true, "", "\x1bl", kText37},
      {"remote, the LockOut file", true, "Locked out by the sysop of the demo BBS.\r\n", "\x1bL",
       "Locked out by the sysop of the demo BBS."},
      {"remote, eighth-bit Meta", true, "", "\xec", kText37},
      {"local session: no line, still shown and logged", false, "", "\x1bl", kText37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs.reset();
    MakeBbs(c.remote);
    if (!c.lockoutFile.empty()) bbs->Write("LOCKOUT.ASC", c.lockoutFile);
    Start(c.remote);
    const size_t before = proc->caller().size();
    proc->SendPty(c.key);
    ASSERT_TRUE(screen->Wait(c.shows, -1, 20)) << screen->term().DumpCp437();
    ProcResult r = proc->Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(Field("SecurityLevel"), "0");
    EXPECT_EQ(Field("TimeLeft"), "0");
    EXPECT_EQ(Field("MinutesUsedToday"), "55");  // 10 + the 45 that were left
    EXPECT_TRUE(Contains(Log(), "User disconnected after lockout message.")) << Log();
    EXPECT_FALSE(Contains(Log(), "Carrier lost."));
    if (c.remote) {
      const std::string sent = r.caller.substr(before);
      EXPECT_TRUE(Contains(sent, c.shows)) << sent;
      // Attribute 255, then 7, sent afresh before the screen is cleared.
      const std::string colours = "\x1b[1;5;37;47m\x1b[0m";
      EXPECT_EQ(sent.substr(0, colours.size()), colours) << sent;
      EXPECT_FALSE(Contains(sent, "`")) << sent;
    }
  }
}

TEST_F(SysopKeysE2E, CommandKeys) {
  struct Case {
    const char* name;
    std::string command;  // CONFIG.RA command n
    int n;
    std::string key;     // as a terminal sends ALT-Fn
    std::string caller;  // what the caller then sees ("" : nothing at all)
    std::string args;    // args.txt the command left ("" : it did not run)
  } cases[] = {
      {"a single question mark does nothing", "?", 3, "\x1b[1;3R", "", ""},
      {"a question mark first does nothing", "?rec.sh 1", 4, "\x1b[1;3S", "", ""},
      {"an empty command does nothing", "", 5, "\x1b[15;3~", "", ""},
      {"# shows the display file", "#NEWS", 3, "\x1b\x1b[13~", "News of the demo BBS", ""},
      {"# with blanks around", "  #NEWS  ", 10, "\x1b[21;3~", "News of the demo BBS", ""},
      {"a program with star codes", " rec.sh *N *T *F ", 1, "\x1b\x1b[[A", "", "1 45 Demo"},
      {"ALT-F6 on a Linux console", "rec.sh six", 6, "\x1b\x1b[17~", "", "six"},
      {"ALT-F2 from screen or tmux", "rec.sh two", 2, "\x1b\x1bOQ", "", "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bbs.reset();
    MakeBbs(true);
    bbs->Set("CONFIG.RA", {"SysopKeyCommand" + std::to_string(c.n) + "=" + c.command});
    bbs->Write("NEWS.ASC", "News of the demo BBS\r\n");
    WriteScript(*bbs, "rec.sh", "echo \"$@\" > args.txt\n");
    Start();
    const size_t before = proc->caller().size();
    proc->SendPty(c.key);
    if (!c.caller.empty()) {
      ASSERT_TRUE(proc->WaitCaller(c.caller, 20)) << proc->caller();
    } else if (!c.args.empty()) {
      auto end = Clock::now() + std::chrono::seconds(20);
      while (!bbs->Exists("args.txt") && Clock::now() < end) proc->Pump(0.05);
    }
    // A display file ends by dropping the keys typed meanwhile: wait until
    // the door reads its line again (an empty line comes back as a line end).
    if (!c.caller.empty()) {
      const size_t shown = proc->caller().find(c.caller, before) + c.caller.size() + 2;
      for (int i = 0; i < 100 && proc->caller().find("\r\n", shown) == std::string::npos; ++i) {
        proc->SendCaller("\r");
        proc->Pump(0.1);
      }
    }
    ProcResult r = Quit();
    EXPECT_EQ(r.exitCode, 4) << r.caller << "\n---\n" << r.err << "\n---\n" << Log();
    const std::string sent = r.caller.substr(before);
    if (c.caller.empty() && c.args.empty()) {
      EXPECT_EQ(sent, "quit\r\n");
    }
    EXPECT_EQ(bbs->Read("args.txt"), c.args.empty() ? "" : c.args + "\n");
    // The screen is cleared, then text 473 (none in the demo language) and
    // a line end come before the command.
    if (!c.args.empty()) {
      EXPECT_TRUE(Contains(sent, "\x1b[2J\x1b[H\r\n")) << sent;
    }
  }
}

// ALT-J: a shell on the sysop's terminal that the test types into, the tty
// sane and cooked for it, and the door's screen exactly as before afterwards.
TEST_F(SysopKeysE2E, ShellOnTheSysopsTerminal) {
  MakeBbs(true);
  ProcOptions o = Options(true);
  // Started on a raw terminal, as some BBS front ends leave it: the shell
  // must still get line mode.
  o.args = {"-c", "stty raw -echo; exec " + Harness()};
  o.path = "/bin/sh";
  o.env["SHELL"] = "/bin/sh";
  o.unsetEnv.push_back("COMSPEC");
  o.env["PS1"] = "shell> ";
  o.env["ENV"] = "";
  StartWith(o);
  proc->SendCaller("before the shell\r");
  ASSERT_TRUE(screen->Wait("before the shell", -1, 20));
  screen->Settle();
  // Afterwards: this screen, the notice after the shell on the window's last
  // row (the one before it went with the shell's screen).
  std::vector<std::string> rows;
  for (int i = 0; i < 25; ++i) rows.push_back(screen->term().RowCp437(i));
  auto padded = [](std::string s) { return s + std::string(80 - s.size(), ' '); };
  rows[22] = padded("The sysop is back, thank you for waiting.");

  proc->SendPty("\x1bj");
  ASSERT_TRUE(proc->WaitCaller("The sysop is shelling to DOS, please wait a moment...", 20)) << proc->caller();
  ASSERT_TRUE(proc->WaitPty("shell> ", 20)) << proc->ptyOutput() << "\n---\n" << proc->err();
  proc->SendPty("stty -a; echo answer-$((6*7))\r");
  ASSERT_TRUE(proc->WaitPty("answer-42", 20)) << proc->ptyOutput();
  const std::string out = proc->ptyOutput();
  const std::string stty = out.substr(out.rfind("stty -a"));
  std::set<std::string> words;
  std::istringstream in(stty);
  for (std::string w; in >> w;) words.insert(w);
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"})
    EXPECT_EQ(words.count(flag), 1u) << flag << "\n" << stty;
  proc->SendPty("exit\r");
  ASSERT_TRUE(proc->WaitCaller("The sysop is back, thank you for waiting.", 20)) << proc->caller();
  screen->Settle(0.3);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(screen->term().RowCp437(i), rows[i]) << "row " << i;

  // The door goes on as before: keys, status line, the end.
  proc->SendCaller("after\r");
  ASSERT_TRUE(proc->WaitCaller("after\r\n", 20));
  EXPECT_EQ(Quit().exitCode, 4);
}

// ALT-Q, ALT-H and ALT-L at each moment of the upgrade dialog: the door ends
// with 0 and EXITINFO.BBS holds what the call had reached.
TEST(SysopKeysDialogE2E, EndingKeysAtEveryMomentWriteTheSessionBack) {
  struct Case {
    const char* moment;
    std::string key;
    int level;  // SecurityLevel left in EXITINFO.BBS
    bool timeGone;
  } cases[] = {
      {"first question", "\x1bq", 10, false},
      {"first question", "\x1bh", 10, false},
      {"first question", "\x1bl", 0, true},
      {"pause after the upgrade", "\x1bq", 20, false},
      {"pause after the upgrade", "\x1bh", 20, false},
      {"pause after the upgrade", "\x1bl", 0, true},
      {"second question", "\x1bq", 20, false},
      {"second question", "\x1bl", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moment) + " " + (c.key == "\x1bq" ? "ALT-Q" : c.key == "\x1bh" ? "ALT-H" : "ALT-L"));
    DoorCall call;
    call.SetTable({{10, 20, 100}, {20, 30, 500}});
    call.SetCaller({10, 150});
    call.bbs().Set("EXITINFO.BBS", {"TimeLeft=45"});
    ProcOptions o = call.DoorOptions();
    o.ptyConsole = true;
    o.env["TERM"] = "xterm";
    const std::string moment = c.moment;
    // The key comes at the second question, where the door waits for one:
    // the pause before it passes five times faster. A key for the pause
    // itself has its full four seconds to arrive in.
    if (moment == "second question") SpeedUpClock(o, 5);
    Proc p(o);
    ASSERT_TRUE(p.WaitCaller("[N]ee", 20)) << p.caller();
    if (moment != "first question") {
      p.SendCaller("j");
      ASSERT_TRUE(p.WaitCaller("gegaan.", 20)) << p.caller();
      if (moment == "second question") {
        auto end = Clock::now() + std::chrono::seconds(20);
        while (p.caller().find("[N]ee") == p.caller().rfind("[N]ee") && Clock::now() < end) p.Pump(0.05);
      }
    }
    p.SendPty(c.key);
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(call.SecurityLevel(), c.level);
    EXPECT_EQ(call.bbs().Get("EXITINFO.BBS", "TimeLeft"), c.timeGone ? "0" : "45");
  }
}

// ascendo locks the status line: ALT-S and ALT-O do nothing, ALT-N and the
// arrows still act without switching the page.
TEST(SysopKeysDialogE2E, LockedStatusLineDisablesOnlyThePrompts) {
  DoorCall call;
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 50});
  call.bbs().Set("EXITINFO.BBS", {"TimeLeft=45"});
  call.bbs().Write("PAGESTAT.RA", "2\r\n");
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  Proc p(o);
  ScreenWatch screen(p, false);
  ASSERT_TRUE(p.WaitCaller("[N]ee", 20)) << p.caller();
  ASSERT_TRUE(screen.Wait("[N]ee", -1, 20)) << screen.term().DumpCp437();  // the sysop sees it too
  // Keys the ignored prompts would have taken reach the dialog, which wants
  // J or N. The first three come in one read, as a fast sysop types them.
  for (const char* k : {"\x1b[A\x1bOA\x1bn", "\x1bs", "5", "\r", "\x1bo", "h"}) {
    p.SendPty(k);
    p.Pump(0.15);
  }
  screen.Settle();
  EXPECT_FALSE(Contains(screen.term().DumpCp437(), "Enter new security")) << screen.term().DumpCp437();
  EXPECT_FALSE(Contains(screen.term().DumpCp437(), "Paging options")) << screen.term().DumpCp437();
  p.SendCaller("n");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(call.SecurityLevel(), 10);
  EXPECT_EQ(call.bbs().Get("EXITINFO.BBS", "SysopNext"), "1");
  EXPECT_EQ(call.bbs().Get("EXITINFO.BBS", "TimeLeft"), "47");
  EXPECT_EQ(call.bbs().Read("PAGESTAT.RA"), "2\r\n");
}

// While ascendo waits for the caller's answer, a sysop key that changes a
// value the locked page shows has the page drawn again soon: the door's
// wait does not sleep until the minute is up first.
TEST(SysopKeysDialogE2E, LockedPageFollowsASysopKeyWhileTheDoorWaits) {
  const struct {
    const char* name;
    const char* key;
    const char* shows;
  } cases[] = {
      {"ALT-N", "\x1bn", "[SN]"},
      {"Up", "\x1b[A", "Time: 46 mins"},
      {"Down", "\x1b[B", "Time: 44 mins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorCall call;
    call.SetTable({{10, 20, 100}});
    call.SetCaller({10, 50});
    call.bbs().Set("EXITINFO.BBS", {"TimeLeft=45"});
    ProcOptions o = call.DoorOptions();
    o.ptyConsole = true;
    o.env["TERM"] = "xterm";
    Proc p(o);
    ScreenWatch screen(p, false);
    ASSERT_TRUE(p.WaitCaller("[N]ee", 20)) << p.caller();
    ASSERT_TRUE(screen.Wait("Time: 45 mins", 24, 20)) << screen.term().DumpCp437();
    screen.Settle();  // the door is waiting for a key now
    p.SendPty(c.key);
    // The watch's own next look is a minute away: well after this.
    EXPECT_TRUE(screen.Wait(c.shows, 24, 15)) << screen.term().DumpCp437();
    p.SendCaller("n");
    EXPECT_EQ(p.Wait().exitCode, 4);
  }
}

// The demo BBS binds ALT-F1 to its screen WELCOME: the caller sees it page
// by page with the More prompt (answered "=" here, no more pauses).
TEST_F(SysopKeysE2E, DemoScreenOnAltF1) {
  Start();
  proc->SendPty("\x1b[1;3P");  // ALT-F1
  ASSERT_TRUE(proc->WaitCaller("Welcome to the demo BBS, ", 20)) << proc->caller();
  ASSERT_TRUE(proc->WaitCaller("Continue? [Yes/no/=]", 20)) << proc->caller();
  proc->SendCaller("=");
  ASSERT_TRUE(proc->WaitCaller("End of the news.", 20)) << proc->caller();
  const size_t end = proc->caller().find("End of the news.");
  for (int i = 0; i < 100 && proc->caller().find("\r\n\r\n", end) == std::string::npos; ++i) {
    proc->SendCaller("\r");  // until the door reads its line again
    proc->Pump(0.1);
  }
  EXPECT_EQ(Quit().exitCode, 4);
}

// The demo BBS binds ALT-F2 to its script, which shows the star codes'
// values on the sysop's terminal and waits for Enter; the door goes on.
TEST_F(SysopKeysE2E, DemoCommandKeyShowsWhatTheDoorPassed) {
  Start();
  proc->SendPty("\x1b[1;3Q");  // ALT-F2
  ASSERT_TRUE(proc->WaitPty("Press Enter to go back to the door.", 20)) << proc->ptyOutput();
  EXPECT_TRUE(Contains(proc->ptyOutput(), "node 1, caller Demo Caller, 45 minutes left, 38400 bps"))
      << proc->ptyOutput();
  proc->SendPty("\r");
  ASSERT_TRUE(Row(24, "Security: 100")) << screen->term().DumpCp437();
  proc->SendCaller("still here\r");
  ASSERT_TRUE(proc->WaitCaller("still here\r\n", 20));
  EXPECT_EQ(Quit().exitCode, 4);
}

#endif

}  // namespace
}  // namespace moxi::test
