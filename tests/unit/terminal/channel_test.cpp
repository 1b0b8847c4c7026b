// The door device: buffering and flushes, centring, stop keys, line input,
// the console before installation, and hostile output.
#include <csignal>
#include <random>

#include "moxi/services/status.h"
#include "output_fixture.h"

namespace moxi::test {
namespace {

constexpr Terminal kAnsi{true, false}, kPlain{false, false};

class ChannelTest : public OutputTest {
 protected:
  bool LocalQueueEmpty() const { return LocalKeys.head == LocalKeys.tail; }
};

TEST_F(ChannelTest, OneFlushPerWriteAndPerFullBuffer) {
  // Each flush of the door device ends by showing the local screen once.
  const int before = host.presentCount;
  DoorWrite(std::string(300, 'x'));
  EXPECT_EQ(host.presentCount - before, 3);  // at 128, at 256, at the end
  EXPECT_EQ(Caller(), std::string(300, 'x'));
  DoorWriteLn("ab");
  EXPECT_EQ(host.presentCount - before, 4);
  EXPECT_EQ(Caller(), "ab\r\n");
  EXPECT_EQ(Cursor(), std::make_pair(1, 5));  // 300 characters wrapped over rows 1-4
}

TEST_F(ChannelTest, EmptyWriteStillPolls) {
  host.PushKeys("k");
  DoorWrite(std::string());
  EXPECT_FALSE(LocalQueueEmpty());
  EXPECT_EQ(GetKey(), 'k');
}

TEST_F(ChannelTest, BeforeInstallationTheConsoleAndStandardError) {
  ResetOutputState();  // device not installed yet
  // A program that never starts a door (the setup tool) draws on the console only.
  DoorWriteLn("Menu");
  EXPECT_EQ(ScreenText(0, 0, 4), "Menu");
  EXPECT_EQ(host.echo, "");

  ConsoleEchoActive = true;  // a door start has begun
  DoorWriteLn(" No BBS system detected, halting !");
  EXPECT_EQ(ScreenText(1, 0, 34), " No BBS system detected, halting !");
  EXPECT_EQ(host.echo, " No BBS system detected, halting !\r\n");
  EXPECT_EQ(Caller(), "");
  EXPECT_EQ(Cursor(), std::make_pair(1, 3));

  // The exit handler's last lines after the streams are put back still reach it.
  InstallDoorDevice();
  RestoreConsoleStreams();
  host.echo.clear();
  DoorWriteLn("bye");
  EXPECT_EQ(host.echo, "bye\r\n");
  EXPECT_EQ(Caller(), "");
}

TEST_F(ChannelTest, DoorStartTurnsTheConsoleEchoOn) {
  ResetOutputState();
  DoorStarted = false;
  KitOptions = "NORA";  // the start stops at once, with its message
  try {
    StartDoor();
    ADD_FAILURE() << "StartDoor returned";
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  signal(SIGINT, SIG_DFL);  // the start ignores the break keys
  signal(SIGQUIT, SIG_DFL);
  KitOptions.clear();
  EXPECT_TRUE(ConsoleEchoActive);
  EXPECT_NE(host.echo.find("No BBS system detected, halting !"), std::string::npos) << host.echo;
}

TEST_F(ChannelTest, RestoredStreamsReachOnlyTheLocalScreen) {
  DoorWrite(std::string("door"));
  EXPECT_EQ(Caller(), "door");
  RestoreConsoleStreams();
  DoorWrite(std::string("\x1b[2Jbye"));
  EXPECT_EQ(Caller(), "");
  EXPECT_EQ(ScreenText(0, 4, 7), "\x1b[2Jbye");  // no ANSI interpreter on the console
  InstallDoorDevice();  // runs once per process
  DoorWrite(std::string("x"));
  EXPECT_EQ(Caller(), "");
}

TEST_F(ChannelTest, CentringColumns) {
  struct {
    std::string text;
    int column;
  } cases[] = {
      {"`C:Hello", 39},
      {"`c:Hello", 39},
      {"`C:", 41},
      {"`C:" + std::string(79, 'w'), 2},
      {"`C:" + std::string(80, 'w'), 1},
      {"`C:" + std::string(81, 'w'), 1},
      {"`C:Hello\r\nthe rest is not measured", 39},
      {"`C:`A14:Hi`X5:", 40},  // codes take no room
  };
  Use(kAnsi);
  for (const auto& c : cases) {
    GotoXY(1, 3);
    Caller();
    DoorWrite(c.text);
    const std::string sent = Caller();
    const std::string want = c.column == 1 ? "" : "\x1b[" + std::to_string(c.column - 1) + "C";
    EXPECT_EQ(sent.substr(0, want.size()), want) << c.text;
    // The rest goes on as written, apart from the codes it holds.
    const std::string rest = c.text.find("`A14:") != std::string::npos ? "\x1b[1;33mHi" : c.text.substr(3);
    EXPECT_NE(sent.find(rest), std::string::npos) << c.text;
    EXPECT_EQ(sent.find("`C:"), std::string::npos) << "the centre code is never shown";
  }
}

TEST_F(ChannelTest, CentringOnPlainTerminalWritesInsideTheFlush) {
  // The blanks that move a plain caller's cursor are a nested write.
  Use(kPlain);
  DoorWrite(std::string("`C:Hi"));
  EXPECT_EQ(Caller(), std::string(39, ' ') + "Hi");
  EXPECT_EQ(ScreenText(0, 39, 2), "Hi");
}

TEST_F(ChannelTest, NoCentringWithoutBacktickCodes) {
  BacktickCodes = false;
  Use(kAnsi);
  DoorWrite(std::string("`C:Hi"));
  EXPECT_EQ(Caller(), "`C:Hi");
}

TEST_F(ChannelTest, DoubledGraveAccentShowsOne) {
  DoorWrite(std::string("a``b`Q"));
  EXPECT_EQ(Caller(), "a`b`Q");
}

TEST_F(ChannelTest, StopKeyCutsOutputShort) {
  StopKeys = "sS";
  host.PushKeys("st");
  DoorWrite(std::string("abcdef"));
  EXPECT_EQ(Caller(), "a");
  EXPECT_EQ(ScreenText(0, 0, 3), "a  ");
  DoorWrite(std::string("more"));
  EXPECT_EQ(Caller(), "");
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(GetKey(), 's');
  EXPECT_EQ(GetKey(), 't');
}

TEST_F(ChannelTest, StopInsideAnAvatarSequenceLosesOnlyThatSequence) {
  // The caller never got the start of the cut sequence: the text after the
  // stop must not be taken as its row and column.
  StopKeys = "sS";
  GotoXY(1, 3);
  DoorWrite(std::string("\x16"));
  host.PushKeys("s");
  DoorWrite(std::string("\x08\x05\x0a"));
  EXPECT_TRUE(StopKeyHit());
  EXPECT_EQ(GetKey(), 's');
  StopKeys.clear();
  DoorWrite(std::string("Hello"));
  EXPECT_EQ(Caller(), "Hello");
  EXPECT_EQ(ScreenText(2, 0, 5), "Hello");
}

TEST_F(ChannelTest, OtherKeysDuringStoppableOutputAreLost) {
  StopKeys = "sS";
  host.PushKeys("x");
  host.PushExtKey(0x48);
  DoorWrite(std::string("abcdef"));
  EXPECT_EQ(Caller(), "abcdef");
  EXPECT_TRUE(LocalQueueEmpty());
  EXPECT_FALSE(StopKeyHit());
}

// A hot key pressed while output streams (with the stop keys of a display
// file armed, or none) runs once the chunk being written is out: the
// caller's bytes before and after its own are whole, and it runs with no
// stop keys armed.
TEST_F(ChannelTest, HotKeyDuringOutputRunsAfterTheChunk) {
  static FakeHost* fake;
  static std::string seen, stops;
  fake = &host;
  const SysopKeyHandler saved = SysopKeyTable[0x24];
  SysopKeyTable[0x24] = [] {
    seen = fake->comm.Written();
    stops = StopKeys;
    DoorWrite(std::string("<J>"));
  };
  const std::string first(128, 'a'), rest(20, 'b');
  for (const char* armed : {"sS", ""}) {
    StopKeys = armed;
    seen = stops = "-";
    host.PushExtKey(0x24);
    DoorWrite(first + rest);
    EXPECT_EQ(seen, first) << "stop keys \"" << armed << "\"";
    EXPECT_EQ(stops, "");
    EXPECT_EQ(StopKeys, armed);
    EXPECT_EQ(Caller(), first + "<J>" + rest);
  }
  StopKeys.clear();
  SysopKeyTable[0x24] = saved;
}

TEST_F(ChannelTest, ReadLineWithBackspace) {
  host.PushKeys(std::string("ab\bd\r", 5));
  EXPECT_EQ(DoorReadLn(), "ad");
  EXPECT_EQ(Caller(), "ab\b \bd\r\n");
  EXPECT_EQ(ScreenText(0, 0, 3), "ad ");
}

TEST_F(ChannelTest, ReadLineIgnoresControlAndExtendedKeys) {
  host.PushKeys(std::string("\b\x01x\x1b", 4));
  host.PushExtKey(0x4B);
  host.PushKeys("`\r");
  EXPECT_EQ(ReadDoorLine(), "x`\r\n");
  EXPECT_EQ(Caller(), "x`\r\n");  // the doubled accent shows once
}

TEST_F(ChannelTest, ReadLineRefusesPastItsBuffer) {
  host.PushKeys(std::string(130, 'q') + "\b\r");
  EXPECT_EQ(ReadDoorLine(), std::string(125, 'q') + "\r\n");
  EXPECT_EQ(Caller(), std::string(126, 'q') + "\b \b\r\n");
}

TEST_F(ChannelTest, EndlessEscapeDigits) {
  DoorWrite("\x1b[" + std::string(100000, '1'));
  EXPECT_FALSE(AnsiInEscape);
  // 1, 11, 111, then a fourth digit ends the sequence: the rest is text.
  EXPECT_EQ(ScreenText(CursorRow, 0, 1), "1");
  DoorWrite(std::string("\r\nok"));
  EXPECT_EQ(ScreenText(CursorRow, 0, 2), "ok");
}

TEST_F(ChannelTest, TenThousandSemicolons) {
  TextAttr = RemoteAttr = 0x1E;
  DoorWrite("\x1b[1" + std::string(10000, ';') + "33m");
  EXPECT_FALSE(AnsiInEscape);
  EXPECT_LE(AnsiParamCount, kAnsiMaxParams + 1);
  // Only the first 100 are stored: 1 and then zeros (resets); 33 is dropped.
  EXPECT_EQ(TextAttr, 0x07);
  DoorWrite(std::string("ok"));
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
}

TEST_F(ChannelTest, NulFlood) {
  DoorWrite(std::string(100000, '\0'));
  EXPECT_EQ(Caller(), std::string(100000, '\0'));
  EXPECT_EQ(ScreenText(CursorRow - 1), std::string(80, '\0'));
  DoorWrite(std::string("\r\nok"));
  EXPECT_EQ(ScreenText(CursorRow, 0, 2), "ok");
}

TEST_F(ChannelTest, MegabyteOfRandomBytes) {
  std::mt19937 rng(12345);
  std::string junk(1 << 20, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  TheSession.StatusPage = 1;
  SetWindow(1, 1, 80, 23);
  Use(kAnsi);
  // The control codes in the junk act: Ctrl-A waits for Enter, ^K X hangs up.
  host.onIdle = [](FakeHost& h) {
    if (h.keys.empty()) h.PushKey('\r');
  };
  host.comm.dtrDropsCarrier = false;
  DoorWrite(std::string());  // the status line is drawn by the poll
  for (size_t i = 0; i < junk.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 700, junk.size() - i);
    DoorWrite(junk.substr(i, n));
    i += n;
    ASSERT_LE(AvatarPending.size(), 259u);
    ASSERT_LE(AnsiParamCount, kAnsiMaxParams + 1);
    ASSERT_GE(CursorRow, 0);
    ASSERT_LT(CursorRow, 23);
  }
  EXPECT_FALSE(Caller().empty());
  // Status rows are outside the door's area: they hold the status line only
  // (whose minutes went on meanwhile: Ctrl-W waits a second).
  std::string line1, line2;
  BuildStatusPage(1, line1, line2);
  EXPECT_EQ(ScreenText(23), line1 + std::string(80 - line1.size(), ' '));
  EXPECT_EQ(ScreenText(24), line2 + std::string(80 - line2.size(), ' '));
  // Any sequence left open ends within 259 bytes; then output is normal.
  DoorWrite(std::string(300, 'x') + "\x1b[0m\r\nok");
  EXPECT_TRUE(AvatarPending.empty());
  EXPECT_FALSE(AnsiInEscape);
  EXPECT_EQ(TextAttr, 7);
  EXPECT_EQ(ScreenText(CursorRow, 0, 2), "ok");
}

TEST_F(ChannelTest, DroppedCarrierDropsTheOutputAndEndsTheDoor) {
  DoorWrite(std::string("a"));
  host.comm.SetCarrier(false);
  EXPECT_THROW(DoorWrite(std::string("lost")), FakeExit);
  EXPECT_EQ(Caller(), "a");
  EXPECT_EQ(ScreenText(0, 0, 5), "alost");
}

}  // namespace
}  // namespace moxi::test
