#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "moxi/codec/cp437.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/posix_host.h"
#include "moxi/model/screen.h"
#include "support/fake_host.h"

namespace moxi {
namespace {

TEST(PosixHostTest, ReleaseSliceSleepsUntilTheNextTick) {
  Host& h = PosixHost();  // headless here: standard input is not a terminal
  uint32_t start = h.Ticks();
  EXPECT_GT(start, 0x10000u);
  for (int i = 0; i < 10; ++i) h.ReleaseSlice();
  // Each slice ends on a tick boundary, none earlier.
  EXPECT_GE(h.Ticks() - start, 10u);
  DateTime now = h.Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.hundredths < 100);
}

// While the exit routines run nobody services a stop signal: its pipe must
// not leave every wait of the write-back returning at once.
TEST(PosixHostTest, AStopSignalWhileExitingDoesNotTurnWaitsIntoASpin) {
  FakeHost fake;  // only its Terminate: it throws instead of ending the process
  SetHost(&fake);
  InstallFaultHandlers();
  static uint32_t waited = 0;
  AddExitRoutine([] {
    raise(SIGTERM);
    Host& h = PosixHost();
    uint32_t start = h.Ticks();
    for (int i = 0; i < 5; ++i) h.ReleaseSlice();
    waited = h.Ticks() - start;
  });
  EXPECT_THROW(DoorExit(0), FakeExit);
  EXPECT_GE(waited, 4u);
  ResetExitState();
  SetHost(nullptr);
  char buf[64];
  while (read(SignalWakeFd(), buf, sizeof buf) > 0) {
  }
}

TEST(Cp437, GlyphsAndBack) {
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  EXPECT_EQ(Cp437TextToUtf8("\r\n\xFE x"), "\r\n\u25A0 x");
  EXPECT_EQ(Cp437ToUtf8("\x01"), "\u263A");
}

TEST_F(FakeHostTest, ScriptedKeysClockAndPort) {
  host.PushKeys("ab");
  host.PushExtKey(0x3B);
  EXPECT_TRUE(CurrentHost().KeyPressed());
  EXPECT_EQ(CurrentHost().ReadKey(), 'a');
  EXPECT_EQ(CurrentHost().ReadKey(), 'b');
  EXPECT_EQ(CurrentHost().ReadKey(), 0);
  EXPECT_EQ(CurrentHost().ReadKey(), 0x3B);
  EXPECT_THROW(CurrentHost().ReadKey(), FakeStall);

  uint32_t t = CurrentHost().Ticks();
  CurrentHost().ReleaseSlice();
  host.AdvanceTicks(10);
  EXPECT_EQ(CurrentHost().Ticks(), t + 11);
  CurrentHost().Delay(1000);
  EXPECT_EQ(CurrentHost().Ticks(), t + 29);

  CommDevice* c = CurrentHost().OpenComm(LineDescription{});
  ASSERT_EQ(c, &host.comm);
  host.comm.Push("x");
  EXPECT_TRUE(c->Status() & CommDevice::kDataReady);
  EXPECT_EQ(c->Read(), 'x');
  EXPECT_EQ(c->Read(), -1);
  c->Write('y');
  EXPECT_EQ(host.comm.output, "");
  c->Flush();
  EXPECT_EQ(host.comm.output, "y");
  c->SetDtr(false);
  EXPECT_FALSE(c->Status() & CommDevice::kCarrier);
  EXPECT_EQ(host.comm.dtrCount, 1);

  Screen[0][0] = Cell{'Q', 0x1F};
  EXPECT_EQ(ScreenText(0, 0, 2), "Q ");
  EXPECT_THROW(CurrentHost().Terminate(3), FakeExit);
  EXPECT_EQ(host.exitCode, 3);
}

TEST_F(FakeHostTest, OnIdleDeliversKeysDuringAWait) {
  host.onIdle = [](FakeHost& h) {
    if (h.ticks == FakeHost::kStartTicks + 5) h.PushKey('k');
  };
  EXPECT_EQ(CurrentHost().ReadKey(), 'k');
  EXPECT_EQ(host.ticks, FakeHost::kStartTicks + 5);
}

}  // namespace
}  // namespace moxi
