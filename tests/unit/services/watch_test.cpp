#include <string>
#include <vector>

#include "moxi/platform/exit.h"
#include "moxi/model/screen.h"
#include "moxi/data/limits.h"
#include "moxi/data/remoteaccess.h"
#include "unit/terminal/session_fixture.h"

namespace moxi::test {
namespace {

std::vector<uint16_t> warnings;
void RecordWarning(uint16_t left) { warnings.push_back(left); }

class WatchTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    warnings.clear();
    TimeWarningHook = RecordWarning;
  }

  int ExitOf(void (*f)()) {
    try {
      f();
    } catch (const FakeExit& e) {
      return e.code;
    }
    return -1;
  }
};

TEST_F(WatchTest, FirstCallOnlyTakesTheTickCount) {
  ResetWatchState();
  IdleCounting = true;
  host.AdvanceTicks(5000);
  TimeWatch();
  EXPECT_EQ(MinuteTicks, 0);
  EXPECT_EQ(IdleTicks, 0);
  EXPECT_EQ(LastTick, static_cast<int32_t>(host.ticks));
}

TEST_F(WatchTest, CountsWholeMinutesEachWithItsHookAndRedraw) {
  TheSession.TimeLeft = 10;
  TheSession.MinutesUsedToday = 5;
  ShowStatusPage(3);
  host.AdvanceTicks(1091);
  TimeWatch();
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(MinuteTicks, 1091);

  host.AdvanceTicks(1);
  TimeWatch();
  EXPECT_EQ(warnings, (std::vector<uint16_t>{9}));
  EXPECT_EQ(MinuteTicks, 0);

  host.AdvanceTicks(2184 + 7);
  Screen[23][0].ch = '#';
  TimeWatch();
  EXPECT_EQ(warnings, (std::vector<uint16_t>{9, 8, 7}));
  EXPECT_EQ(MinuteTicks, 7);
  EXPECT_EQ(TheSession.TimeLeft, 7);
  EXPECT_EQ(TheSession.MinutesUsedToday, 8);
  EXPECT_EQ(ScreenText(23, 0, 9), "UpLoads: ");  // the page was redrawn
}

TEST_F(WatchTest, FrozenClockStillCountsIdleTicks) {
  ClockFrozen = true;
  host.AdvanceTicks(3000);
  TimeWatch();
  EXPECT_EQ(MinuteTicks, 0);
  EXPECT_EQ(IdleTicks, 3000);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(WatchTest, ClockGoingBackCountsNothing) {
  host.SetTicks(FakeHost::kStartTicks - 100);
  TimeWatch();
  EXPECT_EQ(MinuteTicks, 0);
  EXPECT_EQ(LastTick, static_cast<int32_t>(FakeHost::kStartTicks - 100));
  host.AdvanceTicks(50);
  TimeWatch();
  EXPECT_EQ(MinuteTicks, 50);
}

TEST_F(WatchTest, LastMinuteEndsTheDoorAfterTheHook) {
  TheSession.TimeLeft = 1;
  host.AdvanceTicks(1092);
  EXPECT_EQ(ExitOf(TimeWatch), 0);
  EXPECT_EQ(warnings, (std::vector<uint16_t>{0}));
  EXPECT_EQ(TheSession.MinutesUsedToday, 1);
}

TEST_F(WatchTest, TimeLeftBelowZeroWrapsAndEndsTheDoor) {
  TheSession.TimeLeft = 0;
  host.AdvanceTicks(1092);
  EXPECT_EQ(ExitOf(TimeWatch), 0);
  EXPECT_EQ(warnings, (std::vector<uint16_t>{65535}));
}

TEST_F(WatchTest, DefaultWarningsAtThreeTwoOneAndTheDailyLimitText) {
  TimeWarningHook = DefaultTimeWarning;
  TheSession.TimeLeft = 5;
  std::vector<std::string> said;
  for (int i = 0; i < 4; ++i) {
    host.AdvanceTicks(1092);
    TimeWatch();
    said.push_back(host.comm.TakeWritten());
  }
  EXPECT_EQ(said[0], "");
  EXPECT_NE(said[1].find("WARNING -- Time remaining: 3 minutes!\a"), std::string::npos);
  EXPECT_NE(said[2].find("WARNING -- Time remaining: 2 minutes!\a"), std::string::npos);
  EXPECT_NE(said[3].find("WARNING -- Time remaining: 1 minutes!\a"), std::string::npos);
  host.AdvanceTicks(1092);
  EXPECT_EQ(ExitOf(TimeWatch), 0);
  EXPECT_NE(host.comm.Written().find("Sorry, daily time limit exceeded -- call back tomorrow."),
            std::string::npos);
}

// A caller who reads slowly (or not at all) cannot hold the door long past
// its limit: the last message waits for the line about two seconds, not the
// minute a drain may take otherwise.
TEST_F(WatchTest, UsedUpTimeWaitsForASlowReaderOnlyBriefly) {
  TimeWarningHook = DefaultTimeWarning;
  TheSession.TimeLeft = 1;
  host.comm.statusBits = CommDevice::kCarrier;  // the output never drains
  host.AdvanceTicks(1092);
  const uint32_t limitAt = host.ticks;
  EXPECT_EQ(ExitOf(TimeWatch), 0);
  EXPECT_NE(host.comm.Written().find("Sorry, daily time limit exceeded"), std::string::npos);
  EXPECT_GE(host.ticks - limitAt, 30u);  // the caller still had its chance
  EXPECT_LE(host.ticks - limitAt, 45u);  // about 2 s, 18.2 ticks a second
}

TEST_F(WatchTest, LostCarrierEndsTheDoorExceptInALocalSession) {
  host.comm.SetCarrier(false);
  TheSession.LocalMode = true;
  TimeWatch();
  TheSession.LocalMode = false;
  EXPECT_EQ(ExitOf(TimeWatch), 0);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(WatchTest, AdjustTimeMovesMinutesOneAtATimeAndNeverEndsTheDoor) {
  TheSession.TimeLeft = 5;
  TheSession.MinutesUsedToday = 10;
  AdjustTime(-5);
  EXPECT_EQ(TheSession.TimeLeft, 0);
  EXPECT_EQ(TheSession.MinutesUsedToday, 15);
  AdjustTime(3);
  EXPECT_EQ(TheSession.TimeLeft, 3);
  EXPECT_EQ(TheSession.MinutesUsedToday, 12);
}

TEST_F(WatchTest, PageOneLiveFields) {
  TheSession.TimeLeft = 45;
  ShowStatusPage(1);
  TheSession.TimeLeft = 123;
  TheSession.WantsChat = 1;
  Screen[24][0].ch = '#';  // only the live fields are written
  TimeWatch();
  EXPECT_EQ(ScreenText(24, 22, 10), "123 mins  ");
  EXPECT_EQ(ScreenAttr(22, 24), 0x70);
  EXPECT_EQ(ScreenText(24, 56, 12), "[WANTS CHAT]");
  EXPECT_EQ(ScreenAttr(56, 24), 0x87);
  EXPECT_EQ(Screen[24][0].ch, '#');

  TheSession.WantsChat = 0;
  TimeWatch();
  EXPECT_EQ(ScreenText(24, 56, 12), std::string(12, ' '));
  EXPECT_EQ(ScreenAttr(56, 24), 0x70);
  EXPECT_EQ(host.comm.Written(), "");  // never sent to the caller
}

TEST_F(WatchTest, PageFourClockOncePerMinute) {
  ClockFrozen = true;  // no counted minute, so no full redraw
  host.now.hour = 9;
  host.now.minute = 5;
  ShowStatusPage(4);
  uint8_t attr = TextAttr;
  TimeWatch();  // first time: the clock was never shown
  EXPECT_EQ(ScreenText(23, 67, 12), "[Time:09:05]");
  host.now.minute = 6;
  host.AdvanceTicks(1092);
  TimeWatch();
  EXPECT_EQ(ScreenText(23, 67, 12), "[Time:09:05]");
  host.AdvanceTicks(1);
  TimeWatch();
  EXPECT_EQ(ScreenText(23, 67, 12), "[Time:09:06]");
  EXPECT_EQ(TextAttr, attr);
}

// LIMITS.RA records: level, minutes per day, and every download field
// holding a value that names its offset.
std::string LimitsRecord(uint16_t level, uint16_t minutes) {
  uint8_t rec[kLimitsSize] = {};
  StoreU16(rec, level);
  StoreU16(rec + 2, minutes);
  for (int off : {4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 38, 40, 42, 44, 46, 48, 63, 65})
    StoreU16(rec + off, static_cast<uint16_t>(level * 100 + off));
  return std::string(reinterpret_cast<char*>(rec), sizeof rec);
}

TEST_F(WatchTest, SetSecurityTakesTheHighestRecordNotAboveTheLevel) {
  WriteFile("LIMITS.RA", LimitsRecord(10, 30) + LimitsRecord(50, 90) + LimitsRecord(100, 200) +
                             LimitsRecord(50, 999));
  TheSession.MinutesUsedToday = 20;
  SetSecurity(60);
  EXPECT_EQ(TheSession.SecurityLevel, 60);
  EXPECT_EQ(TheSession.TimeLeft, 70);  // first of the two level-50 records
  EXPECT_EQ(TheSession.DownloadLimit, 5008);

  SetSecurity(100);
  EXPECT_EQ(TheSession.TimeLeft, 180);

  TheSession.MinutesUsedToday = 95;
  SetSecurity(50);
  EXPECT_EQ(TheSession.TimeLeft, 1);  // used up: one minute

  TheSession.MinutesUsedToday = -10;
  SetSecurity(50);
  EXPECT_EQ(TheSession.TimeLeft, 100);

  TheSession.MinutesUsedToday = 0;
  SetSecurity(5);
  EXPECT_EQ(TheSession.TimeLeft, 1);
  EXPECT_EQ(TheSession.DownloadLimit, 0);
}

// A LIMITS.RA past one record a level is read that far, and the log says so.
TEST_F(WatchTest, SetSecurityReadsLimitsOnlyAsFarAsOneRecordALevel) {
  std::string limits;
  for (long i = 0; i < kLimitsMaxRecords; ++i) limits += LimitsRecord(10, 30);
  WriteFile("LIMITS.RA", limits + LimitsRecord(50, 90));
  SetSecurity(60);
  EXPECT_EQ(TheSession.TimeLeft, 30);
  EXPECT_NE(Log().find("Limits.RA holds more than 65536 records: the rest are not read."), std::string::npos)
      << Log();
}

TEST_F(WatchTest, SetSecurityDownloadLimitBySpeed) {
  WriteFile("LIMITS.RA", LimitsRecord(1, 60));
  const std::pair<uint16_t, int> speeds[] = {
      {0, 26},      {300, 4},     {1200, 6},    {2400, 8},    {4800, 10},   {7200, 12},  {9600, 14},
      {12000, 16},  {14400, 18},  {16800, 20},  {19200, 22},  {38400, 24},  {21600, 38}, {24000, 40},
      {26400, 42},  {28800, 44},  {57600, 46},  {31200, 63},  {33600, 65},  {64000, 48}, {38000, 48}};
  for (auto [speed, offset] : speeds) {
    TheSession.LineSpeed = speed;
    SetSecurity(1);
    EXPECT_EQ(TheSession.DownloadLimit, 100 + offset) << speed;
  }
}

TEST_F(WatchTest, SetSecurityFallsBackToRaDirAndWithoutAFileOnlyStoresTheLevel) {
  std::string ra = dir_ + "/ra/";
  std::filesystem::create_directory(ra);
  RaFiles().RaDir = ra;
  TheSession.TimeLeft = 33;
  TheSession.DownloadLimit = 44;
  SetSecurity(20);
  EXPECT_EQ(TheSession.SecurityLevel, 20);
  EXPECT_EQ(TheSession.TimeLeft, 33);
  EXPECT_EQ(TheSession.DownloadLimit, 44);

  WriteFile("ra/Limits.ra", LimitsRecord(20, 50));
  SetSecurity(25);
  EXPECT_EQ(TheSession.TimeLeft, 50);
}

TEST_F(WatchTest, SetSecurityPartialLastRecordIsADiskReadFault) {
  WriteFile("LIMITS.RA", LimitsRecord(10, 30) + LimitsRecord(20, 40).substr(0, 33));
  TheSession.TimeLeft = 33;
  EXPECT_EQ(ExitOf([] { SetSecurity(20); }), 100);
  EXPECT_TRUE(ErrorAddrSet);
  EXPECT_EQ(TheSession.TimeLeft, 33);
}

}  // namespace
}  // namespace moxi::test
