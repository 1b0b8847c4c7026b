// Bytes in, screen out: the local ANSI interpreter and the AVATAR filter,
// each case fed whole and again one byte per write.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "moxi/terminal/output_local.h"
#include "output_fixture.h"

namespace moxi::test {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  int x0, y0;        // cursor before
  uint8_t attr0;     // TextAttr (and RemoteAttr) before
  int x, y;          // cursor after
  uint8_t attr;      // TextAttr after
  int row;           // a row (1-based) to compare, 0 for none
  std::string text;  // its first characters
  std::string caller = "\x01";  // caller's bytes; "\x01" = the bytes as written
};

std::string Esc(const std::string& s) { return "\x1b" + s; }
std::string Seq(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

class InterpreterTest : public OutputTest {
 protected:
  // Row 1 holds "ABCDEFGHIJ", row 2 "abcdefghij", row 3 "0123456789".
  void Prepare(const Case& c) {
    for (auto& r : Screen)
      for (auto& cell : r) cell = Cell{' ', 7};
    ResetConsole();
    ResetOutputState();
    ResetControlState();
    InstallDoorDevice();
    const char* rows[] = {"ABCDEFGHIJ", "abcdefghij", "0123456789"};
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 10; ++i) Screen[r][i] = Cell{static_cast<uint8_t>(rows[r][i]), 7};
    TextAttr = RemoteAttr = c.attr0;
    GotoXY(c.x0, c.y0);
    Caller();
  }

  Snapshot Run(const Case& c, bool bytewise) {
    Prepare(c);
    if (bytewise) {
      for (char b : c.bytes) DoorWrite(b);
    } else {
      DoorWrite(c.bytes);
    }
    return Snapshot::Take(Caller());
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Snapshot whole = Run(c, false);
    EXPECT_EQ(Cursor(), std::make_pair(c.x, c.y));
    EXPECT_EQ(TextAttr, c.attr);
    EXPECT_FALSE(AnsiInEscape);
    EXPECT_TRUE(AvatarPending.empty());
    if (c.row > 0) {
      EXPECT_EQ(ScreenText(c.row - 1, 0, static_cast<int>(c.text.size())), c.text);
    }
    EXPECT_EQ(whole.caller, c.caller == "\x01" ? c.bytes : c.caller);
    const Snapshot single = Run(c, true);
    EXPECT_TRUE(whole.SameAs(single)) << "one byte per write differs from one write";
  }
};

TEST_F(InterpreterTest, AnsiFinals) {
  const Case cases[] = {
      {"CUU 1", Esc("[A"), 10, 5, 7, 10, 4, 7, 0, ""},
      {"CUU 3", Esc("[3A"), 10, 5, 7, 10, 2, 7, 0, ""},
      {"CUU to row 1", Esc("[4A"), 10, 5, 7, 10, 1, 7, 0, ""},
      {"CUU not below its row", Esc("[5A"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"CUD", Esc("[B"), 10, 5, 7, 10, 6, 7, 0, ""},
      {"CUD 20", Esc("[20B"), 10, 5, 7, 10, 25, 7, 0, ""},
      {"CUD out of window ignored", Esc("[21B"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"CUF", Esc("[C"), 10, 5, 7, 11, 5, 7, 0, ""},
      {"CUF to 80", Esc("[70C"), 10, 5, 7, 80, 5, 7, 0, ""},
      {"CUF past 80 ignored", Esc("[71C"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"CUB", Esc("[D"), 10, 5, 7, 9, 5, 7, 0, ""},
      {"CUB to 1", Esc("[9D"), 10, 5, 7, 1, 5, 7, 0, ""},
      {"CUB not past its column", Esc("[10D"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"CUP home", Esc("[H"), 10, 5, 7, 1, 1, 7, 0, ""},
      {"CUP row;col", Esc("[5;7H"), 1, 1, 7, 7, 5, 7, 0, ""},
      {"HVP zeros are 1", Esc("[0;0f"), 10, 5, 7, 1, 1, 7, 0, ""},
      {"CUP column only", Esc("[;12H"), 10, 5, 7, 12, 1, 7, 0, ""},
      {"CUP row only", Esc("[12H"), 10, 5, 7, 1, 12, 7, 0, ""},
      {"CUP outside ignored", Esc("[30;5H"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"ED 2 clears and homes", Esc("[2J"), 10, 5, 0x1F, 1, 1, 0x1F, 1, "          "},
      {"ED 0 does nothing", Esc("[J"), 10, 5, 7, 10, 5, 7, 1, "ABCDEFGHIJ"},
      {"ED 1 does nothing", Esc("[1J"), 10, 5, 7, 10, 5, 7, 1, "ABCDEFGHIJ"},
      {"EL", Esc("[K"), 4, 1, 7, 4, 1, 7, 1, "ABC       "},
      {"IL", Esc("[L"), 4, 2, 7, 4, 2, 7, 2, "          "},
      {"IL moves rows down", Esc("[2L"), 4, 1, 7, 4, 1, 7, 3, "ABCDEFGHIJ"},
      {"DL", Esc("[M"), 4, 1, 7, 4, 1, 7, 1, "abcdefghij"},
      {"DL 2", Esc("[2M"), 4, 1, 7, 4, 1, 7, 1, "0123456789"},
      {"DL more than the window", Esc("[200M"), 4, 1, 7, 4, 1, 7, 1, "          "},
      {"save and restore", Esc("[s") + Esc("[20;70H") + Esc("[u"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"DSR ignored", Esc("[6n"), 10, 5, 7, 10, 5, 7, 0, ""},
      {"R P h l @ ignored", Esc("[R") + Esc("[P") + Esc("[7h") + Esc("[7l") + Esc("[4@"), 10, 5, 7, 10, 5, 7, 5,
       "          "},
      {"final after a new [", Esc("[5[2C"), 10, 5, 7, 12, 5, 7, 0, ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(InterpreterTest, AnsiAttributes) {
  const Case cases[] = {
      {"bold yellow", Esc("[1;33m"), 1, 1, 7, 1, 1, 0x0E, 0, ""},
      {"missing is reset", Esc("[m"), 1, 1, 0x9E, 1, 1, 0x07, 0, ""},
      {"0", Esc("[0m"), 1, 1, 0x9E, 1, 1, 0x07, 0, ""},
      {"1", Esc("[1m"), 1, 1, 0x17, 1, 1, 0x1F, 0, ""},
      {"2", Esc("[2m"), 1, 1, 0x1F, 1, 1, 0x17, 0, ""},
      {"22", Esc("[22m"), 1, 1, 0x1F, 1, 1, 0x17, 0, ""},
      {"4 underline is blue", Esc("[4m"), 1, 1, 0x9F, 1, 1, 0x11, 0, ""},
      {"5", Esc("[5m"), 1, 1, 0x07, 1, 1, 0x87, 0, ""},
      {"7 reverse", Esc("[7m"), 1, 1, 0x9F, 1, 1, 0x70, 0, ""},
      {"8 hidden", Esc("[8m"), 1, 1, 0x9F, 1, 1, 0x00, 0, ""},
      {"24", Esc("[24m"), 1, 1, 0x9E, 1, 1, 0x17, 0, ""},
      {"25 takes RemoteAttr's foreground", Esc("[1;31;25m"), 1, 1, 0x9A, 1, 1, 0x1A, 0, ""},
      {"27", Esc("[27m"), 1, 1, 0x70, 1, 1, 0x07, 0, ""},
      {"colours through the map", Esc("[31;44m"), 1, 1, 0x8F, 1, 1, 0x9C, 0, ""},
      {"all foregrounds", Esc("[30;31;32;33;34;35;36;37m"), 1, 1, 0x10, 1, 1, 0x17, 0, ""},
      {"255 read whole, no effect", Esc("[255m") + "x", 1, 1, 0x1E, 2, 1, 0x1E, 1, "xBC"},
      {"256 ends at the 6; m is text", Esc("[256m"), 1, 1, 0x1E, 2, 1, 0x1E, 1, "mBC"},
      {"100th parameter used", Esc("[") + std::string(99, ';') + "1m", 1, 1, 0x07, 1, 1,
       0x0F, 0, ""},
      {"101st parameter ignored", Esc("[") + std::string(100, ';') + "1m", 1, 1, 0x07, 1, 1, 0x07, 0, ""},
  };
  for (const Case& c : cases) {
    Check(c);
    EXPECT_EQ(RemoteAttr, c.attr) << c.name;
  }
}

TEST_F(InterpreterTest, AvatarLocalExecution) {
  const Case cases[] = {
      {"^V^A", Seq({22, 1, 0x1E}), 1, 1, 7, 1, 1, 0x1E, 0, ""},
      {"^V^A drops blink", Seq({22, 1, 0x9E}), 1, 1, 7, 1, 1, 0x1E, 0, ""},
      {"^V^B", Seq({22, 2}), 1, 1, 0x1E, 1, 1, 0x9E, 0, ""},
      {"^V^C", Seq({22, 3}), 10, 5, 7, 10, 4, 7, 0, ""},
      {"^V^C at the top", Seq({22, 3}), 10, 1, 7, 10, 1, 7, 0, ""},
      {"^V^D", Seq({22, 4}), 10, 5, 7, 10, 6, 7, 0, ""},
      {"^V^E", Seq({22, 5}), 10, 5, 7, 9, 5, 7, 0, ""},
      {"^V^F", Seq({22, 6}), 10, 5, 7, 11, 5, 7, 0, ""},
      {"^V^G", Seq({22, 7}), 4, 2, 7, 4, 2, 7, 2, "abc       "},
      {"^V^H row col", Seq({22, 8, 3, 7}), 10, 5, 7, 7, 3, 7, 0, ""},
      {"^V^I inserts", Seq({22, 9}) + "X", 3, 1, 7, 4, 1, 7, 1, "ABXCDEFGHIJ"},
      {"^V^N deletes", Seq({22, 14}), 3, 1, 7, 3, 1, 7, 1, "ABDEFGHIJ "},
      {"^V^J scrolls an area up", Seq({22, 10, 1, 1, 2, 3, 4}), 9, 9, 7, 9, 9, 7, 1, "AbcdEFG"},
      {"^V^J 0 clears the area", Seq({22, 10, 0, 1, 2, 2, 4}), 9, 9, 7, 9, 9, 7, 2, "a   e"},
      {"^V^K scrolls an area down", Seq({22, 11, 1, 1, 1, 2, 3}), 9, 9, 7, 9, 9, 7, 2, "ABCdefg"},
      {"^V^L clears an area", Seq({22, 12, 0x9F, 2, 3}), 2, 1, 7, 2, 1, 0x1F, 2, "a   e"},
      {"^V^M fills an area", Seq({22, 13, 0x1E, '*', 2, 2}), 80, 1, 7, 80, 1, 0x1E, 0, ""},
      {"^V^Y repeats to both", Seq({22, 25, 2, 'a', 'b', 3}), 1, 5, 7, 7, 5, 7, 5, "ababab", "ababab"},
      {"^Y local only", Seq({25, 'x', 5}), 1, 5, 7, 6, 5, 7, 5, "xxxxx "},
      {"FF", "\x0c", 10, 5, 7, 1, 1, 3, 1, "          ", std::string("\x16\x01\x03\x0c", 4)},
      {"^V then no command", Seq({22, 0x1F}), 1, 5, 7, 3, 5, 7, 5, "\x16\x1F "},
      {"^V ^V is text", Seq({22, 22}), 1, 5, 7, 3, 5, 7, 5, "\x16\x16 "},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(InterpreterTest, AvatarFillIsClippedAtTheScreenEdge) {
  Check({"fill", Seq({22, 13, 0x1E, '*', 255, 255}), 79, 24, 7, 79, 24, 0x1E, 25, ""});
  EXPECT_EQ(ScreenText(23, 78, 2), "**");
  EXPECT_EQ(ScreenText(24, 78, 2), "**");
  EXPECT_EQ(ScreenAttr(79, 24), 0x1E);
  EXPECT_EQ(ScreenText(22, 78, 2), "  ");
}

TEST_F(InterpreterTest, AvatarAreasKeepOffTheStatusRows) {
  TheSession.StatusPage = 1;  // status line shown: rows 24-25 are not the door's
  Prepare({});
  for (int r = 22; r < 25; ++r) Screen[r][0] = Cell{'S', 0x70};
  GotoXY(1, 22);
  DoorWrite(Seq({22, 13, 0x1E, '*', 5, 1}));  // fill clipped at row 23
  EXPECT_EQ(ScreenText(21, 0, 1) + ScreenText(22, 0, 1) + ScreenText(23, 0, 1), "**S");
  DoorWrite(Seq({22, 11, 1, 20, 1, 25, 80}));  // scroll down rows 20-23
  EXPECT_EQ(ScreenText(21, 0, 1) + ScreenText(22, 0, 1) + ScreenText(23, 0, 1), " *S");
  DoorWrite(Seq({22, 10, 0, 25, 1, 25, 1}));  // clear: only row 23 is the door's
  EXPECT_EQ(ScreenText(22, 0, 1) + ScreenText(23, 0, 1) + ScreenText(24, 0, 1), " SS");
  EXPECT_EQ(Cursor(), std::make_pair(1, 22));
}

TEST_F(InterpreterTest, AvatarSequenceSplitAcrossWrites) {
  Case c{};
  c.attr0 = 7;
  Prepare(c);
  DoorWrite(std::string("\x16"));
  DoorWrite(std::string("\x01"));
  EXPECT_EQ(TextAttr, 7);
  EXPECT_EQ(Caller(), "");
  DoorWrite(std::string("\x0e"));
  EXPECT_EQ(TextAttr, 14);
  EXPECT_EQ(Caller(), "\x16\x01\x0e");
}

TEST_F(InterpreterTest, AvatarInsertEndsWithTheNextCommand) {
  Prepare({});
  DoorWrite(Seq({22, 9}) + "X" + Seq({22, 6}) + "Y");
  EXPECT_FALSE(AvatarInsert);
  EXPECT_EQ(ScreenText(0, 0, 12), "XAYCDEFGHIJ ");
}

TEST_F(InterpreterTest, LongestRepeatCompletes) {
  // 255 pattern bytes: the sequence is 259 bytes long and must still end.
  Prepare({});
  std::string seq = Seq({22, 25, 255}) + std::string(255, '-') + Seq({2});
  DoorWrite(seq);
  EXPECT_TRUE(AvatarPending.empty());
  EXPECT_EQ(Caller(), std::string(510, '-'));
  DoorWrite(std::string("ok"));
  EXPECT_EQ(Caller(), "ok");
}

TEST_F(InterpreterTest, RepeatInsideRepeatIsBounded) {
  // A repeat multiplies by up to 255: one held in another's pattern is dropped,
  // the rest of the pattern still repeats.
  Prepare({});
  std::string inner = Seq({22, 25, 1, 'z', 255});
  std::string outer = Seq({22, 25, static_cast<int>(inner.size()) + 1}) + inner + "y" + Seq({255});
  DoorWrite(outer);
  EXPECT_EQ(Caller(), std::string(255, 'y'));
  DoorWrite(inner);
  EXPECT_EQ(Caller(), std::string(255, 'z'));
}


// Bytes as C escapes, for a failure's message.
std::string ShownBytes(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

// The interpreter's whole state: screen, cursor, colours, sequence state.
struct AnsiState {
  Cell screen[kScreenRows][kScreenCols];
  int col, row;
  uint8_t attr, remote;
  bool inEscape, insert;
  uint8_t count;
  std::vector<uint8_t> params;
  uint8_t saved[2];
  bool operator==(const AnsiState& o) const {
    return std::memcmp(screen, o.screen, sizeof screen) == 0 && col == o.col && row == o.row && attr == o.attr &&
           remote == o.remote && inEscape == o.inEscape && insert == o.insert && count == o.count &&
           params == o.params && saved[0] == o.saved[0] && saved[1] == o.saved[1];
  }
  static AnsiState Take() {
    AnsiState st;
    Screen.CopyTo(st.screen);
    st.col = CursorCol;
    st.row = CursorRow;
    st.attr = TextAttr;
    st.remote = RemoteAttr;
    st.inEscape = AnsiInEscape;
    st.insert = AvatarInsert;
    st.count = AnsiParamCount;
    st.params.assign(AnsiParams, AnsiParams + std::min<int>(AnsiParamCount, kAnsiMaxParams));
    st.saved[0] = AnsiSavedCursor[0];
    st.saved[1] = AnsiSavedCursor[1];
    return st;
  }
};

// The one-pass interpreter of a run (text, the finals it carries out itself
// and those it hands on) leaves the screen, the cursor, the colours and the
// sequence state exactly as the byte-at-a-time path does, in any window, from
// any cursor, with runs cut anywhere (inside sequences too).
TEST_F(InterpreterTest, RunAgreesWithByteAtATime) {
  static const char* const pieces[] = {
      "\x1b[", "\x1b[", "\x1b[", ";", "0", "1", "2", "5", "7", "9", "25", "255", "256", "99", "m", "m", "H",
      "f", "A", "B", "C", "D", "K", "J", "2J", "s", "u", "L", "M", "X", "@", "\x1b", "\r", "\n", "\r\n",
      "\b", "\a", "word ", "\xc4\xb3\xdb", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!"};
  uint32_t seed = 20240601;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFFFF) % range;
  };
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const uint32_t count = 1 + next(300);
    for (uint32_t k = 0; k < count; ++k) bytes += pieces[next(sizeof pieces / sizeof *pieces)];
    const int left = 1 + static_cast<int>(next(40)), top = 1 + static_cast<int>(next(12));
    const int right = left + static_cast<int>(next(81 - left)), bottom = top + static_cast<int>(next(26 - top));
    const int col = static_cast<int>(next(kScreenCols)), row = static_cast<int>(next(kScreenRows));
    const uint8_t attr = static_cast<uint8_t>(next(256));
    auto start = [&] {
      ResetConsole();
      ResetOutputState();
      for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenCols; ++c) Screen[r][c] = Cell{static_cast<uint8_t>('a' + (r + c) % 26), 7};
      SetWindow(left, top, right, bottom);
      CursorCol = col;  // may lie outside the window
      CursorRow = row;
      TextAttr = RemoteAttr = attr;
    };
    start();
    for (char b : bytes) ShowLocal(static_cast<uint8_t>(b));
    const AnsiState bytewise = AnsiState::Take();
    start();
    for (size_t at = 0; at < bytes.size();) {
      const size_t len = std::min<size_t>(bytes.size() - at, 1 + next(200));
      ShowLocalRun(bytes.data() + at, len);
      at += len;
    }
    const AnsiState run = AnsiState::Take();
    ASSERT_TRUE(run == bytewise) << "round " << round << ", window " << left << "," << top << "-" << right << ","
                                 << bottom << ", cursor " << col << "," << row;
  }
}

// A sequence held whole in a run is parsed in one go, anything else byte by
// byte: each input leaves the same screen, cursor, colours and sequence state
// written whole, cut in two at every position (in three for the short ones),
// and one byte at a time through ShowLocal, from several windows and cursors.
TEST_F(InterpreterTest, WholeSequencesAgreeWithByteAtATime) {
  const std::string many = [] {
    std::string m = "\x1b[";
    for (int k = 1; k <= 20; ++k) m += std::to_string(30 + k % 18) + ";";
    return m + "1m";
  }();
  std::vector<std::string> inputs = {
      // colours, the common forms and the odd ones
      "\x1b[1;33m", "\x1b[0m", "\x1b[m", "\x1b[;m", "\x1b[;;m", "\x1b[5;m", "\x1b[;5m", "\x1b[1;37;41mX",
      "\x1b[0;36mab\x1b[44m", "\x1b[7;8;24;25m", "\x1b[1;31;25m", "\x1b[2;22;27;4;5m", many,
      // values at and past 255, leading zeros
      "\x1b[255mx", "\x1b[256mx", "\x1b[2550mx", "\x1b[0000000001mx", "\x1b[1;999;2mx", "\x1b[300Cx",
      // up to the table's end and past it
      "\x1b[" + std::string(99, ';') + "1m", "\x1b[" + std::string(100, ';') + "1m",
      "\x1b[" + std::string(101, ';') + "1;5mx", "\x1b[" + std::string(150, '7') + "m",
      // unknown and odd finals
      "\x1b[5X", "\x1b[?25h", "\x1b[=3h", "\x1b[1\rz", "\x1b[2\x80z", "\x1b[3 q", "\x1b[6n\x1b[4@",
      // ESC or '[' inside a sequence, no '[' at all, parameters left from the last one
      "\x1b[1;\x1b[33m", "\x1b[12\x1b" "3m", "\x1b\x1b[1m", "\x1b[5[2C", "\x1b[1;31m\x1b;5m", "\x1b[1;2m\x1b" "4m",
      "\x1bx", "\x1b", "\x1b[", "\x1b[1;3", "ab\x1b[1;", "\x1b[;",
      // cursor and screen finals
      "\x1b[5C*", "\x1b[2D*", "\x1b[99C*", "\x1b[10;70H*", "\x1b[H*", "\x1b[;12H*", "\x1b[0;0f*", "\x1b[K",
      "\x1b[2J*", "\x1b[1J", "\x1b[s\x1b[20;10H\x1b[u*", "\x1b[3A*", "\x1b[30A*", "\x1b[3B*", "\x1b[30B*",
      "\x1b[2L", "\x1b[2M", "\x1b[200M",
      // among text, line ends and the characters a screen acts on
      "abc\x1b[1;33mdef\r\n\x1b[K", "\x1b[32mword \x1b[5Cmore\x1b[2D!\a\b\n", "\r\n\r\n\x1b[1;1H\x1b[0;36m\xdb\xdb",
  };
  const size_t listed = inputs.size();  // these are also cut in three
  for (int v = 0; v < 256; ++v) inputs.push_back("\x1b[1;" + std::to_string(v) + "mx");  // every SGR value
  struct Start {
    int left, top, right, bottom;  // window, 1-based
    int col, row;                  // cursor, 0-based on the screen: may lie outside the window
    uint8_t attr;
    bool insert;                   // AVATAR insert mode
  };
  const Start starts[] = {
      {1, 1, 80, 25, 5, 3, 0x1E, false},   {1, 1, 80, 25, 79, 24, 0x07, false},
      {20, 5, 60, 15, 58, 14, 0x9A, false}, {20, 5, 60, 15, 2, 20, 0x07, false},
      {1, 1, 80, 25, 10, 2, 0x07, true},   {20, 5, 60, 15, 59, 5, 0x4F, true},
  };
  auto start = [](const Start& st) {
    ResetConsole();
    ResetOutputState();
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) Screen[r][c] = Cell{static_cast<uint8_t>('a' + (r * 7 + c) % 26), 7};
    SetWindow(st.left, st.top, st.right, st.bottom);
    CursorCol = st.col;
    CursorRow = st.row;
    TextAttr = RemoteAttr = st.attr;
    AvatarInsert = st.insert;
  };
  int compared = 0;
  for (size_t at = 0; at < inputs.size(); ++at) {
    const std::string& in = inputs[at];
    for (size_t k = 0; k < sizeof starts / sizeof *starts; ++k) {
      SCOPED_TRACE("input " + ShownBytes(in) + ", start " + std::to_string(k));
      start(starts[k]);
      for (char b : in) ShowLocal(static_cast<uint8_t>(b));
      const AnsiState bytewise = AnsiState::Take();
      auto fed = [&](std::initializer_list<size_t> cuts) {
        start(starts[k]);
        size_t from = 0;
        for (size_t cut : cuts) {
          ShowLocalRun(in.data() + from, cut - from);
          from = cut;
        }
        ShowLocalRun(in.data() + from, in.size() - from);
        ++compared;
        return AnsiState::Take() == bytewise;
      };
      EXPECT_TRUE(fed({})) << "whole";
      for (size_t i = 1; i < in.size(); ++i) {
        EXPECT_TRUE(fed({i})) << "cut at " << i;
        if (at >= listed || in.size() > 24) continue;
        for (size_t j = i + 1; j < in.size(); ++j) EXPECT_TRUE(fed({i, j})) << "cut at " << i << " and " << j;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace moxi::test
