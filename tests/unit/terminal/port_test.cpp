// The FOSSIL port operations over the fake host's line.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "moxi/platform/exit.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "support/fake_host.h"

namespace moxi {
namespace {

class PortTest : public FakeHostTest {
 protected:
  void SetUp() override {
    AddKitReset(&ResetCommState);
    FakeHostTest::SetUp();
    TheSession.LocalMode = false;
    TheSettings.SendBreak = 0;
  }
  void Open(uint16_t port = 1) {
    SetPort(port);
    OpenPort();
  }
  FakeComm& line() { return host.comm; }
};

TEST_F(PortTest, WithoutPortEverythingIsANoOp) {
  ASSERT_EQ(FossilPort, kNoPort);
  line().Push("x");
  OpenPort();
  SendString("hello");
  FlushPort();
  WaitOutputSent();
  PurgeOutput();
  SetDtr(false);
  ClosePort();
  EXPECT_EQ(host.openCount, 0);
  EXPECT_EQ(PortStatus(), 0);
  EXPECT_FALSE(CarrierPresent());
  EXPECT_FALSE(CharWaiting());
  EXPECT_EQ(ReceiveChar(), 0);
  EXPECT_EQ(line().Written(), "");
  EXPECT_EQ(line().purgeCount + line().dtrCount + line().flushCount, 0);
}

TEST_F(PortTest, OpenUsesThePortIndexAndReopenKeepsTheLine) {
  Open(2);
  EXPECT_EQ(host.commLine.origin, "MOXI_COM3");
  OpenPort();  // the external-command path opens again without closing
  EXPECT_EQ(host.openCount, 1);
  ClosePort();
  EXPECT_EQ(host.closeCount, 1);
  OpenPort();
  EXPECT_EQ(host.openCount, 2);
}

// The line opens from a description alone; the reopen after an external
// command takes the same one, whatever port is set by then.
TEST_F(PortTest, LineOpensFromItsDescription) {
  LineDescription desc;
  desc.kind = LineDescription::Kind::Descriptor;
  desc.fd = 7;
  desc.telnet = true;
  OpenLine(desc);
  EXPECT_EQ(host.commLine, desc);
  SendString("hi");
  FlushPort();
  WaitOutputSent();
  EXPECT_EQ(line().Written(), "hi");
  ClosePort();
  SetPort(4);
  ReopenLine();
  EXPECT_EQ(host.openCount, 2);
  EXPECT_EQ(host.commLine, desc);
  OpenLine(LineDescription{});  // local: the line goes
  EXPECT_EQ(host.closeCount, 2);
  EXPECT_FALSE(CarrierPresent());
  ReopenLine();
  EXPECT_EQ(host.openCount, 2);
}

TEST_F(PortTest, DriverMissingShowsMessageRingsThreeTimesAndExitsZero) {
  host.commFails = true;
  ConsoleEchoActive = true;  // as during a door start
  SetPort(0);
  try {
    OpenPort();
    FAIL() << "OpenPort returned";
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(ScreenText(0, 0, 36), "Unable to initialize fossil driver!!");
  EXPECT_EQ(host.bellCount, 3);
  EXPECT_NE(host.echo.find("Unable to initialize fossil driver!!"), std::string::npos);
}

TEST_F(PortTest, SendCharAsksStatusPerByteAndDropsWithoutCarrier) {
  Open();
  SendString("ab");
  EXPECT_EQ(line().statusCount, 2);
  line().SetCarrier(false);
  SendString("cd");
  line().SetCarrier(true);
  SendChar('e');
  EXPECT_EQ(line().Written(), "abe");
}

TEST_F(PortTest, SendHookSeesEveryByteUnlessMuted) {
  static std::string seen;
  seen.clear();
  SendHook = [](uint8_t b) { seen += static_cast<char>(b); };
  Open();
  line().SetCarrier(false);
  SendString("no");  // the hook runs before the carrier test
  line().SetCarrier(true);
  RemoteMuted = true;
  SendString("mute");
  RemoteMuted = false;
  SendString("ok");
  EXPECT_EQ(seen, "nook");
  EXPECT_EQ(line().Written(), "ok");
}

TEST_F(PortTest, LocalModeSendsNothing) {
  Open();
  TheSession.LocalMode = true;
  SendString("local");
  EXPECT_EQ(line().Written(), "");
}

TEST_F(PortTest, CharWaitingIsFalseWhileMuted) {
  Open();
  line().Push("k");
  RemoteMuted = true;
  EXPECT_FALSE(CharWaiting());
  RemoteMuted = false;
  EXPECT_TRUE(CharWaiting());
  EXPECT_EQ(ReceiveChar(), 'k');
  EXPECT_FALSE(CharWaiting());
}

TEST_F(PortTest, ReceiveCharWaitsForAByteAndGivesUpWithTheCarrier) {
  Open();
  host.onIdle = [](FakeHost& h) {
    if (h.releaseCount == 3) h.comm.Push("z");
  };
  EXPECT_EQ(ReceiveChar(), 'z');
  host.onIdle = [](FakeHost& h) {
    if (h.releaseCount == 6) h.comm.SetCarrier(false);
  };
  EXPECT_EQ(ReceiveChar(), 0);
}

// A host whose line drains after a few delays.
struct DrainingHost : FakeHost {
  int drainAfter = 4;
  void Delay(unsigned ms) override {
    FakeHost::Delay(ms);
    if (delayCount == drainAfter) comm.statusBits |= CommDevice::kOutputEmpty;
  }
};

TEST_F(PortTest, WaitOutputSentFlushesThenWaitsUntilDrained) {
  DrainingHost slow;
  SetHost(&slow);
  SetPort(0);
  OpenPort();
  SendString("tail");
  slow.comm.statusBits = CommDevice::kCarrier;
  WaitOutputSent();
  EXPECT_EQ(slow.comm.output, "tail");
  EXPECT_EQ(slow.delayCount, 4);
  SetHost(&host);
}

TEST_F(PortTest, WaitOutputSentEndsOnCarrierLossOrAfterTheBound) {
  Open();
  line().statusBits = 0;  // no carrier, never empty
  WaitOutputSent();
  EXPECT_EQ(host.delayCount, 0);

  line().statusBits = CommDevice::kCarrier;  // carrier up, never drains
  const uint32_t start = host.ticks;
  WaitOutputSent();
  const uint32_t waited = host.ticks - start;
  EXPECT_GE(waited, kDrainLimitTicks);
  EXPECT_LE(waited, kDrainLimitTicks + 2);
  EXPECT_GT(host.delayCount, 10);  // slept between looks, never spun
}

// A stop signal makes the real host's waits return at once: a port wait
// that went on waiting would spin, and the stop would wait for it.
class PortStopTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    InstallFaultHandlers();
  }
  void TearDown() override {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      signal(sig, SIG_DFL);
    char buf[64];
    while (read(SignalWakeFd(), buf, sizeof buf) > 0) {
    }
    ResetExitState();
    PortTest::TearDown();
  }
  int ExitCodeOf(void (*wait)()) {
    try {
      wait();
    } catch (const FakeExit& e) {
      return e.code;
    }
    return -1;
  }
};

TEST_F(PortStopTest, AStopSignalEndsTheDoorInsteadOfWaitingOnTheLine) {
  Open();
  line().statusBits = CommDevice::kCarrier;  // carrier up, never drains, no input
  host.releaseLimit = 1000;
  raise(SIGTERM);
  EXPECT_EQ(ExitCodeOf([] { WaitOutputSent(); }), 0);
  EXPECT_LE(host.delayCount, 1);
  ResetExitState();
  raise(SIGTERM);
  EXPECT_EQ(ExitCodeOf([] { (void)ReceiveChar(); }), 0);
  EXPECT_LE(host.releaseCount, 1);
}

TEST_F(PortStopTest, AStopWhileExitingCutsTheDrainShort) {
  Open();
  line().statusBits = CommDevice::kCarrier;
  static uint32_t waited = 0;
  waited = 0;
  AddExitRoutine([] {
    raise(SIGTERM);  // the sysop insists while the exit drains the line
    const uint32_t start = CurrentHost().Ticks();
    WaitOutputSent();
    waited = CurrentHost().Ticks() - start;
    SendString("late");
    ClosePort();  // nor does closing wait on the line
  });
  try {
    DoorExit(4);
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 4);
  }
  EXPECT_LT(waited, 5u);
  EXPECT_EQ(line().output.find("late"), std::string::npos);
  EXPECT_EQ(host.closeCount, 1);
}

TEST_F(PortTest, ClosePortHandsTheQueueOverFirst) {
  Open();
  SendString("bye");
  ClosePort();
  EXPECT_EQ(line().output, "bye");
  EXPECT_EQ(host.closeCount, 1);
  // Without carrier there is nobody to send to.
  Open();
  SendString("x");
  line().SetCarrier(false);
  const int flushes = line().flushCount;
  ClosePort();
  EXPECT_EQ(line().flushCount, flushes);
}

TEST_F(PortTest, PurgeSendsBreakOnlyWhenModemAsksForIt) {
  Open();
  SendString("junk");
  PurgeOutput();
  EXPECT_EQ(line().purgeCount, 1);
  EXPECT_EQ(line().Written(), "");
  EXPECT_EQ(line().breakCount, 0);
  EXPECT_EQ(host.delayedMs, 0u);

  TheSettings.SendBreak = 1;
  PurgeOutput();
  EXPECT_EQ(line().breakCount, 1);
  EXPECT_FALSE(line().breakOn);
  EXPECT_EQ(host.delayedMs, 500u);
  EXPECT_EQ(host.delayCount, 2);
}

TEST_F(PortTest, DtrAndFlushReachTheLine) {
  Open();
  SendString("x");
  FlushPort();
  EXPECT_EQ(line().output, "x");
  SetDtr(false);
  EXPECT_FALSE(line().dtr);
  EXPECT_FALSE(CarrierPresent());
  SetDtr(true);
  EXPECT_TRUE(line().dtr);
}

TEST_F(PortTest, FlushesAreBatchedWithinATickAndSentBeforeAWait) {
  Open();
  SendString("a");
  FlushPort();  // the first hand-over of a tick goes out at once
  const int flushes = line().flushCount;
  for (int i = 0; i < 50; ++i) {
    SendString("b");
    FlushPort();
  }
  EXPECT_EQ(line().flushCount, flushes);  // same tick, little queued: held back
  EXPECT_EQ(line().output, "a");
  SendString(std::string(kOutputBatchBytes, 'c'));
  FlushPort();  // a full batch goes out without waiting for the tick
  EXPECT_EQ(line().flushCount, flushes + 1);
  SendString("d");
  FlushPort();
  CurrentHost().ReleaseSlice();  // nothing stays queued while the program waits
  EXPECT_EQ(line().output, "a" + std::string(50, 'b') + std::string(kOutputBatchBytes, 'c') + "d");
}

}  // namespace
}  // namespace moxi
