#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "moxi/util/strings.h"
#include "moxi/terminal/screenctl.h"
#include "session_fixture.h"

namespace moxi::test {
namespace {

using Keys = std::vector<int>;

struct RemoteCase {
  const char* name;
  std::string sent;
  Keys read;
};
// A failing case is named in the test's output, not dumped as bytes.
void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteKeyTest : public SessionTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteKeyTest, TranslatesCallersBytes) {
  host.comm.Push(GetParam().sent);
  EXPECT_EQ(ReadAll(), GetParam().read);
  EXPECT_TRUE(host.comm.input.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteKeyTest,
    ::testing::Values(
        RemoteCase{"AnsiUp", "\x1b[A", {0, 0x48}}, RemoteCase{"AnsiDown", "\x1b[B", {0, 0x50}},
        RemoteCase{"AnsiRight", "\x1b[C", {0, 0x4D}}, RemoteCase{"AnsiLeft", "\x1b[D", {0, 0x4B}},
        RemoteCase{"AnsiHome", "\x1b[H", {0, 0x47}}, RemoteCase{"AnsiEnd", "\x1b[K", {0, 0x4F}},
        RemoteCase{"AnsiUnknownIsFourKeys", "\x1b[5~", {27, '[', '5', '~'}},
        RemoteCase{"EscOther", "\x1bx", {27, 'x'}}, RemoteCase{"LoneEsc", "\x1b", {27}},
        RemoteCase{"CtrlA", "\x01", {0, 0x73}}, RemoteCase{"CtrlC", "\x03", {0, 0x51}},
        RemoteCase{"CtrlF", "\x06", {0, 0x74}}, RemoteCase{"CtrlG", "\x07", {0, 0x53}},
        RemoteCase{"CtrlR", "\x12", {0, 0x49}}, RemoteCase{"CtrlV", "\x16", {0, 0x52}},
        RemoteCase{"Del", "\x7f", {0, 0x53}},
        RemoteCase{"DoorwayPair", std::string("\0\x48", 2), {0, 0x48}},
        RemoteCase{"LoneNulDropped", std::string("\0", 1), {}},
        RemoteCase{"PlainBytes", "aZ\r\x1a\xff", {'a', 'Z', 13, 26, 0xFF}},
        RemoteCase{"SequencesInARow", "\x1b[Ax\x7f", {0, 0x48, 'x', 0, 0x53}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, LoneEscWaitsTenPlainDelaysOfTenMs) {
  host.comm.Push("\x1b");
  EXPECT_TRUE(PollKeys());
  EXPECT_EQ(host.delayCount, 10);
  EXPECT_EQ(host.delayedMs, 100u);
  EXPECT_EQ(GetKey(), 27);
}

TEST_F(SessionTest, OneKeyPerPollFromTheLine) {
  host.comm.Push("\x1b[5~ab");
  PollKeys();
  EXPECT_EQ(Queued(RemoteKeys), 3);  // ESC [ 5: one sequence
  PollKeys();
  EXPECT_EQ(Queued(RemoteKeys), 4);
}

TEST_F(SessionTest, EscBracketWaitsForItsThirdByteAndKeepsTheWatchRunning) {
  host.comm.Push("\x1b[");
  int slices = 0;
  host.onIdle = [&](FakeHost& h) {
    if (++slices == 5) h.comm.Push("A");
  };
  EXPECT_EQ(ReadAll(), (Keys{0, 0x48}));
  EXPECT_GE(slices, 5);

  // The carrier is watched while the sequence is incomplete.
  host.comm.Push("\x1b[");
  slices = 0;
  host.onIdle = [&](FakeHost& h) {
    if (++slices == 3) h.comm.SetCarrier(false);
  };
  try {
    PollKeys();
    FAIL() << "no exit";
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(SessionTest, EscBracketWithoutItsThirdByteBecomesTwoKeysAfterAWhile) {
  // A caller who sends ESC [ and nothing more must not hold the door: the
  // sysop's keys and the inactivity limit are read only after this wait.
  host.comm.Push("\x1b[");
  const uint32_t start = host.ticks;
  PollKeys();
  EXPECT_GE(host.ticks - start, 36u);
  EXPECT_LE(host.ticks - start, 40u);
  host.comm.Push("A");  // comes too late to make a cursor key
  EXPECT_EQ(ReadAll(), (Keys{27, '[', 'A'}));
}

TEST_F(SessionTest, LocalKeysComeFirstAndRemotePairsStayTogether) {
  host.PushKey('L');
  host.comm.Push("R");
  PollKeys();
  EXPECT_EQ(GetKey(), 'L');
  EXPECT_TRUE(KeySource);
  EXPECT_EQ(GetKey(), 'R');
  EXPECT_FALSE(KeySource);

  host.comm.Push("\x1b[A");
  EXPECT_EQ(GetKey(), 0);
  host.PushKey('x');  // arrives between the two halves of the caller's key
  EXPECT_EQ(GetKey(), 0x48);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(SessionTest, PutKeyBackMakesItTheNextKeyOfItsQueue) {
  host.comm.Push("ab");
  host.PushKey('L');
  ReadAll();
  host.comm.Push("cd");
  PollKeys();
  EXPECT_EQ(GetKey(), 'c');
  PutKeyBack('c');
  host.PushKey('M');
  PollKeys();
  EXPECT_EQ(GetKey(), 'M');  // local still first
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_EQ(GetKey(), 'd');
}

TEST_F(SessionTest, GetKeyFromDropsOtherKeysExtendedOnesWhole) {
  host.comm.Push("x\x1b[AyN");
  EXPECT_EQ(GetKeyFrom("JjnN"), 'N');
  EXPECT_TRUE(ReadAll().empty());

  host.comm.Push("q\x1b[B");
  EXPECT_EQ(GetKeyFrom(std::string("\0", 1)), 0);
  EXPECT_TRUE(ReadAll().empty());  // the scan code went with it
}

TEST_F(SessionTest, FlushKeysEmptiesBothQueues) {
  host.PushKeys("abc");
  host.comm.Push("de");
  PollKeys();
  FlushKeys();
  EXPECT_EQ(Queued(LocalKeys) + Queued(RemoteKeys), 0);
  EXPECT_TRUE(host.keys.empty());
  EXPECT_TRUE(host.comm.input.empty());
}

TEST_F(SessionTest, StopKeyHit) {
  // No stop keys: any waiting key counts and stays.
  host.comm.Push("x");
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(ReadAll(), (Keys{'x'}));

  StopKeys = "sS";
  host.comm.Push("x");
  EXPECT_FALSE(StopKeyHit());
  EXPECT_TRUE(ReadAll().empty());  // a non-stop key is gone

  host.comm.Push("\x1b[A");
  EXPECT_FALSE(StopKeyHit());
  EXPECT_TRUE(ReadAll().empty());  // an extended key goes whole

  host.comm.Push("S");
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(ReadAll(), (Keys{'S'}));  // put back

  StopKeys = std::string("\0s", 2);
  EXPECT_TRUE(StopKeyHit());  // already hit
}

TEST_F(SessionTest, WaitStopKeyTakesTheKeyPurgesAndDisarms) {
  SetStopKeys("s");
  host.comm.Push("ab");
  int slices = 0;
  host.onIdle = [&](FakeHost& h) {
    if (++slices == 4) h.comm.Push("s");
  };
  int purges = host.comm.purgeCount;
  EXPECT_EQ(WaitStopKey(), 's');
  EXPECT_EQ(host.comm.purgeCount, purges + 1);
  EXPECT_TRUE(StopKeys.empty());

  TheSession.LocalMode = true;
  SetStopKeys("");
  host.PushKey('z');
  purges = host.comm.purgeCount;
  EXPECT_EQ(WaitStopKey(), 'z');  // empty set: any key
  EXPECT_EQ(host.comm.purgeCount, purges);
}

TEST_F(SessionTest, PauseKeyHoldsInputUntilTheNextKeyWhichIsDroppedToo) {
  PauseKeys = "p";
  host.comm.Push("p\x1b[Ay");
  EXPECT_EQ(ReadAll(), (Keys{'y'}));
  EXPECT_EQ(PauseKeys, "p");

  host.PushKeys("pqr");
  EXPECT_FALSE(PollKeys());  // p, then q taken by the pause
  EXPECT_EQ(ReadAll(), (Keys{'r'}));
}

// A poll reads the line's status once, for the watch and for the caller's
// keys; when the watch or a local key polled again meanwhile (a warning
// written, a pause key waiting for its next key), that poll may have taken
// the byte the status saw: the line is asked again, not waited on.
TEST_F(SessionTest, APollThatPolledAgainInsideAsksTheLineAfresh) {
  struct Case {
    const char* name;
    void (*prepare)(FakeHost&);
    Keys read;
  };
  const Case cases[] = {
      {"time warning written",
       [](FakeHost& h) {
         TimeWarningHook = [](uint16_t) { DoorWrite("warning"); };
         h.AdvanceTicks(kTicksPerMinute);
       },
       {'x'}},
      {"local pause key", [](FakeHost& h) { h.PushKeys("p"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyKeyQueues();
    PauseKeys = "p";
    host.releaseLimit = 1000;  // a wait for a byte that never comes
    host.comm.Push("x");
    c.prepare(host);
    Keys got;
    EXPECT_NO_THROW(got = ReadAll());
    EXPECT_EQ(got, c.read);
    EXPECT_TRUE(host.comm.input.empty());
    TimeWarningHook = nullptr;
  }
}

TEST_F(SessionTest, LocalQueueStopsAt250AndLeavesTheRestInTheKeyboard) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
  host.PushKeys(typed);
  for (int i = 0; i < 300; ++i) PollKeys();
  EXPECT_EQ(Queued(LocalKeys), 250);
  EXPECT_EQ(host.keys.size(), 50u);
  std::string read;
  for (int k : ReadAll()) read += static_cast<char>(k);
  EXPECT_EQ(read, typed);
}

TEST_F(SessionTest, CallerTypingFasterThanTheDoorReadsLosesNoKey) {
  std::string typed;
  for (int i = 0; i < 100000; ++i) typed += static_cast<char>('!' + i % 90);
  host.comm.Push(typed);
  for (int i = 0; i < 100000; ++i) PollKeys();
  EXPECT_EQ(Queued(RemoteKeys), 250);
  std::string read;
  for (int k : ReadAll()) read += static_cast<char>(k);
  EXPECT_EQ(read, typed);
}

TEST_F(SessionTest, FullQueueNeverSplitsACallersSequence) {
  std::string typed;
  for (int i = 0; i < 20000; ++i) typed += i % 3 == 0 ? "\x1b[A" : (i % 3 == 1 ? "\x1b[5" : "\x7f");
  host.comm.Push(typed);
  for (int i = 0; i < 20000; ++i) PollKeys();
  EXPECT_LE(Queued(RemoteKeys), 253);
  Keys expected;
  for (int i = 0; i < 20000; ++i) {
    if (i % 3 == 0) expected.insert(expected.end(), {0, 0x48});
    if (i % 3 == 1) expected.insert(expected.end(), {27, '[', '5'});
    if (i % 3 == 2) expected.insert(expected.end(), {0, 0x53});
  }
  EXPECT_EQ(ReadAll(), expected);
}

TEST_F(SessionTest, LocalFunctionKeysSwitchPagesAndNeverReachTheProgram) {
  host.PushExtKey(0x3B);  // F1
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(TheSession.StatusPage, 1);

  host.PushExtKey(0x42);  // F8: a page too, never queued
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(TheSession.StatusPage, 8);

  StatusLocked = true;
  host.PushExtKey(0x3C);  // F2
  host.PushExtKey(0x43);  // F9
  PollKeys();
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(TheSession.StatusPage, 8);

  host.PushExtKey(0x4B);  // Left has no handler: input
  EXPECT_EQ(ReadAll(), (Keys{0, 0x4B}));
}

namespace {
int handlerRuns = 0;
bool enabledInside = true;
std::string stopsInside;
void CountingHandler() {
  ++handlerRuns;
  enabledInside = SysopKeysEnabled;
  stopsInside = StopKeys;
  // The same key again, while this handler runs, is plain input.
  static_cast<FakeHost&>(CurrentHost()).PushExtKey(0x10);
  PollKeys();
}
}  // namespace

TEST_F(SessionTest, SysopKeyRunsItsHandlerOnceAndOnlyFromTheLocalKeyboard) {
  handlerRuns = 0;
  SysopKeyTable[0x10] = CountingHandler;
  StopKeys = "sS";
  host.PushExtKey(0x10);
  PollKeys();
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_FALSE(enabledInside);
  EXPECT_EQ(stopsInside, "");
  EXPECT_TRUE(SysopKeysEnabled);
  EXPECT_EQ(StopKeys, "sS");
  EXPECT_EQ(ReadAll(), (Keys{0, 0x10}));  // the nested one

  host.comm.Push(std::string("\0\x10", 2));  // the caller's ALT-Q
  EXPECT_EQ(ReadAll(), (Keys{0, 0x10}));
  EXPECT_EQ(handlerRuns, 1);

  host.PushExtKey(0x98);  // past the table: plain input
  EXPECT_EQ(ReadAll(), (Keys{0, 0x98}));
}

TEST_F(SessionTest, FillSysopKeyTableEmptiesTheTableThenBindsTheSysopKeys) {
  for (auto& h : SysopKeyTable) h = CountingHandler;
  FillSysopKeyTable();
  std::set<int> bound = {0x10, 0x18, 0x1F, 0x22, 0x23, 0x24, 0x26, 0x31, 0x48, 0x50};
  for (int s = 0x68; s <= 0x71; ++s) bound.insert(s);  // ALT-F1 .. ALT-F10
  for (int s = 0; s < 151; ++s) {
    EXPECT_NE(SysopKeyTable[s], CountingHandler) << s;
    EXPECT_EQ(SysopKeyTable[s] != nullptr, bound.count(s) == 1) << s;
  }
}

TEST_F(SessionTest, GetKeyBeforeTheSessionReadsTheKeyboardAlone) {
  DoorStarted = false;
  host.comm.Push("r");
  host.PushKey('q');
  int32_t last = LastTick;
  host.AdvanceTicks(5000);
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_EQ(LastTick, last);
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(host.comm.input.size(), 1u);
}

// The warning never lands inside what the door drew at the cursor: on the
// window's last row for a caller whose cursor can go there (the cursor comes
// back for the answer), on a line of its own for a plain caller.
TEST_F(SessionTest, InactivityWarningStandsOnALineOfItsOwn) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "plain");
    ResetConsole();
    TheSession.AnsiMode = ansi;
    ResetKeyState();
    ResetWatchState();
    TimeWatch();
    InactivityHook = DefaultInactivity;
    IdleCounting = true;
    DoorGotoXY(1, 10);
    DoorWrite("Wilt u doorgaan ?");
    host.comm.TakeWritten();
    for (int minute = 1; minute <= 3; ++minute) {
      host.AdvanceTicks(1093);
      PollKeys();
    }
    const std::string sent = host.comm.TakeWritten();
    const std::string warning = "You are about to be disconnected for inactivity!";
    ASSERT_NE(sent.find(warning + "\a"), std::string::npos) << sent;
    if (ansi) {
      const int last = WindowBottom();
      EXPECT_EQ(ScreenText(last - 1).substr(0, warning.size()), warning);
      EXPECT_EQ(TrimRight(ScreenText(9)), "Wilt u doorgaan ?");
      EXPECT_EQ(WhereX(), 18);
      EXPECT_EQ(WhereY(), 10);
    } else {
      EXPECT_EQ(sent.rfind("\r\n" + warning, 0), 0u) << sent;
    }
  }
  TheSession.AnsiMode = false;
}

TEST_F(SessionTest, InactivityWarnsAtThreeMinutesAndHangsUpAtFour) {
  InactivityHook = DefaultInactivity;
  TheSession.TimeLeft = 100;
  host.AdvanceTicks(1092);
  PollKeys();
  EXPECT_EQ(IdleReported, 0);  // 1092 ticks are not yet more than a minute
  host.AdvanceTicks(1);
  PollKeys();
  EXPECT_EQ(IdleReported, 1093);
  host.AdvanceTicks(1093);
  PollKeys();
  EXPECT_EQ(host.comm.TakeWritten(), "");  // minutes 1 and 2 say nothing
  host.AdvanceTicks(1093);
  PollKeys();
  EXPECT_NE(host.comm.Written().find("You are about to be disconnected for inactivity!\a"),
            std::string::npos);

  host.comm.TakeWritten();
  host.AdvanceTicks(1093);
  try {
    PollKeys();
    FAIL() << "no disconnect";
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_NE(host.comm.Written().find("* User Inactivity Timeout, Disconnecting *\a"), std::string::npos);
  EXPECT_FALSE(host.comm.dtr);
  EXPECT_NE(Log().find("Keyboard inactivity timeout. User disconnected."), std::string::npos);
}

TEST_F(SessionTest, AnyKeyRestartsTheInactivityCount) {
  InactivityHook = DefaultInactivity;
  for (int i = 0; i < 3; ++i) {
    host.AdvanceTicks(1093);
    PollKeys();
  }
  host.comm.Push("k");
  ReadAll();
  EXPECT_EQ(IdleTicks, 0);
  for (int i = 0; i < 3; ++i) {
    host.AdvanceTicks(1093);
    PollKeys();  // minutes 1-3 again: no disconnect
  }
  EXPECT_TRUE(host.comm.dtr);
}

}  // namespace
}  // namespace moxi::test
