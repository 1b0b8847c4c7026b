#include "moxi/util/multitask.h"

#include "moxi/terminal/keys.h"

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/util/strings.h"
#include "support/fake_host.h"

namespace moxi {
namespace {

class WaitTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    ResetSessionState();
  }
  void TearDown() override {
    ResetSessionState();
    FakeHostTest::TearDown();
  }
  void Started() {
    DoorStarted = true;
    TheSession.LocalMode = true;
    TheSession.TimeLeft = 60;
  }
};

TEST_F(WaitTest, BeforeTheDoorStartsItIsAPlainDelay) {
  WaitMs(3000);
  EXPECT_EQ(host.delayedMs, 3000u);
  EXPECT_EQ(host.releaseCount, 0);
}

TEST_F(WaitTest, CountsTicksByTheNearestTickRule) {
  Started();
  struct Case { uint16_t ms; uint32_t ticks; } cases[] = {{1000, 18}, {27, 0}, {28, 1}, {4000, 73}, {0, 0}};
  for (const auto& c : cases) {
    uint32_t before = host.ticks;
    int releases = host.releaseCount;
    WaitMs(c.ms);
    EXPECT_EQ(host.ticks - before, c.ticks) << c.ms;
    EXPECT_EQ(static_cast<uint32_t>(host.releaseCount - releases), c.ticks) << c.ms;  // one poll and release a tick
  }
  EXPECT_EQ(host.delayedMs, 0u);
}

TEST_F(WaitTest, EndsAcrossAWrapOfTheTickCounter) {
  Started();
  host.SetTicks(0xFFFFFFF8u);
  WaitMs(1000);
  EXPECT_EQ(host.ticks, 10u);  // 18 ticks later, past the wrap
}

TEST_F(WaitTest, SixteenBitTickArithmetic) {
  Started();
  uint32_t before = host.ticks;
  WaitMs(65535);  // 65535 + 27 wraps to 26: no wait
  EXPECT_EQ(host.ticks - before, 0u);
}

TEST_F(WaitTest, NoDesqviewAndAColourScreen) {
  DetectMultitasker();
  EXPECT_FALSE(DesqviewPresent);
  EXPECT_EQ(DesqviewVersion, 0);
  EXPECT_EQ(VideoSegment, 0xB800);
}

TEST_F(WaitTest, DateAndTimeFromTheHostClock) {
  host.now = DateTime{2009, 3, 7, 6, 9, 5, 3, 7};
  EXPECT_EQ(DateStr(), "03-07-09");
  EXPECT_EQ(TimeStr(false, false), "09:05");
  EXPECT_EQ(TimeStr(true, false), "09:05:03");
  EXPECT_EQ(TimeStr(true, true), "09:05:03.07");
  EXPECT_EQ(TimeStr(false, true), "09:05.07");
}

TEST_F(WaitTest, WriteAtClipsAtTheRightEdgeAndLeavesTheCursor) {
  TextAttr = 0x1E;
  CursorCol = 5;
  CursorRow = 6;
  WriteAt(70, 3, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(ScreenText(3, 70, 10), "ABCDEFGHIJ");
  EXPECT_EQ(ScreenAttr(79, 3), 0x1E);
  EXPECT_EQ(ScreenText(4, 0, 10), std::string(10, ' '));
  EXPECT_EQ(ScreenAttr(69, 3), 7);
  EXPECT_EQ(CursorCol, 5);
  EXPECT_EQ(CursorRow, 6);
  WriteAt(0, 24, std::string(200, 'x'));
  EXPECT_EQ(ScreenText(24), std::string(80, 'x'));
  TextAttr = 7;
}

}  // namespace
}  // namespace moxi
