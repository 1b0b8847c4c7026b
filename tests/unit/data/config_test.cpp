#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "moxi/data/fileimage.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/util/strings.h"
#include "unit/session/session_fixture.h"

namespace moxi {
namespace {

std::string ConfigBytes(uint16_t version, const std::string& systemDir, bool multiLine = false) {
  uint8_t img[kConfigSize] = {};
  SetU16(img, cfg::ConfigVersion, version);
  SetStr(img, cfg::SystemDir, systemDir);
  SetBool(img, cfg::MultiLine, multiLine);
  return std::string(reinterpret_cast<char*>(img), sizeof img);
}

std::string ModemBytes(const std::string& suffix) {
  uint8_t img[kModemSize] = {};
  SetStr(img, modem::ErrorFreeSuffix, suffix);
  return std::string(reinterpret_cast<char*>(img), sizeof img);
}

class ConfigTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ra = dir + "/ra";
    start = dir + "/start";
    mkdir(ra.c_str(), 0755);
    mkdir(start.c_str(), 0755);
    StartDir = start + "\\";
    StartDirPlain = start;
    RaFiles().RaDir = ra + "\\";
  }
  std::string ra, start;
};

TEST_F(ConfigTest, StartDirectoryIsPreferredForConfigAndModem) {
  Put("ra/CONFIG.RA", ConfigBytes(0x0200, "/from/ra"));
  Put("start/config.ra", ConfigBytes(0x0200, ra));
  Put("ra/MODEM.RA", ModemBytes("RA"));
  Put("start/Modem.Ra", ModemBytes("START"));
  ReadRaConfig();
  EXPECT_TRUE(RaFiles().ConfigLoaded);
  EXPECT_TRUE(BbsFound);
  EXPECT_EQ(RaFiles().RaDir, ra + "\\");
  EXPECT_EQ(TheSettings.ErrorFreeSuffix, "START");
  EXPECT_EQ(RaFiles().ExitInfoPath, AbsolutePath(ra + "\\EXITINFO.BBS"));
}

TEST_F(ConfigTest, ExitInfoPathFollowsTheSystemDirectoryInAnySpelling) {
  // Where CONFIG.RA sends the door, with EXITINFO.BBS there as `stored`.
  struct Case {
    bool systemIsStart, multiLine;
    const char* stored;
  } table[] = {
      {true, false, "EXITINFO.BBS"}, {true, false, "exitinfo.bbs"}, {false, false, "ExitInfo.Bbs"},
      {false, false, nullptr},       {true, true, "exitinfo.bbs"},   {false, true, "EXITINFO.BBS"},
  };
  for (const Case& c : table) {
    std::system(("rm -f '" + start + "'/[eE]* '" + ra + "'/[eE]*").c_str());
    const std::string sys = c.systemIsStart ? start : ra;
    if (c.stored) Put((c.systemIsStart ? "start/" : "ra/") + std::string(c.stored), "x");
    Put("start/CONFIG.RA", ConfigBytes(0x0200, sys, c.multiLine));
    TheSettings = BbsSettings{};
    BeginRemoteAccess(StartDir + "EXITINFO.BBS");
    const std::string atStart = RaFiles().ExitInfoPath;
    EXPECT_EQ(atStart, AbsolutePath(StartDir + "EXITINFO.BBS"));
    ReadRaConfig();
    const std::string where = sys + (c.stored ? std::string("/") + c.stored : " without one");
    EXPECT_EQ(RaFiles().ExitInfoPath, c.multiLine ? atStart : AbsolutePath(sys + "\\EXITINFO.BBS")) << where;
    if (c.stored && !c.multiLine) {
      EXPECT_EQ(RaFiles().ExitInfoPath, sys + "/" + c.stored) << where;
    }
  }
}

TEST_F(ConfigTest, RaDirectoryServesWhenTheStartDirectoryHasNone) {
  Put("ra/CONFIG.RA", ConfigBytes(0x0250, ra));
  Put("ra/MODEM.RA", ModemBytes("ARQ"));
  ReadRaConfig();
  EXPECT_TRUE(BbsFound);
  EXPECT_EQ(TheSettings.ErrorFreeSuffix, "ARQ");
  EXPECT_EQ(host.echo, "");
}

TEST_F(ConfigTest, VersionGate) {
  struct Case { uint16_t version; bool found; } cases[] = {{0x01FF, false}, {0x0200, true}, {0x0250, true}, {0, false}};
  for (const auto& c : cases) {
    Put("ra/CONFIG.RA", ConfigBytes(c.version, ra));
    Put("ra/MODEM.RA", ModemBytes("X"));
    TheSettings = BbsSettings{};
    RaFiles().RaDir = ra + "\\";
    ReadRaConfig();
    EXPECT_EQ(BbsFound, c.found) << std::hex << c.version;
    // An old configuration stops before MODEM.RA is read.
    EXPECT_EQ(TheSettings.ErrorFreeSuffix, c.found ? "X" : "") << std::hex << c.version;
  }
}

TEST_F(ConfigTest, MultiLineKeepsTheStartDirectoryDropFile) {
  RaFiles().ExitInfoPath = AbsolutePath(StartDir + "EXITINFO.BBS");
  Put("ra/CONFIG.RA", ConfigBytes(0x0200, ra, true));
  ReadRaConfig();
  EXPECT_EQ(RaFiles().ExitInfoPath, AbsolutePath(start + "\\EXITINFO.BBS"));
  EXPECT_NE(host.echo.find("\xFE Error opening MODEM.RA"), std::string::npos);
  EXPECT_TRUE(BbsFound);  // a missing MODEM.RA does not stop the door
}

TEST_F(ConfigTest, DosPathsThroughADriveMapping) {
  setenv("MOXI_DRIVE_C", dir.c_str(), 1);
  Put("ra/CONFIG.RA", ConfigBytes(0x0200, "C:\\RA"));
  Put("ra/modem.ra", ModemBytes("V42"));
  ReadRaConfig();
  unsetenv("MOXI_DRIVE_C");
  EXPECT_EQ(RaFiles().RaDir, "C:\\RA\\");
  EXPECT_EQ(TheSettings.ErrorFreeSuffix, "V42");
}

TEST_F(ConfigTest, ShortGarbageAndUnreadableFiles) {
  // A short file keeps the defaults past its end.
  TheSettings.LogFileName = "DEFAULT.LOG";
  Put("ra/CONFIG.RA", std::string("\x00\x02", 2));
  ReadRaConfig();
  EXPECT_TRUE(BbsFound);
  EXPECT_EQ(TheSettings.LogFileName, "DEFAULT.LOG");
  EXPECT_EQ(RaFiles().RaDir, "");

  // Length bytes of 255 are read within their fields.
  std::string junk(kConfigSize + 50, '\xFF');
  junk[0] = 0x00;
  junk[1] = 0x03;
  Put("start/CONFIG.RA", junk);
  ReadRaConfig();
  EXPECT_EQ(TheSettings.SystemDir.size(), 60u);

  // Locked by another program: the message, an empty RaDir, no BBS.
  TheSettings = BbsSettings{};
  RaFiles().ConfigLoaded = false;
  host.echo.clear();
  HeldLock a(Path("start/CONFIG.RA"), true), b(Path("ra/CONFIG.RA"), true);
  ReadRaConfig();
  EXPECT_FALSE(RaFiles().ConfigLoaded);
  EXPECT_FALSE(BbsFound);
  EXPECT_EQ(RaFiles().RaDir, "");
  EXPECT_NE(host.echo.find(" \xFE Error opening CONFIG.RA!"), std::string::npos) << host.echo;
}

TEST_F(ConfigTest, EverySettingComesFromItsFieldOfWholeFiles) {
  // Every byte the door has no field for is 0xA5: a setting read from the
  // wrong place, or left at its default, shows.
  std::string config(kConfigSize, '\xA5'), modemFile(kModemSize, '\xA5');
  auto* img = reinterpret_cast<uint8_t*>(config.data());
  SetU16(img, cfg::ConfigVersion, 0x0200);
  const struct {
    Field field;
    std::string value;
    const std::string& got;
  } texts[] = {
      {cfg::SystemDir, ra, TheSettings.SystemDir},
      {cfg::TextFileDir, "C:\\RA\\TXT", TheSettings.TextFileDir},
      {cfg::MsgBaseDir, "C:\\RA\\MSG", TheSettings.MsgBaseDir},
      {cfg::LogFileName, "C:\\RA\\RA.LOG", TheSettings.LogFileName},
      {cfg::SemaphoreDir, "C:\\RA\\SEM", TheSettings.SemaphoreDir},
      {cfg::PagingStartDay(0), "08:00", TheSettings.PagingStart[0]},
      {cfg::PagingStartDay(6), "09:36", TheSettings.PagingStart[6]},
      {cfg::PagingEndDay(0), "22:00", TheSettings.PagingEnd[0]},
      {cfg::PagingEndDay(6), "23:36", TheSettings.PagingEnd[6]},
      {cfg::SysopKeyCommand(0), "*M MENU1", TheSettings.SysopKeyCommands[0]},
      {cfg::SysopKeyCommand(9), std::string(60, 'Z'), TheSettings.SysopKeyCommands[9]},
  };
  for (const auto& t : texts) SetStr(img, t.field, t.value);
  const struct {
    Field field;
    uint8_t value;
    std::function<int()> got;
  } bytes[] = {
      {cfg::ControlXCommands, 1, [] { return TheSettings.ControlXCommands; }},
      {cfg::MultiLine, 1, [] { return TheSettings.MultiLine; }},
      {cfg::ShellSwap, 1, [] { return TheSettings.ShellSwap; }},
      {cfg::StatusForeground, 0x0E, [] { return TheSettings.StatusForeground; }},
      {cfg::StatusBackground, 0x01, [] { return TheSettings.StatusBackground; }},
      {cfg::ChatForeground, 0x0B, [] { return TheSettings.ChatForeground; }},
      {cfg::ChatBackground, 0x04, [] { return TheSettings.ChatBackground; }},
      {cfg::LogStyle, 1, [] { return TheSettings.LogStyle; }},
  };
  for (const auto& b : bytes) SetU8(img, b.field, b.value);
  auto* modemImg = reinterpret_cast<uint8_t*>(modemFile.data());
  SetBool(modemImg, modem::SendBreak, true);
  SetStr(modemImg, modem::ErrorFreeSuffix, "/ARQ/V42BIS");
  Put("ra/CONFIG.RA", config);
  Put("ra/MODEM.RA", modemFile);
  ReadRaConfig();
  ASSERT_TRUE(BbsFound);
  for (const auto& t : texts) EXPECT_EQ(t.got, t.value) << t.field.name;
  for (const auto& b : bytes) EXPECT_EQ(b.got(), b.value) << b.field.name;
  EXPECT_TRUE(TheSettings.SendBreak);
  EXPECT_EQ(TheSettings.ErrorFreeSuffix, "/ARQ/V42BIS");
  // The files are only read: both are as they were.
  EXPECT_EQ(Get("ra/CONFIG.RA"), config);
  EXPECT_EQ(Get("ra/MODEM.RA"), modemFile);
}

class DetectTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    ASSERT_EQ(chdir(start.c_str()), 0);
    unsetenv("RA");
  }
  void TearDown() override {
    unsetenv("RA");
    ConfigTest::TearDown();
  }
};

TEST_F(DetectTest, NoConfigAnywhereHalts) {
  EXPECT_EQ(ExitCodeOf([] { seam::DetectBbs(); }), 0);
  EXPECT_NE(host.echo.find(" \xFE No BBS system detected, halting !"), std::string::npos) << host.echo;
}

TEST_F(DetectTest, FindsConfigThroughRaVariable) {
  Put("ra/CONFIG.RA", ConfigBytes(0x0200, ra));
  setenv("RA", ra.c_str(), 1);
  seam::DetectBbs();
  EXPECT_TRUE(BbsFound);
  EXPECT_EQ(RaFiles().RaDir, ra + "\\");
}

TEST_F(DetectTest, NoraInAnyCaseStops) {
  Put("start/CONFIG.RA", ConfigBytes(0x0200, ra));
  KitOptions = UpCaseStr("x nora y");
  EXPECT_EQ(ExitCodeOf([] { seam::DetectBbs(); }), 0);
  EXPECT_NE(host.echo.find(" \xFE No BBS system detected, halting !"), std::string::npos);
  EXPECT_FALSE(RaFiles().ConfigLoaded);
}

TEST_F(DetectTest, OldVersionIsIncompatible) {
  Put("start/Config.RA", ConfigBytes(0x01FF, ra));
  EXPECT_EQ(ExitCodeOf([] { seam::DetectBbs(); }), 0);
  EXPECT_NE(host.echo.find(" \xFE Incompatible Remote Access version"), std::string::npos) << host.echo;
}

TEST_F(DetectTest, ConfigInTheStartDirectoryElseThroughRaInEveryState) {
  // What the start directory holds as CONFIG.RA, what RA's directory holds;
  // each CONFIG.RA names its own directory as the system's.
  enum Start { None, File, Lower, Dir, Locked };
  struct Case {
    Start start;
    bool inRa;
    bool found;
    bool fromStart;
    bool notice;  // the reader's "Error opening CONFIG.RA!"
  } table[] = {
      {File, false, true, true, false},  {Lower, false, true, true, false}, {File, true, true, true, false},
      {None, true, true, false, false},  {Dir, true, true, false, false},   {Dir, false, false, false, false},
      {Locked, true, true, false, false}, {Locked, false, false, false, true}, {None, false, false, false, false},
  };
  for (const Case& c : table) {
    const std::string where = "start " + std::to_string(c.start) + ", in RA " + std::to_string(c.inRa);
    std::system(("rm -rf '" + start + "/CONFIG.RA' '" + start + "/config.ra' '" + ra + "/CONFIG.RA'").c_str());
    BbsFound = false;
    RaFiles() = RemoteAccessFiles{};
    TheSettings = BbsSettings{};
    host.echo.clear();
    Put("ra/MODEM.RA", ModemBytes("R"));
    // Each CONFIG.RA sends the reader to its own directory.
    if (c.start == File || c.start == Locked) Put("start/CONFIG.RA", ConfigBytes(0x0200, start));
    if (c.start == Lower) Put("start/config.ra", ConfigBytes(0x0200, start));
    if (c.start == Dir) mkdir((start + "/CONFIG.RA").c_str(), 0755);
    if (c.inRa) Put("ra/CONFIG.RA", ConfigBytes(0x0200, ra));
    setenv("RA", ra.c_str(), 1);
    // Another program writing the start directory's file holds it deny-all.
    std::unique_ptr<HeldLock> holder;
    if (c.start == Locked) {
      holder = std::make_unique<HeldLock>(start + "/CONFIG.RA", true);
      ASSERT_TRUE(holder->held()) << where;
    }
    if (c.found) {
      seam::DetectBbs();
      EXPECT_TRUE(BbsFound) << where;
      EXPECT_EQ(RaFiles().RaDir, (c.fromStart ? start : ra) + "\\") << where;
    } else {
      EXPECT_EQ(ExitCodeOf([] { seam::DetectBbs(); }), 0) << where;
      EXPECT_FALSE(BbsFound) << where;
      EXPECT_NE(host.echo.find("No BBS system detected, halting !"), std::string::npos) << where;
    }
    holder.reset();
    EXPECT_EQ(host.echo.find("Error opening CONFIG.RA!") != std::string::npos, c.notice) << where << host.echo;
  }
}

class DropFileTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    BbsFound = true;
  }
};

TEST_F(DropFileTest, DorInfoPortFromTheFourthLine) {
  struct Case { std::string text; uint8_t port; } cases[] = {
      {"BBS\r\nSys\r\nOp\r\nCOM3\r\n38400 BAUD,N,8,1\r\n", 3},
      {"BBS\nSys\nOp\nCOM2", 2},  // LF only, no end on the last line
      {"BBS\r\nSys\r\nOp\r\nCOM0\r\n", 0},
      {"BBS\r\nSys\r\n", 0},
      {"BBS\r\nSys\r\nOp\r\nCO\r\n", 0},
      {"", 0},
      {std::string(5000, 'B') + "\r\nSys\r\nOp\r\nCOM2\r\n", 2},  // a long line is cut, not the end of reading
      {"BBS\r\nSys\r\nOp\r\n" + std::string(100, 'x') + "COM7\r\n", 0},
      {"BBS\r\nSys\r\nOp\r\nCOM5" + std::string(200, ' ') + "\r\n", 5},
  };
  for (const auto& c : cases) {
    Put("ra/DORINFO1.DEF", c.text);
    TheSession.PortNumber = 0;
    ReadDorInfo();
    EXPECT_EQ(TheSession.PortNumber, c.port) << c.text;
  }
  std::remove(Path("ra/DORINFO1.DEF").c_str());
  TheSession.PortNumber = 0;
  ReadDorInfo();
  EXPECT_EQ(TheSession.PortNumber, 0);
}

TEST_F(DropFileTest, MultiLineTakesDorInfoFromTheStartDirectory) {
  Put("ra/DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM1\r\n");
  Put("start/dorinfo1.def", "a\r\nb\r\nc\r\nCOM4\r\n");
  ReadDorInfo();
  EXPECT_EQ(TheSession.PortNumber, 1);
  TheSettings.MultiLine = true;
  ReadDorInfo();
  EXPECT_EQ(TheSession.PortNumber, 4);
}

std::string UserOn(const std::string& name, uint8_t line, char fill) {
  uint8_t rec[kUserOnSize];
  std::memset(rec, fill, sizeof rec);
  SetStr(rec, useron::Name, name);
  SetStr(rec, useron::Handle, "h");
  SetU8(rec, useron::Line, line);
  SetStr(rec, useron::City, "c");
  return std::string(reinterpret_cast<char*>(rec), sizeof rec);
}

TEST_F(DropFileTest, UserOnLastExactMatchWinsAndOnlyItIsRewritten) {
  TheSession.UserName = "Jan Jansen";
  TheSession.Handle = "JJ";
  TheSession.Location = "Utrecht";
  std::string file = UserOn("Jan Jansen", 2, 'a') + UserOn("jan jansen", 5, 'b') + UserOn("Jan Jansen", 3, 'c') +
                     UserOn("Piet", 4, 'd') + "partial";
  Put("ra/USERON.BBS", file);
  FindUserOnRecord();
  EXPECT_EQ(TheSession.NodeNumber, 3);
  EXPECT_EQ(RaFiles().UserOnIndex, 2);
  UpdateUserOn();
  std::string after = Get("ra/USERON.BBS");
  ASSERT_EQ(after.size(), file.size());
  EXPECT_EQ(after.substr(0, 2 * kUserOnSize), file.substr(0, 2 * kUserOnSize));
  EXPECT_EQ(after.substr(3 * kUserOnSize), file.substr(3 * kUserOnSize));
  const auto* rec = reinterpret_cast<const uint8_t*>(after.data() + 2 * kUserOnSize);
  EXPECT_EQ(GetStr(rec, useron::Handle), "JJ");
  EXPECT_EQ(GetStr(rec, useron::City), "Utrecht");
  EXPECT_EQ(rec[72], 3);
  EXPECT_EQ(after.substr(2 * kUserOnSize + 73, 2), "cc");  // untouched bytes stay
  EXPECT_EQ(after.substr(2 * kUserOnSize + 101, 113), std::string(113, 'c'));
}

TEST_F(DropFileTest, UserOnRecordFoundAtAnyPlaceInTheFile) {
  // Records before the caller's, the caller's at `at` (none when past the
  // end), a partial record after: around and at each read's end, and the
  // record limit.
  struct Case {
    int records, at, partial;
    int16_t index;  // -1: not found
  } table[] = {
      {0, 0, 0, -1},     {0, 0, 100, -1},    {1, 0, 0, 0},        {1, 0, 213, 0},     {15, 14, 0, 14},
      {16, 15, 0, 15},   {16, 15, 1, 15},    {17, 16, 0, 16},     {17, 16, 213, 16},  {32, 31, 0, 31},
      {33, 0, 0, 0},     {40, 39, 10, 39},   {256, 255, 0, 255},  {257, 256, 0, -1},  {300, 100, 0, 100},
  };
  for (const Case& c : table) {
    TheSession.UserName = "Jan Jansen";
    TheSession.NodeNumber = 1;
    RaFiles().UserOnFound = false;
    RaFiles().UserOnIndex = -1;
    std::string file;
    for (int i = 0; i < c.records; ++i)
      file += i == c.at ? UserOn("Jan Jansen", static_cast<uint8_t>(i % 200 + 2), 'j') : UserOn("Piet", 9, 'p');
    file += std::string(static_cast<size_t>(c.partial), 'x');
    Put("ra/USERON.BBS", file);
    FindUserOnRecord();
    const std::string where = std::to_string(c.records) + " records, caller at " + std::to_string(c.at);
    EXPECT_EQ(RaFiles().UserOnFound, c.index >= 0) << where;
    if (c.index < 0) {
      EXPECT_EQ(TheSession.NodeNumber, 1) << where;
      continue;
    }
    EXPECT_EQ(RaFiles().UserOnIndex, c.index) << where;
    EXPECT_EQ(TheSession.NodeNumber, c.index % 200 + 2) << where;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(RaFiles().UserOnRecord), kUserOnSize),
              file.substr(static_cast<size_t>(c.index) * kUserOnSize, kUserOnSize))
        << where;
  }
}

TEST_F(DropFileTest, UserOnWithoutTheCallerWritesNothing) {
  TheSession.UserName = "Nobody";
  std::string file = UserOn("Jan", 2, 'a');
  Put("ra/USERON.BBS", file);
  FindUserOnRecord();
  EXPECT_EQ(TheSession.NodeNumber, 1);
  UpdateUserOn();
  EXPECT_EQ(Get("ra/USERON.BBS"), file);
}

}  // namespace
}  // namespace moxi
