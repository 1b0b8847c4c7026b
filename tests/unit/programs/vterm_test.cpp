// The terminal emulator wrapper the end-to-end tests read screens with.
#include "support/vterm.h"

#include <gtest/gtest.h>

#ifdef MOXI_HAVE_VTERM

namespace moxi::test {
namespace {

TEST(VTerminal, CallerBytesAreCodePage437AndEscapesPassUnchanged) {
  VTerminal t;
  t.FeedCp437("\x1b[3;5H\x1b[1;33;44m\xDA\xC4\xBF\x1b[0mx\r\n\xB0");
  EXPECT_EQ(t.TextAt(4, 2, 4), "\xDA\xC4\xBFx");
  EXPECT_EQ(t.PcAttr(4, 2), 0x1E);
  EXPECT_EQ(t.PcAttr(7, 2), 0x07);
  EXPECT_EQ(t.RowCp437(3).substr(0, 2), "\xB0 ");
  EXPECT_EQ(t.CursorCol(), 1);
  EXPECT_EQ(t.CursorRow(), 3);
  EXPECT_EQ(t.RowUtf8(2).substr(4, 3), "\xE2\x94\x8C");  // U+250C
}

TEST(VTerminal, Utf8InputBrightColoursAndCursorVisibility) {
  VTerminal t;
  t.FeedUtf8("\x1b[?25l\x1b[91;40m\xE2\x95\x90\x1b[95m\xE2\x96\x91");
  EXPECT_EQ(t.TextAt(0, 0, 2), "\xCD\xB0");
  EXPECT_EQ(t.PcAttr(0, 0), 0x0C);  // bright red: red with the intensity bit
  EXPECT_EQ(t.PcAttr(1, 0), 0x0D);
  EXPECT_FALSE(t.CursorVisible());
  t.FeedUtf8("\x1b[?25h\xE2\x82\xAC");  // the euro sign has no code page 437 byte
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.TextAt(2, 0, 1), "?");
  EXPECT_EQ(t.DumpCp437().substr(0, 4), "\xCD\xB0?\n");
}

}  // namespace
}  // namespace moxi::test

#endif
