// A door waiting in GetKey sleeps until input or the next thing that is due:
// everything time-dependent must still happen at the tick it did when the
// wait went tick by tick.
#include <csignal>
#include <string>
#include <vector>

#include "moxi/platform/exit.h"
#include "moxi/model/screen.h"
#include "moxi/data/log.h"
#include "session_fixture.h"

namespace moxi::test {
namespace {

// What happened, and when (ticks after the wait began).
struct Event {
  std::string what;
  uint32_t tick;
  bool operator==(const Event&) const = default;
};
std::vector<Event> events;
uint32_t startTick = 0;

void Note(const std::string& what) { events.push_back({what, CurrentHost().Ticks() - startTick}); }
void NoteWarning(uint16_t left) { Note("minute " + std::to_string(left)); }
bool NoteInactivity(uint16_t minutes) {
  Note("idle " + std::to_string(minutes));
  return DefaultInactivity(minutes);
}

class WaitTest : public SessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    host.tickByTick = GetParam();
    events.clear();
    startTick = host.ticks;
    TimeWarningHook = NoteWarning;
    InactivityHook = NoteInactivity;
  }
  void TearDown() override {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      signal(sig, SIG_DFL);
    char buf[64];
    while (read(SignalWakeFd(), buf, sizeof buf) > 0) {
    }
    SessionTest::TearDown();
  }
  uint32_t Now() const { return host.ticks - startTick; }
  // GetKey until the door ends; its exit code.
  int WaitForEnd() {
    try {
      for (;;) GetKey();
    } catch (const FakeExit& e) {
      Note("exit " + std::to_string(e.code));
      return e.code;
    }
  }
  // The first tick at which onIdle saw `text` at row, col.
  void WatchScreen(int row, int col, const std::string& text, uint32_t keyAt) {
    seenAt_ = 0;
    host.onIdle = [=, this](FakeHost& h) {
      if (seenAt_ == 0 && ScreenText(row, col, static_cast<int>(text.size())) == text) seenAt_ = Now();
      if (Now() == keyAt) h.comm.Push("k");
    };
  }
  uint32_t seenAt_ = 0;
};

// The tick-by-tick host (true) is the reference the long waits must match.
INSTANTIATE_TEST_SUITE_P(Host, WaitTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "TickByTick" : "LongWaits"; });

TEST_P(WaitTest, IdleCallerGetsEveryMinuteAndTheInactivityStepsOnTheirTick) {
  EXPECT_EQ(WaitForEnd(), 0);
  const std::vector<Event> expected{{"minute 99", 1092}, {"idle 1", 1093}, {"minute 98", 2184},
                                    {"idle 2", 2186},    {"minute 97", 3276}, {"idle 3", 3279},
                                    {"minute 96", 4368}, {"idle 4", 4372},   {"exit 0", 4372}};
  EXPECT_EQ(events, expected);
  EXPECT_NE(host.comm.Written().find("You are about to be disconnected for inactivity!\a"), std::string::npos);
  EXPECT_FALSE(host.comm.dtr);
  if (!GetParam()) {
    // One wait from each due moment to the next, each as long as it asked.
    EXPECT_EQ(host.releaseForAsked, (std::vector<uint32_t>{1092, 1, 1091, 2, 1090, 3, 1089, 4}));
    EXPECT_EQ(host.releaseForTaken, host.releaseForAsked);
  }
}

TEST_P(WaitTest, KeysAndCarrierLossEndTheWaitAtOnce) {
  host.onIdle = [this](FakeHost& h) {
    if (Now() == 300) h.comm.Push("a");
    if (Now() == 700) h.PushKeys("b");
    if (Now() == 900) h.comm.SetCarrier(false);
  };
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(Now(), 300u);
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_EQ(Now(), 700u);
  EXPECT_EQ(WaitForEnd(), 0);
  EXPECT_EQ(Now(), 900u);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
  if (!GetParam()) {
    EXPECT_EQ(host.releaseForAsked.size(), 3u);
  }
}

TEST_P(WaitTest, AStopSignalEndsTheWaitAtOnce) {
  InstallFaultHandlers();
  host.onIdle = [this](FakeHost&) {
    if (Now() == 400) raise(SIGTERM);
  };
  EXPECT_EQ(WaitForEnd(), 0);
  EXPECT_EQ(events.back(), (Event{"exit 0", 400}));
  if (!GetParam()) {
    EXPECT_EQ(host.releaseForAsked.size(), 1u);
  }
}

TEST_P(WaitTest, AStopSignalEndsTheWaitForAnEscapeSequencesLastByte) {
  InstallFaultHandlers();
  host.releaseLimit = 5000;
  host.comm.Push("\x1b[");
  host.onIdle = [this](FakeHost&) {
    if (Now() == 400) raise(SIGTERM);
  };
  EXPECT_EQ(WaitForEnd(), 0);
  EXPECT_EQ(events.back(), (Event{"exit 0", 400}));
}

namespace {
void RaiseChatFlag() { TheSession.WantsChat = 1; }
}  // namespace

// A handler that changes a live field without a redraw: the field follows at
// the next tick, not the next minute.
TEST_P(WaitTest, PageOneLiveFieldChangedInsideThePollShowsAtTheNextTick) {
  IdleCounting = false;
  SysopKeyTable[0x2E] = RaiseChatFlag;  // ALT-C
  ShowStatusPage(1);
  TimeWatch();
  seenAt_ = 0;
  host.onIdle = [this](FakeHost& h) {
    if (seenAt_ == 0 && ScreenText(24, 56, 12) == "[WANTS CHAT]") seenAt_ = Now();
    if (Now() == 300) h.PushExtKey(0x2E);
    if (Now() == 1500) h.comm.Push("k");
  };
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(seenAt_, 302u);  // raised by the poll of tick 300, drawn by that of 301
}

// Where a wait on the line would not end with the carrier, or the line is not
// waited on at all, the door looks at it every tick.
TEST_P(WaitTest, LinesThatCannotWakeTheWaitAreLookedAtEveryTick) {
  struct Case {
    const char* name;
    bool lossWakes, muted;
  };
  for (const Case& c : {Case{"carrier from modem lines", false, false},
                        Case{"input unread while muted", true, true}}) {
    SCOPED_TRACE(c.name);
    host.releaseForAsked.clear();
    TheSettings.LogFileName = dir_ + "/MOXI.LOG";  // an exit forgets it
    host.comm.lossWakes = c.lossWakes;
    host.comm.SetCarrier(true);
    RemoteMuted = c.muted;
    if (c.muted) host.comm.Push("x");  // the door does not take it: no key
    const uint32_t from = Now();
    host.onIdle = [this, from](FakeHost& h) {
      if (Now() == from + 30) h.comm.SetCarrier(false);
    };
    try {
      for (;;) GetKey();
    } catch (const FakeExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(Now(), from + 30);
    EXPECT_EQ(host.releaseForAsked, std::vector<uint32_t>(30, 1));
    ResetExitState();
    RemoteMuted = false;
    host.comm.input.clear();
  }
}

TEST_P(WaitTest, PageOneMinutesFieldChangesAtTheMinute) {
  IdleCounting = false;
  ShowStatusPage(1);
  EXPECT_EQ(ScreenText(24, 22, 10), "100 mins  ");
  WatchScreen(24, 22, "99 mins   ", 1500);
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(seenAt_, 1093u);  // drawn by the poll of tick 1092
  EXPECT_EQ(events, (std::vector<Event>{{"minute 99", 1092}}));
  if (!GetParam()) {
    EXPECT_EQ(host.releaseForAsked, (std::vector<uint32_t>{1092, 1092}));
  }
}

TEST_P(WaitTest, PageFourClockChangesAtItsTick) {
  ClockFrozen = true;  // no counted minute, so no full redraw
  IdleCounting = false;
  host.now.hour = 9;
  host.now.minute = 5;
  ShowStatusPage(4);
  TimeWatch();
  EXPECT_EQ(ScreenText(23, 67, 12), "[Time:09:05]");
  host.now.minute = 6;
  WatchScreen(23, 67, "[Time:09:06]", 1500);
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(seenAt_, 1094u);  // drawn by the poll of tick 1093
  if (!GetParam()) {
    EXPECT_EQ(host.releaseForAsked, (std::vector<uint32_t>{1093, 1093}));
    EXPECT_EQ(host.releaseForTaken, (std::vector<uint32_t>{1093, 407}));  // the key ended the second
  }
}

}  // namespace
}  // namespace moxi::test
