#include "moxi/text/nodefiles.h"

#include <dirent.h>

#include <functional>
#include <string>

#include "moxi/platform/exit.h"
#include "moxi/model/screen.h"
#include "moxi/text/display.h"
#include "moxi/data/remoteaccess.h"
#include "text_fixture.h"

namespace moxi::test {
namespace {

class NodeFilesTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    TheSettings.MultiLine = true;
  }
  void SetHours(const std::string& start, const std::string& end) {
    TheSettings.PagingStart[host.now.weekday] = start;
    TheSettings.PagingEnd[host.now.weekday] = end;
  }
  void At(int hour, int minute) {
    host.now.hour = hour;
    host.now.minute = minute;
  }
};

TEST_F(NodeFilesTest, ActivityLineForOtherNodes) {
  TheSession.NodeNumber = 12;
  PublishActivity("Using a door created with MOXI v3.00");
  EXPECT_EQ(Read(root_ + "/ra/UserDoes.12"), "Using a door created with MOXI v3.00\r\n");
  PublishActivity(std::string(70, 'a') + std::string(10, 'b'));  // replaced whole, cut to 70
  EXPECT_EQ(Read(root_ + "/ra/UserDoes.12"), std::string(70, 'a') + "\r\n");
  RemoveActivity();
  EXPECT_FALSE(FileExists(root_ + "/ra/UserDoes.12"));
  RemoveActivity();  // nothing left to remove: silent
}

TEST_F(NodeFilesTest, SemaphoreDirectoryTakesTheNodeFiles) {
  ASSERT_TRUE(MakeDir(root_ + "/sem"));
  TheSettings.SemaphoreDir = root_ + "/sem";  // no closing separator
  PublishActivity("here");
  EXPECT_EQ(Read(root_ + "/sem/UserDoes.1"), "here\r\n");
  EXPECT_FALSE(FileExists(root_ + "/ra/UserDoes.1"));
}

TEST_F(NodeFilesTest, SingleLineSystemWritesNoActivityButStillRemovesIt) {
  Write(root_ + "/ra/UserDoes.1", "old\r\n");
  TheSettings.MultiLine = false;
  PublishActivity("new");
  EXPECT_EQ(Read(root_ + "/ra/UserDoes.1"), "old\r\n");
  RemoveActivity();
  EXPECT_FALSE(FileExists(root_ + "/ra/UserDoes.1"));
}

TEST_F(NodeFilesTest, UnwritableActivityIsIgnored) {
  RaFiles().RaDir = root_ + "/missing/";
  PublishActivity("x");
  RemoveActivity();
  EXPECT_FALSE(host.terminated);
}

TEST_F(NodeFilesTest, PagingModeFromFile) {
  EXPECT_EQ(ReadPagingMode(), 1);  // missing
  const struct {
    const char* content;
    int mode;
  } cases[] = {{"2\r\n", 2}, {"3", 3}, {"1\r\n", 1}, {" 2 \r\n", 2}, {"", 1},
               {"abc\r\n", 1}, {"2x\r\n", 1}, {"7\r\n", 7}, {"258\r\n", 2}, {"\r\n3\r\n", 1}};
  for (auto c : cases) {
    Write(root_ + "/ra/PAGESTAT.RA", c.content);
    EXPECT_EQ(ReadPagingMode(), c.mode) << c.content;
  }
}

TEST_F(NodeFilesTest, SetPagingModeWritesTheFileInRaDir) {
  ASSERT_TRUE(MakeDir(root_ + "/sem"));
  TheSettings.SemaphoreDir = root_ + "/sem";
  SetPagingMode(2);
  EXPECT_EQ(Read(root_ + "/ra/PAGESTAT.RA"), "2\r\n");
  EXPECT_EQ(ReadPagingMode(), 2);
  SetPagingMode(3);
  EXPECT_EQ(Read(root_ + "/ra/PAGESTAT.RA"), "3\r\n");
}

TEST_F(NodeFilesTest, SetPagingModeNeverWritesThroughALink) {
  Write(root_ + "/victim", "victim's own");
  ASSERT_EQ(symlink("../victim", (root_ + "/ra/PAGESTAT.RA").c_str()), 0);
  SetPagingMode(2);  // the door carries on without the file
  EXPECT_EQ(Read(root_ + "/victim"), "victim's own");
}

TEST_F(NodeFilesTest, SetPagingModeThatCannotWriteIsARunTimeFault) {
  RaFiles().RaDir = root_ + "/missing/";
  try {
    SetPagingMode(2);
    FAIL() << "no fault";
  } catch (const FakeExit& e) {
    EXPECT_NE(e.code, 0);
    EXPECT_TRUE(ErrorAddrSet);
  }
}

TEST_F(NodeFilesTest, PagingHours) {
  const struct {
    const char *start, *end;
    int hour, minute;
    bool allowed;
  } cases[] = {
      {"08:00", "22:00", 8, 0, false},  {"08:00", "22:00", 8, 1, true},   {"08:00", "22:00", 21, 59, true},
      {"08:00", "22:00", 22, 0, false}, {"08:00", "22:00", 3, 0, false},  {"22:00", "06:00", 23, 0, true},
      {"22:00", "06:00", 5, 59, true},  {"22:00", "06:00", 12, 0, false}, {"22:00", "06:00", 22, 0, false},
      {"22:00", "06:00", 6, 0, false},  {"00:00", "00:00", 0, 0, false},  {"00:00", "00:00", 0, 1, true},
      {"00:00", "00:00", 23, 59, true}, {"10:00", "10:00", 10, 0, false},
  };
  for (auto c : cases) {
    SetHours(c.start, c.end);
    At(c.hour, c.minute);
    EXPECT_EQ(PagingAllowed(), c.allowed) << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(NodeFilesTest, PagingHoursOfTodayOnly) {
  TheSettings.PagingStart[0] = "00:00";  // Sunday: always
  TheSettings.PagingEnd[0] = "23:59";
  host.now.weekday = 1;  // Monday: 08:00-09:00
  SetHours("08:00", "09:00");
  At(12, 0);
  EXPECT_FALSE(PagingAllowed());
  host.now.weekday = 0;
  EXPECT_TRUE(PagingAllowed());
}

TEST_F(NodeFilesTest, PagingModesOverrideTheHours) {
  SetHours("08:00", "22:00");
  At(12, 0);
  const struct {
    const char* content;
    bool allowed;
  } cases[] = {{"2", false}, {"3", true}, {"1", true}, {"9", true}, {"0", true}};
  for (auto c : cases) {
    Write(root_ + "/ra/PAGESTAT.RA", c.content);
    EXPECT_EQ(PagingAllowed(), c.allowed) << c.content;
  }
  At(23, 0);
  Write(root_ + "/ra/PAGESTAT.RA", "3");
  EXPECT_TRUE(PagingAllowed());
  Write(root_ + "/ra/PAGESTAT.RA", "9");  // other values page by the hours
  EXPECT_FALSE(PagingAllowed());
}

// ---- messages from other nodes ----

TEST_F(NodeFilesTest, NodeMessagesShownWithCtrlAWaitThenDeletedAndScreenCleared) {
  TheSession.NodeNumber = 3;
  Write(root_ + "/ra/NODE3.RA", "Hello\x01 there\r\nSecond line\r\n");
  std::string atWait;
  int waits = 0;
  host.onIdle = [&](FakeHost& h) {
    if (!h.keys.empty()) return;
    ++waits;
    atWait = ScreenLines(3);
    h.PushKeys(waits == 1 ? "x\r" : "\r");  // other keys do not end the wait
  };
  ShowNodeMessages();
  host.onIdle = nullptr;
  EXPECT_EQ(atWait, "Hello\n");
  EXPECT_FALSE(FileExists(root_ + "/ra/NODE3.RA"));
  EXPECT_EQ(ScreenLines(), "\n");  // cleared once more afterwards
  EXPECT_TRUE(host.keys.empty());
}

TEST_F(NodeFilesTest, NodeMessagesReachTheCallerAndClearTwice) {
  StartDoorOnFakePort();
  TheSession.AnsiMode = true;
  Write(root_ + "/ra/NODE1.RA", "Msg one\r\nMsg two");  // last line without a line end
  DoorClrScr();
  const std::string clear = ":\b \b\x1b[0;36m\x1b[2J\x1b[H";
  EXPECT_EQ(Caller(), clear + "Msg one\r\nMsg two\r\n" + clear);
  EXPECT_FALSE(FileExists(root_ + "/ra/NODE1.RA"));
  DoorClrScr();  // nothing left to show
  EXPECT_EQ(Caller(), clear);
}

TEST_F(NodeFilesTest, NodeMessageLinesAndLineEnds) {
  std::string longLine(300, 'L');
  Write(root_ + "/ra/NODE1.RA", "a\nb\rc\r\n" + longLine + "\r\nafter\r\n\x1a" "junk after the end mark");
  StartDoorOnFakePort();
  ShowNodeMessages();
  std::string sent = Caller();
  std::string want = "a\r\nb\r\nc\r\n" + std::string(255, 'L') + "\r\nafter\r\n";
  EXPECT_EQ(sent.substr(0, want.size()), want);
  EXPECT_EQ(sent.find("junk"), std::string::npos);
}

// Descriptors the process holds now.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// An end that comes while a file is being shown (the carrier lost at a wait
// for a key) unwinds through the reader, which lets go of the file.
TEST_F(NodeFilesTest, AnEndDuringAWaitLeavesNoFileOpen) {
  struct Case {
    const char* what;
    std::function<void()> show;
  };
  Write(root_ + "/ra/NODE1.RA", "wait here\x01 for Enter\r\n");
  Write(root_ + "/start/LONG.ASC", std::string(40, '\n'));
  const Case cases[] = {
      {"a node message's Ctrl-A", [] { ShowNodeMessages(); }},
      {"a display file's More prompt", [] { DisplayFile("LONG", "", 1); }},
  };
  StartDoorOnFakePort();
  TheSession.ScreenLength = 24;
  for (const Case& c : cases) {
    ResetExitState();
    host.comm.SetCarrier(true);
    host.onIdle = [](FakeHost& h) { h.comm.SetCarrier(false); };
    const int before = OpenDescriptors();
    EXPECT_THROW(c.show(), FakeExit) << c.what;
    EXPECT_EQ(OpenDescriptors(), before) << c.what;
  }
  host.onIdle = nullptr;
}

TEST_F(NodeFilesTest, NoNodeMessagesOnSingleLineSystems) {
  TheSettings.MultiLine = false;
  Write(root_ + "/ra/NODE1.RA", "hi\r\n");
  ShowNodeMessages();
  EXPECT_TRUE(FileExists(root_ + "/ra/NODE1.RA"));
  EXPECT_EQ(ScreenLines(), "\n");
}

}  // namespace
}  // namespace moxi::test

namespace moxi::test {
namespace {

// Another caller wrote the message: its codes are shown, never carried out.
TEST_F(NodeFilesTest, NodeMessageCodesAreShownNeverCarriedOut) {
  const std::string message = "`A14:hi ``\x06" "A \x0b" "X \x18rm -rf ~| \x0b!LOCKOUT| `U1:";
  Write(root_ + "/ra/NODE1.RA", message + "\r\n");
  Write(root_ + "/start/LOCKOUT", "a host file");
  seam::InstallControlCodes();
  TheSettings.ControlXCommands = true;
  static bool hookRan = false;
  hookRan = false;
  UserCodeHook = [](const std::string&) { hookRan = true; };
  seam::RunCommandHook = [](const std::string&) { hookRan = true; };
  StartDoorOnFakePort();
  TheSession.AnsiMode = true;
  host.comm.dtrDropsCarrier = false;
  ShowNodeMessages();
  const std::string sent = Caller();
  EXPECT_NE(sent.find("`A14:hi ``?A ?X ?rm -rf ~| ?!LOCKOUT| `U1:\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("a host file"), std::string::npos);
  EXPECT_TRUE(host.comm.dtr);
  EXPECT_FALSE(hookRan);
  EXPECT_TRUE(BacktickCodes && ControlCodes) << "codes are on again for the door's own text";
  EXPECT_TRUE(TranslateIdle());
  UserCodeHook = nullptr;
  seam::RunCommandHook = nullptr;
}

}  // namespace
}  // namespace moxi::test
