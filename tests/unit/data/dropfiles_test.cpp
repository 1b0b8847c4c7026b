#include "moxi/data/dropfiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/bbsdir.h"
#include "support/dropfixtures.h"

namespace moxi {
namespace {

using test::DropCaller;
using test::DropFile;

std::optional<DropFormat> FormatOf(const std::string& name) {
  std::string up;
  for (char c : name) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up == "DOOR32.SYS") return DropFormat::Door32Sys;
  if (up == "DOOR.SYS") return DropFormat::DoorSys;
  if (up == "CHAIN.TXT") return DropFormat::ChainTxt;
  if (up.rfind("DORINFO", 0) == 0) return DropFormat::DorInfo;
  return std::nullopt;
}

// Every string the hand-off keeps, to look for the password in.
std::vector<std::string> Strings(const Handoff& h) {
  std::vector<std::string> all = {h.BbsId, h.SystemName, h.UserName, h.Handle, h.Location, h.LastCallDate,
                                  h.BirthDate};
  for (const std::string& p : h.PassedOver) all.push_back(p);
  return all;
}

struct FileCase {
  const char* bbs;
  std::vector<DropFile> files;
  const char* file;
  std::string name;
  uint16_t level;
  uint16_t minutes;
  std::optional<int32_t> uploadKb;
  std::optional<uint8_t> comPort;
  DropTerminal terminal;
};

TEST(DropFileParse, EachFileAsItsBbsWritesIt) {
  DropCaller c;
  const FileCase cases[] = {
      {"Synchronet", test::SynchronetDoor32(c, true), "DOOR32.SYS", "Test User", 50, 239, {}, {}, DropTerminal::Ansi},
      {"Synchronet", test::SynchronetDoorSys(c), "DOOR.SYS", "Test User", 50, 239, 600, 1, DropTerminal::Ansi},
      {"Synchronet", test::SynchronetDorInfo(c), "DORINFO1.DEF", "TEST USER", 50, 239, {}, 1, DropTerminal::Ansi},
      {"Mystic", test::MysticFiles(c), "door32.sys", "Test User", 50, 239, {}, {}, DropTerminal::Ansi},
      {"Mystic", test::MysticFiles(c), "door.sys", "Test User", 50, 239, 600, 1, DropTerminal::Ansi},
      {"ENiGMA", test::EnigmaFiles(c), "DOOR32.SYS", "Test User", 50, 546, {}, {}, DropTerminal::Ansi},
      {"ENiGMA", test::EnigmaFiles(c), "DOOR.SYS", "Test User", 50, 256, 600, 1, DropTerminal::Ansi},
      {"ENiGMA", test::EnigmaFiles(c), "DORINFO1.DEF", "TESTER", 50, 546, {}, 1, DropTerminal::Ansi},
      {"WWIV", test::WwivFiles(c), "chain.txt", "Test User", 50, 239, 600, 0, DropTerminal::Ansi},
      {"WWIV", test::WwivFiles(c), "door.sys", "Test User", 50, 239, 600, 0, DropTerminal::Ansi},
      {"WWIV", test::WwivFiles(c), "dorinfo1.def", "TESTER", 50, 239, {}, 0, DropTerminal::Ansi},
      {"WWIV", test::WwivFiles(c), "door32.sys", "Test User", 50, 239, {}, {}, DropTerminal::Ansi},
      {"Maximus", test::MaximusFiles(c), "Door.Sys", "Test User", 50, 239, {}, 13, DropTerminal::Ansi},
      {"Maximus", test::MaximusFiles(c), "Dorinfo1.Def", "TEST USER", 50, 239, {}, 13, DropTerminal::Ansi},
      {"Maximus", test::MaximusFiles(c), "door32.sys", "Test User", 50, 239, {}, {}, DropTerminal::Ansi},
      {"Magicka", test::MagickaDoor32(c), "door32.sys", "Test User", 50, 239, {}, {}, DropTerminal::Ansi},
  };
  for (const FileCase& k : cases) {
    SCOPED_TRACE(std::string(k.bbs) + " " + k.file);
    const DropFile* f = test::FindDrop(k.files, k.file);
    ASSERT_NE(f, nullptr);
    Handoff h;
    std::string error;
    ASSERT_TRUE(ParseDropFile(*FormatOf(k.file), f->bytes, k.file, h, error)) << error;
    EXPECT_EQ(h.UserName, k.name);
    EXPECT_EQ(h.SecurityLevel, k.level);
    EXPECT_EQ(h.MinutesLeft, k.minutes);
    EXPECT_EQ(h.UploadKb, k.uploadKb);
    EXPECT_EQ(h.ComPort, k.comPort);
    EXPECT_EQ(h.Terminal, k.terminal);
    for (const std::string& s : Strings(h)) EXPECT_EQ(s.find(c.password), std::string::npos) << s;
  }
}

TEST(DropFileParse, FieldsOfTheRicherLayouts) {
  DropCaller c;
  Handoff h;
  std::string error;
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, test::SynchronetDoor32(c, true)[0].bytes, "DOOR32.SYS", h, error));
  EXPECT_EQ(h.CommType, 2);
  EXPECT_EQ(h.CommHandle, 13);
  EXPECT_EQ(h.BbsId, "Synchronet BBS for Linux  Version 3.22a");
  EXPECT_EQ(h.Handle, "TESTER");
  EXPECT_EQ(h.Node, 1);
  EXPECT_EQ(h.UserRecord, 2);
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, test::SynchronetDoor32(c, false)[0].bytes, "DOOR32.SYS", h, error));
  EXPECT_EQ(h.CommType, 0);
  EXPECT_EQ(h.CommHandle, -1);

  // Both date layouts come out as RemoteAccess keeps them.
  ASSERT_TRUE(ParseDropFile(DropFormat::DoorSys, test::SynchronetDoorSys(c)[0].bytes, "DOOR.SYS", h, error));
  EXPECT_EQ(h.LastCallDate, "11-05-25");
  EXPECT_EQ(h.ScreenLines, 24);
  EXPECT_EQ(h.Handle, "TESTER");
  EXPECT_EQ(h.Location, "Utrecht");
  ASSERT_TRUE(ParseDropFile(DropFormat::DoorSys, test::MysticFiles(c)[1].bytes, "door.sys", h, error));
  EXPECT_EQ(h.LastCallDate, "11-05-25");

  Handoff e;
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, test::MaximusFiles(c)[3].bytes, "door32.sys", e, error));
  EXPECT_EQ(e.Terminal, DropTerminal::Ansi);
  std::string avatar = test::Joined({"1", "0", "2400", "X", "1", "A", "A", "5", "60", "2", "1"}, "\r\n");
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, avatar, "DOOR32.SYS", e, error));
  EXPECT_EQ(e.Terminal, DropTerminal::Avatar);
}

struct BadCase {
  const char* what;
  DropFormat format;
  std::string text;
  const char* message;
};

TEST(DropFileParse, BadInputIsNamed) {
  DropCaller c;
  std::string door32 = test::SynchronetDoor32(c, true)[0].bytes;
  std::string gap = test::SynchronetDoorSys(c)[0].bytes;
  auto replaceLine = [](std::string text, int n, const std::string& with) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, with);
  };
  const BadCase cases[] = {
      {"empty", DropFormat::Door32Sys, "", "DOOR32.SYS has 0 lines, at least 11 are needed"},
      {"short", DropFormat::Door32Sys, door32.substr(0, door32.find("50\n")),
       "DOOR32.SYS has 7 lines, at least 11 are needed"},
      {"short DOOR.SYS", DropFormat::DoorSys, "COM1:\n38400\n", "DOOR.SYS has 2 lines, at least 31 are needed"},
      {"text level", DropFormat::Door32Sys, replaceLine(door32, 8, "fifty"),
       "DOOR32.SYS line 8 (security level) is \"fifty\", not a number"},
      {"level range", DropFormat::DoorSys, replaceLine(gap, 15, "70000"),
       "DOOR.SYS line 15 (security level) is 70000, outside 0-65535"},
      {"negative level", DropFormat::DoorSys, replaceLine(gap, 15, "-1"),
       "DOOR.SYS line 15 (security level) is -1, outside 0-65535"},
      {"text minutes", DropFormat::DoorSys, replaceLine(gap, 19, "lots"),
       "DOOR.SYS line 19 (minutes left) is \"lots\", not a number"},
      {"text uploads", DropFormat::DoorSys, replaceLine(gap, 48, "12k"),
       "DOOR.SYS line 48 (kilobytes uploaded) is \"12k\", not a number"},
      {"comm type", DropFormat::Door32Sys, replaceLine(door32, 1, "7"),
       "DOOR32.SYS line 1 (comm type) is 7, outside 0-2"},
      {"handle", DropFormat::Door32Sys, replaceLine(door32, 2, "sock"),
       "DOOR32.SYS line 2 (comm handle) is \"sock\", not a number"},
      {"port", DropFormat::DoorSys, replaceLine(gap, 1, "LPT1:"), "DOOR.SYS line 1 (comm port) is \"LPT1:\", not COMn"},
      {"overflow", DropFormat::Door32Sys, replaceLine(door32, 8, "99999999999"),
       "DOOR32.SYS line 8 (security level) is \"99999999999\", not a number"},
  };
  for (const BadCase& k : cases) {
    SCOPED_TRACE(k.what);
    Handoff h;
    h.UserName = "untouched";
    std::string error;
    EXPECT_FALSE(ParseDropFile(k.format, k.text, DropFormatName(k.format), h, error));
    EXPECT_EQ(error, k.message);
    EXPECT_EQ(h.UserName, "untouched");
    EXPECT_EQ(error.find(c.password), std::string::npos);
  }
}

TEST(DropFileParse, LineEndsAndTheEndOfTheText) {
  DropCaller c;
  std::string lf = test::SynchronetDoor32(c, true)[0].bytes;
  std::string crlf, cr;
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  for (const std::string& text : {lf, crlf, cr, lf.substr(0, lf.size() - 1), crlf + "\x1a", lf + "\n\n"}) {
    Handoff h;
    std::string error;
    ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, text, "DOOR32.SYS", h, error)) << error;
    EXPECT_EQ(h.Node, 1);
    EXPECT_EQ(h.UserName, "Test User");
  }
}

class DropDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::MakeTempDir("moxi-drop"); }
  void TearDown() override { test::RemoveTree(dir); }
  void Lay(const std::vector<DropFile>& files) {
    for (const DropFile& f : files) std::ofstream(dir + "/" + f.name, std::ios::binary) << f.bytes;
  }
  std::string dir;
};

TEST_F(DropDirTest, EachFieldFromTheRichestFile) {
  DropCaller c;
  // Synchronet names one type per door; both together show the merge.
  Lay(test::SynchronetDoor32(c, true));
  Lay(test::SynchronetDoorSys(c));
  Handoff h;
  std::string error;
  ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
  EXPECT_TRUE(h.Has(DropFormat::Door32Sys));
  EXPECT_TRUE(h.Has(DropFormat::DoorSys));
  EXPECT_EQ(h.CommHandle, 13);  // the line from DOOR32.SYS
  EXPECT_EQ(h.UploadKb, 600);   // uploads from DOOR.SYS
  EXPECT_EQ(h.BbsId, "Synchronet BBS for Linux  Version 3.22a");
  EXPECT_EQ(h.ScreenLines, 24);
}

TEST_F(DropDirTest, EveryBbsDirectoryReads) {
  DropCaller c;
  struct {
    const char* bbs;
    std::vector<DropFile> files;
    std::optional<int32_t> uploadKb;
    std::optional<int32_t> handle;
    size_t passedOver;
  } cases[] = {
      {"Mystic", test::MysticFiles(c), 600, 0, 0},
      {"ENiGMA", test::EnigmaFiles(c), 600, -1, 0},
      {"WWIV", test::WwivFiles(c), 600, 0, 0},
      // Maximus's Chain.Txt is not WWIV's: passed over, said so.
      {"Maximus", test::MaximusFiles(c), {}, 13, 1},
      {"Magicka", test::MagickaDoor32(c), {}, 13, 0},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.bbs);
    test::RemoveTree(dir);
    dir = test::MakeTempDir("moxi-drop");
    Lay(k.files);
    Handoff h;
    std::string error;
    ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
    EXPECT_EQ(h.SecurityLevel, 50);
    EXPECT_EQ(h.UploadKb, k.uploadKb);
    EXPECT_EQ(h.CommHandle, k.handle);
    EXPECT_EQ(h.PassedOver.size(), k.passedOver);
    for (const std::string& s : Strings(h)) EXPECT_EQ(s.find(c.password), std::string::npos) << s;
  }
}

TEST_F(DropDirTest, FilesByNameInAnyCase) {
  DropCaller c;
  Lay({{"DoOr32.SyS", test::SynchronetDoor32(c, true)[0].bytes}});
  Handoff h;
  std::string error;
  ASSERT_TRUE(ReadDropFiles(dir + "/door32.sys", std::nullopt, h, error)) << error;
  EXPECT_EQ(h.UserName, "Test User");
  ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
  EXPECT_EQ(h.UserName, "Test User");
}

TEST_F(DropDirTest, DorInfoOfTheNode) {
  DropCaller c;
  std::vector<DropFile> one = test::SynchronetDorInfo(c);
  Lay({{"DORINFO1.DEF", one[0].bytes}});
  c.level = 70;
  c.node = 3;
  Lay({{"DORINFO3.DEF", test::SynchronetDorInfo(c)[0].bytes}});
  Handoff h;
  std::string error;
  ASSERT_TRUE(ReadDropFiles(dir, 3, h, error)) << error;
  EXPECT_EQ(h.SecurityLevel, 70);
  ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
  EXPECT_EQ(h.SecurityLevel, 50);
}

TEST_F(DropDirTest, RefusalsAreClear) {
  DropCaller c;
  Handoff h;
  std::string error;
  EXPECT_FALSE(ReadDropFiles(dir + "/DOOR32.SYS", std::nullopt, h, error));
  EXPECT_EQ(error, dir + "/DOOR32.SYS: no such drop file");
  EXPECT_FALSE(ReadDropFiles(dir, std::nullopt, h, error));
  EXPECT_EQ(error, dir + " holds no drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT)");

  Lay({test::SynchronetDorInfo(c)[1]});
  EXPECT_FALSE(ReadDropFiles(dir, std::nullopt, h, error));
  EXPECT_EQ(error, dir + "/EXITINFO.BBS is an EXITINFO.BBS in QuickBBS's layout (702 bytes), not RemoteAccess's: "
                         "choose DOOR.SYS or DOOR32.SYS in the BBS's door set-up");
  EXPECT_FALSE(ReadDropFiles(dir + "/exitinfo.bbs", std::nullopt, h, error));
  EXPECT_NE(error.find("QuickBBS's layout"), std::string::npos);

  Lay({{"EXITINFO.BBS", std::string(2363, '\0')}});
  EXPECT_FALSE(ReadDropFiles(dir + "/EXITINFO.BBS", std::nullopt, h, error));
  EXPECT_NE(error.find("is RemoteAccess's EXITINFO.BBS: start the door without --dropfile"), std::string::npos);

  // Alone, a file that cannot be read is the error, not passed over.
  Lay({{"DOOR.SYS", "COM1:\n"}});
  EXPECT_FALSE(ReadDropFiles(dir, std::nullopt, h, error));
  EXPECT_EQ(error, dir + "/DOOR.SYS has 1 line, at least 31 are needed");

  Lay({{"DOOR.SYS", std::string(70000, '1')}});
  EXPECT_FALSE(ReadDropFiles(dir + "/DOOR.SYS", std::nullopt, h, error));
  EXPECT_EQ(error, dir + "/DOOR.SYS is larger than a drop file can be");
}

}  // namespace
}  // namespace moxi
