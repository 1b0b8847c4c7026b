// Screen control: the exact codes each kind of caller receives, and the
// local screen kept in step.
#include "output_fixture.h"

namespace moxi::test {
namespace {

constexpr Terminal kAnsi{true, false}, kAvatar{false, true}, kBoth{true, true}, kPlain{false, false};

class ScreenCtlTest : public OutputTest {};

TEST_F(ScreenCtlTest, AnsiColourCodes) {
  struct {
    uint8_t from, to;
    const char* sent;
  } cases[] = {
      {0x07, 0x0F, "\x1b[1m"},        {0x0F, 0x07, "\x1b[0m"},    {0x07, 0x1E, "\x1b[1;33;44m"},
      {0x1E, 0x02, "\x1b[0;32m"},     {0x07, 0x87, "\x1b[5m"},    {0x87, 0x07, "\x1b[0m"},
      {0x17, 0x1E, "\x1b[1;33m"},     {0x0F, 0x70, "\x1b[0;30;47m"}, {0x07, 0x07, ""},
  };
  Use(kAnsi);
  for (const auto& c : cases) {
    TextAttr = RemoteAttr = c.from;
    TextAttr = c.to;
    SendColour();
    EXPECT_EQ(Caller(), c.sent) << std::hex << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(RemoteAttr, c.to);
  }
}

TEST_F(ScreenCtlTest, AvatarColourCodes) {
  struct {
    uint8_t from, to;
    std::string sent;
  } cases[] = {
      {0x07, 0x87, "\x16\x02"},
      {0x87, 0x07, "\x16\x01\x07"},
      {0x07, 0x9E, "\x16\x01\x1e\x16\x02"},
      {0x07, 0x1E, "\x16\x01\x1e"},
  };
  for (Terminal t : {kAvatar, kBoth}) {
    Use(t);
    for (const auto& c : cases) {
      TextAttr = RemoteAttr = c.from;
      AvatarInsert = true;
      TextAttr = c.to;
      SendColour();
      EXPECT_EQ(Caller(), c.sent) << std::hex << int(c.from) << " -> " << int(c.to);
      EXPECT_EQ(RemoteAttr, c.to);
      EXPECT_FALSE(AvatarInsert);
    }
  }
}

TEST_F(ScreenCtlTest, ColourSetters) {
  Use(kAnsi);
  TextAttr = RemoteAttr = 0x17;
  SetForeground(14);
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(Caller(), "\x1b[1;33m");
  SetForeground(14);  // the caller has it already
  EXPECT_EQ(Caller(), "");
  SetForeground(128 + 4);
  EXPECT_EQ(TextAttr, 0x94);
  SetBackground(2);
  EXPECT_EQ(TextAttr, 0xA4);
  HighIntensity();
  EXPECT_EQ(TextAttr, 0xAC);
  LowIntensity();
  EXPECT_EQ(TextAttr, 0xA4);
  SetForeground(7);
  EXPECT_EQ(TextAttr, 0x27);  // blink cleared
  Caller();

  // A plain caller: only the local colour changes.
  Use(kPlain);
  RemoteAttr = 0x07;
  SetForeground(12);
  EXPECT_EQ(TextAttr, 0x2C);
  EXPECT_EQ(RemoteAttr, 0x07);
  EXPECT_EQ(Caller(), "");
}

TEST_F(ScreenCtlTest, ColourBeforeStartIsLocalOnly) {
  DoorStarted = false;
  Use(kAnsi);
  TextAttr = RemoteAttr = 7;
  SetForeground(14);
  EXPECT_EQ(TextAttr, 0x0E);
  EXPECT_EQ(RemoteAttr, 0x07);
  EXPECT_EQ(Caller(), "");
}

TEST_F(ScreenCtlTest, AnsiCursorForms) {
  struct {
    int x0, y0, x, y;
    const char* sent;
  } cases[] = {
      {10, 5, 10, 6, "\x1b[1B"},  {10, 5, 10, 2, "\x1b[3A"},   {10, 5, 1, 5, "\x1b[5H"},
      {5, 5, 1, 1, "\x1b[H"},     {1, 1, 80, 1, "\x1b[79C"},   {40, 1, 30, 1, "\x1b[10D"},
      {5, 5, 20, 1, "\x1b[;20H"}, {5, 5, 20, 12, "\x1b[12;20H"}, {1, 20, 1, 9, "\x1b[9H"},
      {10, 10, 11, 10, "\x1b[1C"}, {10, 5, 10, 5, ""},
  };
  Use(kAnsi);
  for (const auto& c : cases) {
    GotoXY(c.x0, c.y0);
    DoorGotoXY(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
    EXPECT_EQ(Caller(), c.sent) << c.x0 << "," << c.y0 << " -> " << c.x << "," << c.y;
    EXPECT_EQ(Cursor(), std::make_pair(c.x, c.y));
  }
}

TEST_F(ScreenCtlTest, AvatarCursorForms) {
  struct {
    int x0, y0, x, y;
    std::string sent;
  } cases[] = {
      {10, 5, 10, 6, "\x16\x04"}, {10, 5, 10, 4, "\x16\x03"}, {10, 5, 11, 5, "\x16\x06"},
      {10, 5, 9, 5, "\x16\x05"},  {10, 5, 20, 3, std::string("\x16\x08\x03\x14", 4)},
      {10, 5, 10, 5, ""},
  };
  Use(kBoth);
  for (const auto& c : cases) {
    GotoXY(c.x0, c.y0);
    DoorGotoXY(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
    EXPECT_EQ(Caller(), c.sent) << c.x0 << "," << c.y0 << " -> " << c.x << "," << c.y;
    EXPECT_EQ(Cursor(), std::make_pair(c.x, c.y));
  }
}

TEST_F(ScreenCtlTest, PlainCursorMovesByText) {
  Use(kPlain);
  GotoXY(10, 5);
  DoorGotoXY(3, 7);
  EXPECT_EQ(Caller(), "\r\n\r\n  ");
  EXPECT_EQ(Cursor(), std::make_pair(3, 7));
  DoorGotoXY(1, 7);
  EXPECT_EQ(Caller(), "\b\b");
  DoorGotoXY(1, 2);  // no way up: the row stays
  EXPECT_EQ(Caller(), "");
  EXPECT_EQ(Cursor(), std::make_pair(1, 7));
}

TEST_F(ScreenCtlTest, CursorClamping) {
  Use(kAnsi);
  TheSession.StatusPage = 1;
  SetWindow(1, 1, 80, 23);
  GotoXY(1, 1);
  DoorGotoXY(5, 24);
  EXPECT_EQ(Cursor(), std::make_pair(5, 23));
  EXPECT_EQ(Caller(), "\x1b[23;5H");
  DoorGotoXY(200, 23);
  EXPECT_EQ(Cursor(), std::make_pair(80, 23));
  Caller();
  DoorGotoXY(0, 0);  // no column or row 0 on any terminal
  EXPECT_EQ(Caller(), "\x1b[H");
}

TEST_F(ScreenCtlTest, ClearScreenBytes) {
  struct {
    Terminal t;
    std::string sent;
  } cases[] = {
      {kAnsi, std::string(":\b \b\x1b[0;36m\x1b[2J\x1b[H")},
      {kAvatar, std::string(":\b \b\x16\x01\x03\x0c")},
      {kBoth, std::string(":\b \b\x16\x01\x03\x0c")},
      {kPlain, std::string(":\b \b\x16\x01\x03\x0c")},
  };
  for (const auto& c : cases) {
    Use(c.t);
    TextAttr = RemoteAttr = 0x1E;
    DoorWrite(std::string("hello"));
    Caller();
    DoorClrScr();
    EXPECT_EQ(Caller(), c.sent);
    EXPECT_EQ(TextAttr, 3);
    EXPECT_EQ(RemoteAttr, 3);
    EXPECT_EQ(ScreenText(0, 0, 6), "      ");
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  }
}

TEST_F(ScreenCtlTest, ClearScreenOnlyWhenAskedUnlessForced) {
  ForceClearScreen = false;
  Use(kAnsi);
  DoorWrite(std::string("hello"));
  Caller();
  DoorClrScr();
  EXPECT_EQ(Caller(), "");
  EXPECT_EQ(ScreenText(0, 0, 5), "hello");
  TheSession.Attributes = 0x02;  // the caller wants screens cleared
  DoorClrScr();
  EXPECT_EQ(Caller(), ":\b \b\x1b[0;36m\x1b[2J\x1b[H");
}

TEST_F(ScreenCtlTest, ClearToEndOfLine) {
  struct {
    Terminal t;
    std::string sent;
  } cases[] = {{kAnsi, "\x1b[K"}, {kAvatar, "\x16\x07"}, {kPlain, "     "}};
  for (const auto& c : cases) {
    Use(c.t);
    GotoXY(1, 3);
    DoorWrite(std::string(79, 'x'));
    GotoXY(75, 3);
    Caller();
    DoorClrEol();
    EXPECT_EQ(Caller(), c.sent);
    EXPECT_EQ(ScreenText(2, 73, 7), "x      ");
  }
  EXPECT_EQ(Cursor(), std::make_pair(80, 3));  // the plain caller's blanks moved it
}

TEST_F(ScreenCtlTest, RepeatedCharacters) {
  Use(kAvatar);
  SendRepeated('\xc4', 2);
  EXPECT_EQ(Caller(), "\xc4\xc4");
  SendRepeated('\xc4', 3);
  EXPECT_EQ(Caller(), "\x19\xc4\x03");
  EXPECT_EQ(ScreenText(0, 0, 6), "\xc4\xc4\xc4\xc4\xc4 ");
  Use(kAnsi);
  SendRepeated('-', 4);
  EXPECT_EQ(Caller(), "----");
}

TEST_F(ScreenCtlTest, SaveAndRestore) {
  Use(kAnsi);
  DoorWrite(std::string("abcdef"));
  TextAttr = RemoteAttr = 0x1E;
  GotoXY(3, 1);
  SavedScreen* b = SaveScreen(2, 1, 3, 2);
  ClrScr();
  TextAttr = RemoteAttr = 7;
  RestoreScreen(b);
  EXPECT_EQ(ScreenText(0, 0, 6), " bcd  ");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(RemoteAttr, 0x1E);
  EXPECT_EQ(Caller(), "abcdef");  // nothing sent by either
}

TEST_F(ScreenCtlTest, SaveAreaOffTheScreenCopiesOnlyCells) {
  Screen[24][79] = Cell{'Z', 0x4F};
  SavedScreen* b = SaveScreen(80, 25, 10, 10);
  Screen[24][79] = Cell{' ', 7};
  RestoreScreen(b);
  EXPECT_EQ(ScreenText(24, 79, 1), "Z");
  RestoreScreen(SaveScreen(1, 1, 0, 0));
}

}  // namespace
}  // namespace moxi::test

namespace moxi::test {
namespace {

TEST_F(ScreenCtlTest, FullScreenRestoreShowsTheSavedStatusPage) {
  TheSession.StatusPage = 1;
  SetWindow(1, 1, 80, 23);
  SavedScreen* full = SaveScreen(1, 1, 80, 25);
  TheSession.StatusPage = 3;
  SavedScreen* part = SaveScreen(1, 1, 80, 24);
  RestoreScreen(part);  // a smaller block leaves the status line alone
  EXPECT_EQ(TheSession.StatusPage, 3);
  RestoreScreen(full);
  EXPECT_EQ(TheSession.StatusPage, 1);
}

}  // namespace
}  // namespace moxi::test
