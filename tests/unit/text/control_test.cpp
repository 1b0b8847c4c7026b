#include "moxi/text/control.h"

#include <functional>
#include <string>

#include "moxi/model/screen.h"
#include "moxi/text/display.h"
#include "moxi/data/remoteaccess.h"
#include "text_fixture.h"

namespace moxi::test {
namespace {

class ControlTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ResetDisplayState();
    seam::InstallControlCodes();
    StartDoorOnFakePort();
    TheSession.UserName = "John Smith";
    TheSession.NodeNumber = 7;
  }
  void TearDown() override {
    seam::RunCommandHook = nullptr;
    ResetControlState();
    TextTest::TearDown();
  }
};

struct Case {
  const char* what;
  std::string in;
  std::function<void()> setup;  // session values
  std::string caller;           // bytes the caller receives
  std::string screen;           // start of local row 1
  std::function<void()> check;  // further state, or nullptr
};

const auto kAnsi = [] { TheSession.AnsiMode = true; };

// Each case once as one write and once a byte per write: the state carries.
TEST_F(ControlTest, CodesToCallerAndScreen) {
  const Case cases[] = {
      {"two grave accents write one", "a``b", nullptr, "a`b", "a`b", nullptr},
      {"a grave accent before no code is written", "`Q", nullptr, "`Q", "`Q", nullptr},
      {"no code letter", "`Z:x", nullptr, "`Z:x", "`Z:x", nullptr},
      {"argument outside the set", "`A1x:", nullptr, "`A1x:", "`A1x:", nullptr},
      {"colour without ANSI or AVATAR sends nothing", "`A14:x", nullptr, "x", "x",
       [] { EXPECT_EQ(TextAttr, 7); }},
      {"colour for ANSI", "`A14:x", kAnsi, "\x1b[1;33mx", "x", [] { EXPECT_EQ(TextAttr, 14); }},
      {"colour for AVATAR", "`a$1E:x", [] { TheSession.AvatarMode = true; }, "\x16\x01\x1ex", "x",
       [] { EXPECT_EQ(TextAttr, 0x1E); }},
      {"foreground 20 is 4 with blink", "`F20:", kAnsi, "\x1b[5;31m", "", [] { EXPECT_EQ(TextAttr, 0x84); }},
      {"palette entry", "`P300:", [] { TheSession.AnsiMode = true; ColourPalette[44] = 0x1F; }, "\x1b[1;44m", "",
       [] { EXPECT_EQ(TextAttr, 0x1F); }},
      {"centre code alone writes nothing", "`C:", nullptr, std::string(40, ' '), "", nullptr},
      {"column move never left of 1", "`X10:`X-90:a", kAnsi, "\x1b[9C\x1b[Ha", "a", nullptr},
      {"row and column move", "`G3,2:b`Y+1:c", kAnsi, "\x1b[2;3Hb\x1b[1Bc", "", nullptr},
      {"repeat", "`D196,5:", nullptr, std::string(5, '\xC4'), std::string(5, '\xC4'), nullptr},
      {"repeat without a count does nothing", "`D196:x", nullptr, "x", "x", nullptr},
      {"field width with dots, numeric right-justified", "\x0b...W", nullptr, "... 07", "... 07", nullptr},
      {"field width with dots, text cut", "\x06..A", nullptr, "..Jo", "..Jo", nullptr},
      {"no width: the whole value", "\x06" "A!", nullptr, "John Smith!", "John Smith!", nullptr},
      {"first word of the name, either case", "\x06w", nullptr, "John", "John", nullptr},
      {"no code character gives nothing", "\x06~x", nullptr, "x", "x", nullptr},
      {"downloads per upload", "\x06?",
       [] {
         TheSession.Downloads = 10;
         TheSession.Uploads = 4;
       },
       "2", "2", nullptr},
      {"no uploads divides by one", "\x06?", [] { TheSession.Downloads = 10; }, "10", "10", nullptr},
      {"uploads of -1 never divide by zero", "\x06@",
       [] {
         TheSession.DownloadKb = 9;
         TheSession.UploadKb = -1;
       },
       "9", "9", nullptr},
      {"nobody to forward to", "\x06>", nullptr, "Nobody", "Nobody", nullptr},
      {"ON and OFF of the attributes", "\x06X\x06Y", [] { TheSession.Attributes = 8; }, "ON OFF",
       "ON OFF", nullptr},
      {"flags", "\x06H", [] { TheSession.FlagSetA = 5; }, "X-X-----", "X-X-----", nullptr},
      {"negative numbers show as 0", "\x0bM", [] { TheSession.MinutesUsedToday = -5; }, "0", "0", nullptr},
      {"weekday and its short form (Sunday)", "\x0bG \x0bS", nullptr, "Sunday Sun", "Sunday Sun", nullptr},
      {"text by number", "\x0b]068", nullptr, "YN= Continue? [Yes/no/=]", "YN= Continue? [Yes/no/=]", nullptr},
      {"colour by hex digits", "\x0b[1ex", kAnsi, "\x1b[1;33;44mx", "x", [] { EXPECT_EQ(TextAttr, 0x1E); }},
      {"Ctrl-X without the CONFIG.RA flag is text", "\x18" "echo hi|", nullptr, "echo hi|", "echo hi|", nullptr},
      {"bell on the caller's line only", "\x07", nullptr, "\x07", "", nullptr},
      {"Ctrl-Z is dropped", "a\x1a" "b", nullptr, "ab", "ab", nullptr},
      {"control codes off", "\x06" "A\x0b" "W", [] { ControlCodes = false; }, "\x06" "A\x0b" "W", "", nullptr},
      {"backtick codes off", "`A14:", [] { BacktickCodes = false; }, "`A14:", "`A14:", nullptr},
  };
  for (const bool bytewise : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (bytewise ? " (a byte per write)" : ""));
      ResetControlState();
      ResetOutputState();
      InstallDoorDevice();
      ResetConsole();
      for (auto& row : Screen)
        for (auto& cell : row) cell = Cell{' ', 7};
      TheSession.AnsiMode = TheSession.AvatarMode = false;
      RemoteAttr = 7;
      host.now.weekday = 0;
      std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
      SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
      TheSession.TimeLeft = 120;
      TheSession.StatusPage = 10;
      TheSession.UserName = "John Smith";
      if (c.setup) c.setup();
      Caller();
      if (bytewise) {
        for (char ch : c.in) DoorWrite(std::string_view(&ch, 1));
      } else {
        DoorWrite(c.in);
      }
      if (std::string(c.what) != "centre code alone writes nothing" || !bytewise) {
        EXPECT_EQ(Caller(), c.caller);
      } else {
        Caller();  // a centre code only centres at the start of a write
      }
      if (!c.screen.empty()) {
        EXPECT_EQ(ScreenText(0, 0, static_cast<int>(c.screen.size())), c.screen);
      }
      if (c.check) c.check();
      EXPECT_TRUE(TranslateIdle());
    }
  }
}

// Texts of a .RAL file with colours: a whole text (^K ]) comes in its colour,
// on every terminal the right code or none; a text that is a value inside a
// field (ON/OFF, weekday, date format, month, Nobody, sex) comes without.
TEST_F(ControlTest, TextsWithColoursNeverShowTheirCode) {
  UseTextList(
      "67 14 You are about to be disconnected for inactivity!\n"
      "68 11 YN= Continue? [Yes/no/=]\\xFF\n"
      "117 10 ON \n118 12 OFF\n251 13 Sunday\n389 9 Jun\n480 9 DD-Mmm-YY\n489 5 Nobody\n652 6 Male\n");
  const std::string fields = "\x06X|\x06.....Y|\x0bG|\x0bS|\x06<|\x06>|\x06'|\x06" "F";
  const std::string values = "ON |.....OFF  |Sunday|Sun|DD-Mmm-YY|Nobody|Male|15-Jun-24";
  const struct {
    const char* what;
    bool ansi, avatar;
    std::string text67, text68;
  } terminals[] = {
      {"plain", false, false, "You are", "YN= Continue?"},
      {"ANSI", true, false, "\x1b[1;33mYou are", "YN= \x1b[1;36mContinue?"},
      {"AVATAR", false, true, "\x16\x01\x0eYou are", "YN= \x16\x01\x0b" "Continue?"},
  };
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.what);
    host.now.weekday = 0;
    TheSession.Attributes = 8;
    TheSession.DateFormat = 4;
    TheSession.Sex = 1;
    TheSession.LastCallDate = "06-15-24";
    TheSession.AnsiMode = t.ansi;
    TheSession.AvatarMode = t.avatar;
    RemoteAttr = TextAttr = 7;
    Caller();
    DoorWrite(std::string("`A7:\x0b]067|`A7:\x0b]068|`A7:") + fields);
    const std::string out = Caller();
    EXPECT_EQ(out.find('`'), std::string::npos) << out;
    EXPECT_NE(out.find(t.text67), std::string::npos) << out;
    EXPECT_NE(out.find(t.text68), std::string::npos) << out;
    EXPECT_NE(out.find(values), std::string::npos) << out;
  }
}

// An unfinished code takes the start of the next write, whoever writes it.
TEST_F(ControlTest, StateCarriesAcrossWrites) {
  DoorWrite(std::string("Hi \x06"));
  DoorWrite(std::string("A, welcome"));
  EXPECT_EQ(Caller(), "Hi John Smith, welcome");
  DoorWrite(std::string("`A1"));
  EXPECT_FALSE(TranslateIdle());
  DoorWrite(std::string("4:x"));
  EXPECT_EQ(Caller(), "x");
  // A backtick code longer than its ten characters loses its tail.
  TheSession.AnsiMode = true;
  DoorWrite(std::string("`A0000000014:y"));
  EXPECT_EQ(Caller(), "\x1b[30my");
  EXPECT_EQ(TextAttr, 0);
}

TEST_F(ControlTest, FilesReadByCodes) {
  ASSERT_TRUE(MakeDir(root_ + "/msg"));
  TheSettings.MsgBaseDir = root_ + "/msg";
  DoorWrite(std::string("\x0b" "C/\x0b" "D/\x0b" "E/\x0bH/[\x06#][\x06)]"));
  EXPECT_EQ(Caller(), "0/0/0/0/[][]") << "missing files";
  Write(root_ + "/msg/MSGINFO.BBS", std::string("\x05\x00\x10\x00\x00\x01", 6));
  Write(root_ + "/msg/USERS.BBS", std::string(3 * 1016 + 5, 'u'));
  std::string groups(3 * 153, '\0');
  groups[153 + 2] = 5;
  groups.replace(153 + 3, 5, "Games");
  Write(root_ + "/ra/FGROUPS.RA", groups);
  Write(root_ + "/start/MGROUPS.RA", groups.substr(0, 153));
  TheSession.FileGroup = 2;
  TheSession.MsgGroup = 2;
  DoorWrite(std::string("\x0b" "C/\x0b" "D/\x0b" "E/\x0bH/[\x06#][\x06)]"));
  EXPECT_EQ(Caller(), "256/5/16/3/[Games][]") << "group 2 is not in the start directory's MGROUPS.RA";
  Write(root_ + "/msg/MSGINFO.BBS", "abc");  // too short: "0"
  DoorWrite(std::string("\x0b" "D"));
  EXPECT_EQ(Caller(), "0");
}

TEST_F(ControlTest, HangUpAndUserHook) {
  static std::string got;
  got.clear();
  UserCodeHook = [](const std::string& t) { got = t; };
  DoorWrite(std::string("`U12,AB:"));
  EXPECT_EQ(got, "12,AB");
  host.comm.dtrDropsCarrier = false;
  DoorWrite(std::string("\x0bX"));
  EXPECT_FALSE(host.comm.dtr);
}

TEST_F(ControlTest, CommandAfterCtrlXRunsWithTheScreenKept) {
  static std::string ran;
  ran.clear();
  seam::RunCommandHook = [](const std::string& line) {
    ran = line;
    EXPECT_EQ(ScreenText(0, 0, 6), "      ") << "the local screen is cleared for the command";
  };
  TheSettings.ControlXCommands = true;
  DoorWrite(std::string("before\x18prog *N|after"));
  EXPECT_EQ(ran, "prog *N");
  EXPECT_EQ(Caller(), "beforeafter");
  EXPECT_EQ(ScreenText(0, 0, 11), "beforeafter");
}

TEST_F(ControlTest, CtrlAWaitsForEnter) {
  host.PushKeys(std::string("x\0\x4b\r", 4));  // x and cursor left are no Enter
  DoorWrite(std::string("a\x01" "b"));
  EXPECT_EQ(Caller(), "ab");
  EXPECT_FALSE(host.KeyPressed());
}

// A display file that holds ^K ! shows a second file inside the first; the
// inner call leaves the stop keys alone.
TEST_F(ControlTest, NestedDisplayFile) {
  ASSERT_TRUE(MakeDir(root_ + "/lang"));
  SetStr(LanguageRecord, lang::DisplayDir, root_ + "/lang");
  Write(root_ + "/lang/OUTER.ASC", "one \x0b!INNER| three\r\n");
  // A screen that names itself is shown to a depth of eight, not forever.
  Write(root_ + "/lang/INNER.ASC", "two\x0b!INNER|");
  EXPECT_EQ(DisplayFile("OUTER", "sS", 0), kDisplayDone);
  const std::string out = Caller();
  std::string twos;
  for (int i = 0; i < 7; ++i) twos += "two";
  EXPECT_EQ(out, "one " + twos + " three\r\n");
  EXPECT_FALSE(DisplayInProgress);
  EXPECT_TRUE(StopKeys.empty());
  // ^K ! outside a display: a top-level call with the default stop keys.
  Write(root_ + "/lang/LEAF.ASC", "leaf");
  DoorWrite(std::string("\x0b!LEAF|!"));
  EXPECT_EQ(Caller(), "leaf!");
  EXPECT_FALSE(DisplayInProgress);
}

}  // namespace
}  // namespace moxi::test
