#include "common/boxes.h"

#include <gtest/gtest.h>

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "support/fake_host.h"

namespace moxi {
namespace {

class BoxesTest : public FakeHostTest {
 protected:
  // Marks the screen so blanked cells show.
  void FillScreen() {
    for (auto& row : Screen)
      for (Cell& c : row) c = Cell{'x', 0x07};
  }
};

struct BoxCase {
  bool dbl;
  uint8_t x, y, w, h;
  std::vector<std::string> rows;  // expected text of rows y..y+h, columns x-1 .. x+w+2
};

TEST_F(BoxesTest, FramesBlankTheInsideAndLeaveTheCursorAfterTheCorner) {
  const BoxCase cases[] = {
      {false, 8, 2, 4, 2, {"x\xDA\xC4\xC4\xC4\xC4\xBFx", "x\xB3    \xB3x", "x\xC0\xC4\xC4\xC4\xC4\xD9x"}},
      {true, 24, 17, 3, 3, {"x\xC9\xCD\xCD\xCD\xBBx", "x\xBA   \xBAx", "x\xBA   \xBAx", "x\xC8\xCD\xCD\xCD\xBCx"}},
      // No inside: the one side row is replaced by the bottom edge.
      {false, 5, 5, 2, 1, {"x\xDA\xC4\xC4\xBFx", "x\xC0\xC4\xC4\xD9x"}},
      {false, 5, 5, 0, 2, {"x\xDA\xBFx", "x\xB3\xB3x", "x\xC0\xD9x"}},
  };
  for (const BoxCase& c : cases) {
    FillScreen();
    TextAttr = 0x0C;
    if (c.dbl) {
      DrawDoubleBox(c.x, c.y, c.w, c.h);
    } else {
      DrawBox(c.x, c.y, c.w, c.h);
    }
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(ScreenText(c.y - 1 + static_cast<int>(i), c.x - 2, c.w + 4), c.rows[i])
          << "box at " << int(c.x) << "," << int(c.y) << " row " << i;
    }
    EXPECT_EQ(ScreenText(c.y - 2, c.x - 2, c.w + 4), std::string(c.w + 4, 'x'));
    EXPECT_EQ(ScreenText(c.y + c.h, c.x - 2, c.w + 4), std::string(c.w + 4, 'x'));
    EXPECT_EQ(ScreenAttr(c.x - 1, c.y - 1), 0x0C);
    EXPECT_EQ(ScreenAttr(c.x + c.w, c.y + c.h - 1), 0x0C);
    EXPECT_EQ(WhereX(), c.x + c.w + 2);
    EXPECT_EQ(WhereY(), c.y + c.h);
  }
}

TEST_F(BoxesTest, DoorPanelCoversItsColumnsAndRows) {
  FillScreen();
  DrawBox(8, 2, 64, 2);
  // Rows 2-4, columns 8-73; one blank row inside (row 3, columns 9-72).
  EXPECT_EQ(ScreenText(1, 7, 1), "\xDA");
  EXPECT_EQ(ScreenText(1, 72, 1), "\xBF");
  EXPECT_EQ(ScreenText(2, 8, 64), std::string(64, ' '));
  EXPECT_EQ(ScreenText(3, 7, 66), "\xC0" + std::string(64, '\xC4') + "\xD9");
  EXPECT_EQ(ScreenText(2, 6, 1), "x");
  EXPECT_EQ(ScreenText(2, 73, 1), "x");
}

}  // namespace
}  // namespace moxi
