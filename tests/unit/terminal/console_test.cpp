// The local console on the cell array: the PC text-screen rules.
#include "output_fixture.h"

namespace moxi::test {
namespace {

class ConsoleTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    ResetConsole();
  }
  std::pair<int, int> Where() const { return {WhereX(), WhereY()}; }
};

TEST_F(ConsoleTest, ControlCharacters) {
  ConsoleWrite(std::string("ab\a"));
  EXPECT_EQ(host.bellCount, 1);
  EXPECT_EQ(Where(), std::make_pair(3, 1));
  ConsoleWrite(std::string("\b\bX"));
  EXPECT_EQ(ScreenText(0, 0, 3), "Xb ");  // BS erases nothing
  ConsoleWrite(std::string("\b\b\b"));
  EXPECT_EQ(Where(), std::make_pair(1, 1));  // not past the left edge
  ConsoleWrite(std::string("zz\r"));
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  ConsoleWrite(std::string("\n\n"));
  EXPECT_EQ(Where(), std::make_pair(1, 3));  // LF keeps the column
  ConsoleWrite(std::string("\t"));
  EXPECT_EQ(Screen[2][0].ch, '\t');  // TAB is a glyph here
}

TEST_F(ConsoleTest, WrapAndScrollInTheWindow) {
  SetWindow(1, 1, 80, 23);
  Screen[23][0] = Cell{'S', 0x70};
  ConsoleWrite(std::string("top"));
  GotoXY(1, 23);
  TextAttr = 0x1E;
  ConsoleWrite(std::string(80, 'w'));  // fills row 23, wraps: the window scrolls
  EXPECT_EQ(Where(), std::make_pair(1, 23));
  EXPECT_EQ(ScreenText(21), std::string(80, 'w'));
  EXPECT_EQ(ScreenText(22), std::string(80, ' '));
  EXPECT_EQ(ScreenAttr(0, 22), 0x1E);  // new line blank in TextAttr
  EXPECT_EQ(ScreenText(0, 0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(ScreenText(23, 0, 1), "S");  // below the window: untouched
  ConsoleWrite(std::string("\n"));
  EXPECT_EQ(ScreenText(20), std::string(80, 'w'));
}

TEST_F(ConsoleTest, WindowRelativeCursor) {
  SetWindow(11, 6, 30, 10);
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  EXPECT_EQ(CursorCol, 10);
  EXPECT_EQ(CursorRow, 5);
  GotoXY(20, 5);
  EXPECT_EQ(Where(), std::make_pair(20, 5));
  GotoXY(21, 5);  // outside: ignored
  GotoXY(5, 6);
  GotoXY(0, 1);
  EXPECT_EQ(Where(), std::make_pair(20, 5));
  ConsoleWrite(std::string("ab"));  // wraps at the window's edge and scrolls it
  EXPECT_EQ(Where(), std::make_pair(2, 5));
  EXPECT_EQ(ScreenText(8, 29, 1), "a");
  EXPECT_EQ(ScreenText(9, 10, 1), "b");
}

TEST_F(ConsoleTest, ClearingActsOnTheWindow) {
  for (auto& r : Screen)
    for (auto& c : r) c = Cell{'.', 7};
  SetWindow(3, 2, 6, 4);
  TextAttr = 0x4F;
  GotoXY(2, 2);
  ClrScr();
  EXPECT_EQ(Where(), std::make_pair(1, 1));
  EXPECT_EQ(ScreenText(1, 0, 8), "..    ..");
  EXPECT_EQ(ScreenText(4, 0, 8), "........");
  EXPECT_EQ(ScreenAttr(2, 1), 0x4F);
  ConsoleWrite(std::string("abcd" "efgh" "ijkl"));  // the window scrolls once
  EXPECT_EQ(ScreenText(1, 2, 4), "efgh");
  GotoXY(3, 2);
  ClrEol();
  EXPECT_EQ(ScreenText(2, 0, 8), "..ij  ..");
  GotoXY(1, 1);
  InsLine();
  EXPECT_EQ(ScreenText(1, 0, 8), "..    ..");
  EXPECT_EQ(ScreenText(2, 0, 8), "..efgh..");
  EXPECT_EQ(ScreenText(3, 0, 8), "..ij  ..");
  DelLine();
  DelLine();
  EXPECT_EQ(ScreenText(1, 0, 8), "..ij  ..");
  EXPECT_EQ(ScreenText(3, 0, 8), "..    ..");
  EXPECT_EQ(ScreenText(4, 0, 8), "........");
}

TEST_F(ConsoleTest, CursorOutsideANewWindowMovesToItsNearestCell) {
  GotoXY(5, 25);
  SetWindow(1, 1, 80, 23);
  ConsoleWrite(std::string("x"));
  EXPECT_EQ(CursorRow, 22);
  EXPECT_EQ(ScreenText(22, 4, 1), "x");
  EXPECT_EQ(ScreenText(24, 4, 1), " ");
}

}  // namespace
}  // namespace moxi::test
