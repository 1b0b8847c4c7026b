#include "moxi/text/lineinput.h"

#include <bitset>
#include <string>

#include "moxi/model/screen.h"
#include "text_fixture.h"

namespace moxi::test {
namespace {

std::string Ext(char scan) { return std::string(1, '\0') + scan; }
const std::string kHome = Ext(71), kEnd = Ext(79), kLeft = Ext(75), kRight = Ext(77), kUp = Ext(72),
                  kDown = Ext(80), kShiftTab = Ext(15), kIns = Ext(82), kDel = Ext(83), kCtrlLeft = Ext(115),
                  kCtrlRight = Ext(116), kF1 = Ext(59);

std::bitset<256> Set(const std::string& chars) {
  std::bitset<256> b;
  for (unsigned char c : chars) b.set(c);
  return b;
}
std::bitset<256> Printable() {
  std::bitset<256> b;
  for (int c = 32; c < 127; ++c) b.set(c);
  return b;
}
const std::bitset<256> kDigits = Set("0123456789");
const std::bitset<256> kEnter = Set("\r");

struct Settings {
  bool clearFirst = true, atEnd = true, insert = true;
};

class LineInputTest : public TextTest {
 protected:
  void TearDown() override {
    EditClearFirst = EditCursorAtEnd = EditInsert = true;
    TextTest::TearDown();
  }
  // Edits s in a field at column 5, row 3 and checks that the screen shows
  // exactly the string and the fill afterwards.
  uint8_t Edit(std::string& s, uint8_t width, const std::string& keys, std::bitset<256> allowed = kDigits,
               std::bitset<256> exits = kEnter, Settings st = {}) {
    EditClearFirst = st.clearFirst;
    EditCursorAtEnd = st.atEnd;
    EditInsert = st.insert;
    for (auto& cell : Screen[2]) cell = Cell{' ', 7};
    GotoXY(5, 3);
    host.PushKeys(keys);
    uint8_t r = EditLine(s, width, allowed, exits, '.');
    std::string want = s + std::string(width - std::min<size_t>(s.size(), width), '.');
    EXPECT_EQ(ScreenText(2, 4, width), want) << "screen after keys";
    EXPECT_EQ(ScreenText(2, 4 + width, 1), " ") << "nothing written right of the field";
    return r;
  }
  int CursorField() const { return CursorCol - 4; }  // cursor as a field position
};

TEST_F(LineInputTest, KeyTable) {
  const struct {
    const char* name;
    std::string initial;
    uint8_t width;
    std::string keys;
    Settings st;
    std::string result;
    int bells;
  } cases[] = {
      {"first character clears the old contents", "123", 5, "4\r", {}, "4", 0},
      {"a cursor key ends clear-first", "123", 5, kLeft + "4\r", {}, "1243", 0},
      {"typing after clear-first off inserts at the end", "12", 5, "34\r", {false}, "1234", 0},
      {"cursor at the start", "12", 5, "3\r", {false, false}, "312", 0},
      {"overwrite at the start", "123", 5, "9\r", {false, false, false}, "923", 0},
      {"overwrite grows at the end", "12", 5, "34\r", {false, true, false}, "1234", 0},
      {"full field refuses in insert mode", "123", 3, kEnd + "4\r", {}, "123", 1},
      {"full field refuses in overwrite mode at the end", "123", 3, kEnd + "4\r", {true, true, false}, "123", 1},
      {"full field overwrites inside", "123", 3, kHome + "9\r", {true, true, false}, "923", 0},
      {"not allowed rings", "", 5, "1a2\r", {}, "12", 1},
      {"too long a string is cut", "123456", 4, kEnd + "\r", {}, "1234", 0},
      {"Ctrl-Y clears", "123", 5, kEnd + "\x19" "7\r", {}, "7", 0},
      {"Ctrl-V toggles to overwrite", "123", 5, kHome + "\x16" "9\r", {}, "923", 0},
      {"Ins toggles to overwrite", "123", 5, kHome + kIns + "9\r", {}, "923", 0},
      {"Ins twice is insert again", "123", 5, kHome + kIns + kIns + "9\r", {}, "9123", 0},
      {"backspace at the end", "123", 5, "\b\r", {}, "12", 0},
      {"backspace inside", "123", 5, kLeft + "\b\r", {}, "13", 0},
      {"backspace at the start does nothing", "123", 5, kHome + "\b\r", {}, "123", 0},
      {"del under the cursor", "123", 5, kHome + kDel + "\r", {}, "23", 0},
      {"del at the end does nothing", "123", 5, kEnd + kDel + "\r", {}, "123", 0},
      {"home and end", "23", 6, kHome + "1" + kEnd + "4\r", {}, "1234", 0},
      {"left and right", "13", 5, kLeft + kLeft + kRight + "2\r", {}, "123", 0},
      {"right at the end stays", "12", 5, kRight + "3\r", {}, "123", 0},
      {"other extended keys do nothing", "12", 5, kF1 + "3\r", {}, "123", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.bellCount = 0;
    std::string s = c.initial;
    EXPECT_EQ(Edit(s, c.width, c.keys, kDigits, kEnter, c.st), '\r');
    EXPECT_EQ(s, c.result);
    EXPECT_EQ(host.bellCount, c.bells);
  }
}

TEST_F(LineInputTest, WordMoves) {
  const struct {
    std::string keys;
    std::string result;
  } cases[] = {
      {kCtrlLeft + "X\r", "one two Xthree"},
      {kCtrlLeft + kCtrlLeft + "X\r", "one Xtwo three"},
      {kCtrlLeft + kCtrlLeft + kCtrlLeft + kCtrlLeft + "X\r", "Xone two three"},
      {kHome + kCtrlRight + "X\r", "one Xtwo three"},
      {kHome + kCtrlRight + kCtrlRight + "X\r", "one two Xthree"},
      {kHome + kCtrlRight + kCtrlRight + kCtrlRight + "X\r", "one two threeX"},
      {kCtrlRight + "X\r", "one two threeX"},  // at the end: stays
      // From the one blank between two words: the start of the next word.
      {kHome + kRight + kRight + kRight + kCtrlRight + "X\r", "one Xtwo three"},
      // From the second letter of a word: the start of that word.
      {kHome + kRight + kRight + kRight + kRight + kRight + kCtrlLeft + "X\r", "one Xtwo three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::string s = "one two three";
    EXPECT_EQ(Edit(s, 20, c.keys, Printable(), kEnter, {false}), '\r');
    EXPECT_EQ(s, c.result);
  }
}

TEST_F(LineInputTest, ExitCodes) {
  const std::bitset<256> all = Set(std::string("\0\x01\x02\x03\x04\x05\x06\r", 8));
  const struct {
    const char* name;
    std::string initial;
    std::string keys;
    Settings st;
    int code;
  } cases[] = {
      {"up", "12", kUp, {}, 1},
      {"down", "12", kDown, {}, 2},
      {"shift-tab", "12", kShiftTab, {}, 3},
      {"left at the start", "12", kLeft, {true, false}, 4},
      {"right at the end", "12", kRight, {}, 5},
      {"field filled", "", "123", {}, 6},
      {"home gives 0", "12", kHome, {}, 0},
      {"del gives 0", "12", kDel, {}, 0},
      {"left inside gives 0", "12", kLeft, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = c.initial;
    EXPECT_EQ(Edit(s, 3, c.keys, kDigits, all, c.st), c.code);
  }
}

TEST_F(LineInputTest, FullFieldEndsOnlyWhenSixIsAnExitKey) {
  std::string s;
  EXPECT_EQ(Edit(s, 3, "1234\r"), '\r');  // the fourth digit rings, Enter ends
  EXPECT_EQ(s, "123");
  EXPECT_EQ(host.bellCount, 1);
  s.clear();
  EXPECT_EQ(Edit(s, 3, "123", kDigits, Set("\r\x06")), 6);
  EXPECT_EQ(s, "123");
}

TEST_F(LineInputTest, KeyInBothSetsIsTakenThenReturned) {
  std::string s = "ab";
  EXPECT_EQ(Edit(s, 5, "Y", Printable(), Set("Y\r"), {false}), 'Y');
  EXPECT_EQ(s, "abY");
}

TEST_F(LineInputTest, EnterOutsideTheExitSetRings) {
  std::string s;
  EXPECT_EQ(Edit(s, 5, "1\r\x1b", kDigits, Set("\x1b")), 0x1b);
  EXPECT_EQ(s, "1");
  EXPECT_EQ(host.bellCount, 1);  // Enter; Escape is an exit key and does not ring
}

TEST_F(LineInputTest, GraveAccentRefusedWhileBacktickCodesAreOn) {
  std::string s;
  EXPECT_EQ(Edit(s, 10, "a`b\r", Printable()), '\r');
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(host.bellCount, 1);
  BacktickCodes = false;
  s.clear();
  EXPECT_EQ(Edit(s, 10, "a`b\r", Printable()), '\r');
  EXPECT_EQ(s, "a`b");
}

TEST_F(LineInputTest, CursorPlacement) {
  std::string s = "12";
  EditClearFirst = EditCursorAtEnd = EditInsert = true;
  GotoXY(5, 3);
  host.PushKeys(kLeft);
  host.onIdle = [&](FakeHost&) {
    EXPECT_EQ(CursorField(), 1);
    EXPECT_EQ(CursorRow, 2);
    host.PushKeys("\r");
  };
  EditLine(s, 6, kDigits, kEnter, '.');
  host.onIdle = nullptr;
  EXPECT_EQ(ScreenText(2, 4, 6), "12....");
}

// What a terminal without ANSI or AVATAR shows on one line: characters and BS.
std::string PlainLine(const std::string& bytes) {
  std::string line(20, ' ');
  size_t x = 0;
  for (char c : bytes) {
    if (c == '\b') {
      if (x > 0) --x;
    } else if (static_cast<unsigned char>(c) >= 32 && x < line.size()) {
      line[x++] = c;
    }
  }
  return line;
}

TEST_F(LineInputTest, CallerSeesTheSameFieldOnAPlainTerminal) {
  StartDoorOnFakePort();
  const struct {
    std::string initial, keys;
    const char* shown;
  } cases[] = {
      {"abc", kHome + kRight + kRight + "X" + kEnd + "\r", "abXc."},
      {"abcd", kHome + kRight + kDel + kCtrlRight + "\r", "acd.."},
      {"ab cd", kHome + kCtrlRight + "\b\r", "abcd."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial + " -> " + c.shown);
    ResetConsole();
    GotoXY(5, 3);
    Caller();
    std::string s = c.initial;
    EditClearFirst = false;
    host.PushKeys(c.keys);
    EXPECT_EQ(EditLine(s, 5, Printable(), kEnter, '.'), '\r');
    EXPECT_EQ(ScreenText(2, 4, 5), c.shown);
    std::string sent = Caller();
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);  // no codes a plain terminal cannot take
    EXPECT_EQ(PlainLine(sent).substr(0, 5), c.shown);
  }
}

TEST_F(LineInputTest, AnsiCallerGetsCursorCodes) {
  StartDoorOnFakePort();
  TheSession.AnsiMode = true;
  GotoXY(5, 3);
  std::string s = "abc";
  EditClearFirst = false;
  host.PushKeys(kHome + "\r");
  EditLine(s, 5, Printable(), kEnter, '.');
  EXPECT_EQ(Caller(), "abc..\x1b[2D\x1b[3D");  // back to the end of the text, then home
}

}  // namespace
}  // namespace moxi::test
