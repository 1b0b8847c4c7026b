// Text from a caller or another node on both screens: every way it reaches
// the output shows it and carries none of it out.
#include <bitset>
#include <functional>
#include <string>

#include "moxi/model/screen.h"
#include "moxi/text/display.h"
#include "moxi/text/lineinput.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/strings.h"
#include "text_fixture.h"

namespace moxi::test {
namespace {

using namespace std::string_literals;

// What the caller and the local screen got from one piece of outside text.
struct Seen {
  std::string caller;  // bytes on the caller's line
  std::string row;     // the local row written on, from column 1
  int x = 0, y = 0;    // the local cursor afterwards
  std::string top;     // the start of the local top row
};

class CallerTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ResetDisplayState();
    seam::InstallControlCodes();
    TheSettings.MultiLine = true;
    TheSettings.ControlXCommands = true;
    StartDoorOnFakePort();
    TheSession.AnsiMode = true;  // the caller's terminal would act on ANSI codes
    host.comm.dtrDropsCarrier = false;
    hookRan = false;
    UserCodeHook = [](const std::string&) { hookRan = true; };
    seam::RunCommandHook = [](const std::string&) { hookRan = true; };
  }
  void TearDown() override {
    host.onIdle = nullptr;
    ResetControlState();
    seam::RunCommandHook = nullptr;
    TextTest::TearDown();
  }
  // A marker on the top row and the cursor at column 1 of row 5.
  void Prepare() {
    DoorClrScr();
    WriteAt(0, 0, "MARKER");
    GotoXY(1, 5);
    Caller();
  }
  Seen Take() {
    Seen s;
    s.caller = Caller();
    s.row = ScreenText(4);
    s.row.erase(s.row.find_last_not_of(' ') + 1);
    s.x = WhereX();
    s.y = WhereY();
    s.top = ScreenText(0, 0, 6);
    return s;
  }
  static bool hookRan;
};
bool CallerTextTest::hookRan = false;

TEST_F(CallerTextTest, HostileTextIsShownOnBothScreensAndNeverActs) {
  const struct {
    const char* what;
    std::string text, shown;
    // A Ctrl-A in a node message is its wait for Enter, not shown.
    std::string nodeShown = "";
    bool oneNodeLine = true;  // CR and LF end the lines of a node file
  } texts[] = {
      {"clear and place fake text", "\x1b[2J\x1b[12;20HSYSOP: lvl 9999", "?[2J?[12;20HSYSOP: lvl 9999"},
      {"cursor report request", "Jan\x1b[6n", "Jan?[6n"},
      {"AVATAR colour, clear and move", "\x16\x01\x0e\x0c\x16\x08\x02\x02x", "????????x", "???????x"},
      {"AVATAR repeat", "\x19X\x50", "?XP"},
      {"backtick codes", "`S:`G1,1:`A14:`U1:", "`S:`G1,1:`A14:`U1:"},
      {"^F, ^K and ^X codes", "\x06" "A\x0b" "X\x0b!F|\x18rm x|", "?A?X?!F|?rm x|"},
      {"line ends", "a\r\nb\rc\n", "a??b?c?", "", false},
      {"tab, bell, backspace, NUL, shift-out, enquiry and DEL", "a\tb\x07\x08\x00\x0e\x05\x7f" "c"s,
       "a?b??????c"},
      {"code page 437 letters and lines stay", "J\x81rgen \xc9\xcd\xbb \xff", "J\x81rgen \xc9\xcd\xbb \xff"},
  };
  // A value of the session shown by its ^F or ^K code.
  auto byCode = [this](std::string Session::*field, std::string code) {
    return [this, field, code](const std::string& s) {
      TheSession.*field = s;
      DoorWrite(code);
      return Take();
    };
  };
  // Every place where outside text enters the output, each taking one text.
  const struct {
    const char* what;
    std::function<Seen(const std::string&)> show;
  } paths[] = {
      {"the caller's name by ^F A", byCode(&Session::UserName, "\x06" "A")},
      {"the caller's handle by ^F 3", byCode(&Session::Handle, "\x06" "3")},
      {"the last caller by ^K B", byCode(&Session::LastCaller, "\x0b" "B")},
      {"a caller's text written by the door",
       [this](const std::string& s) {
         WriteCallerText(s);
         return Take();
       }},
      {"a message from another node",
       [this](const std::string& s) {
         // Seen at the Ctrl-A wait after it: the clear screen that ends the
         // messages is the kit's own.
         Write(root_ + "/ra/NODE1.RA", s + "\x01\r\n");
         Seen r;
         host.onIdle = [&](FakeHost& h) {
           if (!h.keys.empty()) return;
           const Seen now = Take();
           r = Seen{r.caller + now.caller, now.row, now.x, now.y, now.top};
           h.PushKeys("\r");
         };
         ShowNodeMessages();
         host.onIdle = nullptr;
         return r;
       }},
      {"a line given to the line editor",
       [this](const std::string& s) {
         std::string line = s;
         host.PushKeys("\r");
         EditLine(line, static_cast<uint8_t>(s.size()), {}, std::bitset<256>().set('\r'), ' ');
         return Take();
       }},
  };
  for (const auto& p : paths) {
    for (const auto& c : texts) {
      SCOPED_TRACE(std::string(p.what) + ": " + c.what);
      const bool node = std::string(p.what).find("node") != std::string::npos;
      if (node && !c.oneNodeLine) continue;
      const std::string& shown = node && !c.nodeShown.empty() ? c.nodeShown : c.shown;
      Prepare();
      const Seen s = p.show(c.text);
      EXPECT_EQ(s.caller, shown);
      EXPECT_EQ(s.row, shown);
      EXPECT_EQ(s.top, "MARKER") << "the local screen was cleared";
      EXPECT_EQ(s.y, 5) << "the local cursor moved";
      EXPECT_EQ(s.x, static_cast<int>(shown.size()) + 1) << "the local cursor moved";
      EXPECT_TRUE(host.comm.dtr) << "^K X hung up";
      EXPECT_FALSE(hookRan) << "a command or user code ran";
      EXPECT_TRUE(TranslateIdle()) << "the interpreter is still collecting";
      EXPECT_TRUE(BacktickCodes && ControlCodes) << "codes are on again for the door's own text";
    }
  }
}

TEST_F(CallerTextTest, TypedControlsEchoAsGlyphs) {
  // A door that lets every key into the line: the typed bytes are the
  // caller's, the echo shows them.
  std::bitset<256> all;
  all.set();
  all.reset('\r');
  all.reset('`');
  Prepare();
  std::string line;
  host.PushKeys("\x1b[2J\x06" "A\x0b" "X\x7f\r");
  EditLine(line, 20, all, std::bitset<256>().set('\r'), ' ');
  EXPECT_EQ(line, "\x1b[2J\x06" "A\x0b" "X\x7f") << "the line keeps what was typed";
  const Seen s = Take();
  EXPECT_EQ(s.row, "?[2J?A?X?");
  // The editor's own cursor codes go out; none of the typed ones does.
  EXPECT_EQ(s.caller.find("\x1b[2J"), std::string::npos) << s.caller;
  EXPECT_EQ(s.caller.find_first_of("\x06\x0b\x7f"), std::string::npos) << s.caller;
  EXPECT_NE(s.caller.find("?[2J?A?X?"), std::string::npos) << s.caller;
  EXPECT_EQ(s.top, "MARKER");
  EXPECT_TRUE(host.comm.dtr);
}

TEST_F(CallerTextTest, TheDoorsOwnCodesStillAct) {
  // Only outside text is defused: a door's text keeps its codes, and the
  // name inside it is shown.
  TheSession.UserName = "Eve\x1b[2J";
  Prepare();
  DoorWrite("`A14:Hi \x06" "A");
  EXPECT_EQ(Caller(), "\x1b[1;33mHi Eve?[2J");
  EXPECT_EQ(TextAttr, 14);
}

}  // namespace
}  // namespace moxi::test
