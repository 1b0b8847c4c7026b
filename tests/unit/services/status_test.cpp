#include <functional>
#include <string>

#include "moxi/model/screen.h"
#include "moxi/util/strings.h"
#include "moxi/version.h"
#include "unit/terminal/session_fixture.h"

namespace moxi::test {
namespace {

std::string Pad(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

class StatusTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    WriteFile("PAGESTAT.RA", "2\r\n");  // paging off
  }
  std::string Row(int r) { return ScreenText(r); }
};

TEST_F(StatusTest, PageOneForALongEmsiCallerAtNodeTwelve) {
  TheSession.UserName = "Bartholomew Fitzgerald-Montgomery";
  TheSession.Location = "Oostvoorne aan Zee";
  TheSession.LineSpeed = 14400;
  TheSession.ErrorFreeConnect = 1;
  TheSettings.ErrorFreeSuffix = "/V42";
  TheSession.EmsiSession = 1;
  TheSession.SecurityLevel = 100;
  TheSession.TimeLeft = 45;
  TheSession.NodeNumber = 12;
  TheSession.AnsiMode = true;
  ShowStatusPage(1);
  std::string line1 =
      Pad(std::string("Bartholomew Fitzgerald-Montgomery of Oostvoorne aan Zee at 14400/V42 bps").substr(0, 50), 51) +
      "[EMSI]";
  line1 = Pad(line1, 58) + "[PAGE OFF]";
  line1 = Pad(line1, 69) + "[Line:12]";
  EXPECT_EQ(Row(23), Pad(line1, 80));
  std::string line2 = "Security: 100   Time: 45 mins ";
  ASSERT_EQ(line2.size(), 30u);
  EXPECT_EQ(Row(24), Pad(Pad(Pad(line2, 43) + "[ANSI]", 69) + "[F9]=Help", 80));
  EXPECT_EQ(ScreenAttr(0, 23), 0x70);
  EXPECT_EQ(ScreenAttr(79, 24), 0x70);
  EXPECT_EQ(host.comm.Written(), "");  // local only
}

TEST_F(StatusTest, PageOneFlagsAndSuffixes) {
  TheSession.UserName = "Ann";
  TheSession.Location = "Delft";
  TheSession.LineSpeed = 14400;
  TheSession.ErrorFreeConnect = 1;
  TheSettings.ErrorFreeSuffix = "ARQ";
  TheSession.SysopNext = 1;
  TheSession.WantsChat = 1;
  TheSession.AnsiMode = TheSession.AvatarMode = true;
  WriteFile("PAGESTAT.RA", "3\r\n");
  TheSettings.ChatForeground = 12;
  ShowStatusPage(1);
  EXPECT_EQ(Row(23), Pad(Pad(Pad("Ann of Delft at 14400/ARQ bps", 58) + "[PAGE ON]", 69) + "[Line: 1]", 80));
  std::string line2 = Pad("Security: 0     Time: 100 mins ", 38) + "[SN]";
  line2 = Pad(Pad(Pad(line2, 43) + "[ANSI]", 50) + "[AVT]", 69) + "[F9]=Help";
  line2 = Pad(line2, 80).replace(56, 12, "[WANTS CHAT]");
  EXPECT_EQ(Row(24), line2);
  EXPECT_EQ(ScreenAttr(56, 24), 0x8C);
  EXPECT_EQ(ScreenAttr(55, 24), 0x70);

  TheSession.RipGraphics = 1;
  ShowStatusPage(11);
  EXPECT_EQ(Row(24).substr(38, 11), "[SN] [RIP] ");
}

TEST_F(StatusTest, PagesTwoToFiveAndNine) {
  TheSession.VoicePhone = "015-2561234";
  TheSession.DataPhone = "015-2569999";
  TheSession.LastCallTime = "21:15";
  TheSession.LastCallDate = "03-07-98";
  TheSession.FirstCallDate = "11-30-95";
  TheSession.BirthDate = "12-31-60";
  TheSession.TimesCalled = 77;
  ShowStatusPage(2);
  EXPECT_EQ(Row(23), Pad("Voice#: 015-2561234   Last Call    : 21:15 on 07-Mar-98  First Call : 30-Nov-95", 80));
  EXPECT_EQ(Row(24), Pad(Pad(Pad("Data #: 015-2569999   Times Called : 77", 47) + "Age : 63", 58) +
                             "Birthdate : 31-Dec-60",
                         80));

  TheSession.UploadKb = 600;
  TheSession.Uploads = 3;
  TheSession.DownloadKb = -5;
  TheSession.Downloads = 12;
  TheSession.FlagSetA = 5;
  TheSession.FlagSetD = 0xFF;
  ShowStatusPage(3);
  EXPECT_EQ(Row(23), Pad(Pad("UpLoads: 600k, 3 files", 32) + "Downloads: 0k, 12 files", 80));
  EXPECT_EQ(Row(24), Pad("Flags: (A):X-X-----  (B):--------  (C):--------  (D):XXXXXXXX", 80));

  host.now.hour = 7;
  host.now.minute = 3;
  TheSession.LastCaller = "Piet";
  TheSession.TotalCalls = 1234;
  TheSession.EventStatus = 1;
  TheSession.EventStartTime = "03:00";
  TheSession.EventErrorlevel = 99;
  TheSession.Comment = "  likes doors  ";
  ShowStatusPage(4);
  EXPECT_EQ(Row(23), Pad(Pad("Last Caller: Piet    Total System Calls : 1234", 67) + "[Time:07:03]", 80));
  EXPECT_EQ(Row(24), Pad("Next Event: 03:00, errlvl: 99, Com: likes doors", 80));
  TheSession.EventStatus = 0;
  TheSession.Comment = "   ";
  ShowStatusPage(14);
  EXPECT_EQ(Row(24), Pad("Next Event: none, errlvl: 0", 80));

  TheSession.MsgsPosted = 8;
  TheSession.HighRead = 400;
  TheSession.UserGroup = 3;
  TheSession.NetmailCredit = 25;
  TheSession.Handle = "Pietje";
  SetStr(LanguageRecord, lang::Name, "Nederlands (Belgie)!");  // 20 characters
  ShowStatusPage(5);
  EXPECT_EQ(Row(23), Pad(Pad(Pad(Pad("Msgs posted    : 8", 29) + "Highread : 400", 45) + "Nederlands (Belgie)!", 67) +
                             "Group : 3",
                         80));
  EXPECT_EQ(Row(24), Pad(Pad("Netmail credit : 25", 29) + "Handle   : Pietje", 80));
  SetStr(LanguageRecord, lang::Name, "");
  ShowStatusPage(15);
  EXPECT_EQ(Row(23).substr(58, 7), "Default");

  ShowStatusPage(9);
  EXPECT_EQ(Row(23), Pad("ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS", 80));
  EXPECT_EQ(Row(24),
            Pad("     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats", 80));

  ShowStatusPage(8);
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(ScreenAttr(0, 24), 0x70);
}

TEST_F(StatusTest, PagesSixAndSevenAreCentredAndSplit) {
  ShowStatusPage(6);
  std::string l1 = Row(23);
  size_t first = l1.find_first_not_of(' ');
  std::string text = TrimRight(l1).substr(first);
  EXPECT_EQ(first, 40 - text.size() / 2);
  EXPECT_EQ(text, std::string("MOXI door kit ") + MOXI_VERSION);  // the version --version prints

  ShowStatusPage(7);
  std::string noEmsi = TrimRight(Row(23));
  EXPECT_FALSE(noEmsi.empty());
  EXPECT_LE(noEmsi.size(), 29u);
  EXPECT_EQ(Row(24), std::string(80, ' '));

  TheSession.EmsiSession = 1;
  TheSession.EmsiText5 = "FrontDoor 2.26";
  TheSession.EmsiText4 = "Fido 2:281/527";
  ShowStatusPage(17);
  std::string a = Row(23), b = Row(24);
  EXPECT_EQ(TrimRight(a).substr(TrimRight(a).size() - 9), "FrontDoor");
  EXPECT_EQ(a[TrimRight(a).size()], ' ');
  size_t word = b.find("2.26");
  ASSERT_NE(word, std::string::npos);
  EXPECT_LE(word, 14u);  // right after the second label
  EXPECT_EQ(b.substr(65, 14), "Fido 2:281/527");  // ends at column 78
  EXPECT_EQ(b[79], ' ');
}

TEST_F(StatusTest, RequestRules) {
  ShowStatusPage(1);
  Screen[23][0].ch = '#';
  ShowStatusPage(1);
  EXPECT_EQ(Screen[23][0].ch, '#');  // the page shown: nothing
  ShowStatusPage(0);
  ShowStatusPage(21);
  EXPECT_EQ(Screen[23][0].ch, '#');
  EXPECT_EQ(TheSession.StatusPage, 1);
  ShowStatusPage(11);
  EXPECT_NE(Screen[23][0].ch, '#');  // forced

  ShowStatusPage(10);
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(ScreenAttr(0, 23), 7);
  Screen[23][0].ch = '#';
  ShowStatusPage(20);
  EXPECT_EQ(Screen[23][0].ch, '#');  // blank rows written only once
  EXPECT_EQ(TheSession.StatusPage, 10);

  // A record holding no valid page: 11-20 still draw, equal or not.
  TheSession.StatusPage = 15;
  ShowStatusPage(15);
  EXPECT_EQ(TheSession.StatusPage, 5);
  EXPECT_EQ(Row(24).substr(0, 17), "Netmail credit : ");
}

// A value the page shows, changed by the door or by a sysop key while the
// door holds the status line, is on the page at the next poll.
TEST_F(StatusTest, ChangedValuesAreOnThePageAtTheNextPoll) {
  constexpr uint8_t kAltN = 0x31, kUp = 0x48;
  const struct {
    const char* what;
    uint8_t page;
    std::function<void()> change;
    int row, col;
    std::string shown;
  } cases[] = {
      {"the door's upgrade", 1, [] { TheSession.SecurityLevel = 20; }, 24, 0, "Security: 20    "},
      {"ALT-N", 1, [this] { host.PushExtKey(kAltN); }, 24, 38, "[SN]"},
      {"ALT-N, then Up", 1, [this] { host.PushExtKey(kAltN), host.PushExtKey(kUp); }, 24, 16,
       "Time: 101 mins        [SN]"},
      {"an external command's uploads", 3, [] { TheSession.UploadKb = 600; }, 23, 0, "UpLoads: 600k, 0 files"},
      {"a flag", 3, [] { TheSession.FlagSetB = 0x81; }, 24, 21, "(B):X------X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheSession.SecurityLevel = 10;
    TheSession.SysopNext = false;
    TheSession.TimeLeft = 100;
    TheSession.UploadKb = 0;
    TheSession.FlagSetB = 0;
    StatusLocked = false;
    ShowStatusPage(static_cast<uint8_t>(c.page + 10));
    StatusLocked = true;
    const std::string before = Row(c.row);
    c.change();
    for (int poll = 0; poll < 3; ++poll) PollKeys();  // a wait: a key a poll, then the next
    EXPECT_EQ(Row(c.row).substr(static_cast<size_t>(c.col), c.shown.size()), c.shown) << before;
    EXPECT_EQ(TheSession.StatusPage, c.page);
  }
  EXPECT_EQ(host.comm.Written(), "");  // the sysop's rows only
}

// While the door writes, its writes' polls compare the page once a tick; a
// sysop key's change is on the page after the next write all the same, and
// a change of the door's own once the tick has passed.
TEST_F(StatusTest, ChangedValuesWhileTheDoorWrites) {
  constexpr uint8_t kAltN = 0x31;
  const struct {
    const char* what;
    std::function<void()> change;
    uint32_t ticks;  // passing before the third write
    bool byWrites;   // on the page after the third write (else by the wait)
  } cases[] = {
      {"ALT-N", [this] { host.PushExtKey(kAltN); }, 0, true},
      {"the door's upgrade, the same tick", [] { TheSession.SysopNext = true; }, 0, false},
      {"the door's upgrade, the next tick", [] { TheSession.SysopNext = true; }, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheSession.SysopNext = false;
    StatusLocked = false;
    ShowStatusPage(11);
    StatusLocked = true;
    DoorWrite("a");  // a write's poll has looked at the page this tick
    c.change();
    DoorWrite("b");  // the key's handler runs after this write
    host.AdvanceTicks(c.ticks);
    DoorWrite("c");
    if (c.byWrites) {
      EXPECT_EQ(Row(24).substr(38, 4), "[SN]");
    }
    EXPECT_TRUE(TheSession.SysopNext);
    // Waiting for a key, the door draws it in any case.
    host.PushKey('x');
    GetKey();
    EXPECT_EQ(Row(24).substr(38, 4), "[SN]");
  }
  EXPECT_EQ(host.comm.TakeWritten(), "abcabcabc");
}

TEST_F(StatusTest, ColoursFromConfig) {
  TheSettings.StatusForeground = 14;
  TheSettings.StatusBackground = 1;
  TextAttr = 0x1F;
  ShowStatusPage(3);
  EXPECT_EQ(ScreenAttr(10, 24), 0x1E);
  EXPECT_EQ(TextAttr, 0x1F);
}

TEST_F(StatusTest, WindowKeepsTheDoorOffTheStatusRows) {
  ShowStatusPage(10);
  GotoXY(17, 25);
  ShowStatusPage(1);
  EXPECT_EQ(WindowBottom(), 23);
  EXPECT_EQ(WhereX(), 17);
  EXPECT_EQ(WhereY(), 23);
  std::string row23 = Row(23), row24 = Row(24);
  for (int i = 0; i < 40; ++i) DoorWriteLn("scrolling door output line " + std::to_string(i));
  EXPECT_EQ(Row(23), row23);
  EXPECT_EQ(Row(24), row24);
  EXPECT_EQ(ScreenText(21, 0, 29), "scrolling door output line 39");

  GotoXY(5, 10);
  ShowStatusPage(10);
  EXPECT_EQ(WindowBottom(), 25);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 10);
}

TEST(FormatDate, Table) {
  struct Case {
    const char* date;
    uint8_t format;
    const char* out;
  } cases[] = {
      {"13-01-98", 1, "Invalid  "}, {"13-01-98", 4, "Invalid  "}, {"00-10-98", 2, "Invalid  "},
      {"01-32-98", 3, "Invalid  "}, {"ab-cd-ef", 1, "Invalid  "}, {"", 4, "Invalid  "},
      {"01-05-98", 4, "05-Jan-98"}, {"01-05-98", 1, "05-01-98 "}, {"01-05-98", 2, "01-05-98 "},
      {"01-05-98", 3, "98-01-05 "}, {"12-24-98", 1, "24-12-98 "}, {"12-24-98", 9, "24-Dec-98"},
      {"07-04-76 extra", 4, "04-Jul-76"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.date, c.format), c.out) << c.date << " " << int(c.format);
}

TEST_F(SessionTest, FormatDateZeroIsTheCallersFormat) {
  TheSession.DateFormat = 3;
  EXPECT_EQ(FormatDate("02-14-99", 0), "99-02-14 ");
  TheSession.DateFormat = 0;
  EXPECT_EQ(FormatDate("02-14-99", 0), "14-Feb-99");
}

TEST(FlagString, Table) {
  EXPECT_EQ(FlagString(0), "--------");
  EXPECT_EQ(FlagString(5), "X-X-----");
  EXPECT_EQ(FlagString(0x80), "-------X");
  EXPECT_EQ(FlagString(0xFF), "XXXXXXXX");
}

TEST_F(SessionTest, CallerAge) {
  struct Case {
    int year, month, day;
    const char* birth;
    int age;
  } cases[] = {
      {1998, 12, 30, "12-31-60", 37}, {1998, 12, 31, "12-31-60", 38}, {1998, 12, 31, "01-01-98", 0},
      {1998, 12, 31, "01-01-99", 0},  {1998, 6, 1, "13-01-60", 0},    {1998, 6, 1, "", 0},
      {2024, 1, 15, "01-15-60", 64},  {2024, 1, 14, "01-15-60", 63},  {2024, 1, 15, "03-02-10", 13},
      {2024, 1, 15, "03-02-24", 0},
  };
  for (const auto& c : cases) {
    host.now.year = c.year;
    host.now.month = c.month;
    host.now.day = c.day;
    TheSession.BirthDate = c.birth;
    EXPECT_EQ(CallerAge(), c.age) << c.birth << " on " << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
}  // namespace moxi::test
