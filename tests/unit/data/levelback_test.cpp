#include "moxi/data/levelback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/bbsdir.h"
#include "support/dropfixtures.h"

namespace moxi {
namespace {

class LevelBackTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::MakeTempDir("moxi-levelback"); }
  void TearDown() override { test::RemoveTree(dir); }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir;
};

TEST_F(LevelBackTest, DoorSysLineFifteenOnlyChanges) {
  test::DropCaller c;
  struct {
    const char* bbs;
    std::string bytes;
    const char* eol;
  } cases[] = {
      {"Synchronet (LF)", test::SynchronetDoorSys(c)[0].bytes, "\n"},
      {"ENiGMA (CRLF)", test::EnigmaFiles(c)[0].bytes, "\r\n"},
      {"Maximus (31 lines)", test::MaximusFiles(c)[1].bytes, "\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bbs);
    Put("DOOR.SYS", k.bytes);
    std::string error;
    for (uint16_t level : {uint16_t{60}, uint16_t{5}, uint16_t{65535}}) {
      ASSERT_TRUE(RewriteDoorSysLevel(dir + "/DOOR.SYS", level, error)) << error;
      // The expected file: the BBS's lines with the 15th replaced, each end kept.
      std::string want;
      size_t at = 0;
      for (int line = 1; at < k.bytes.size(); ++line) {
        size_t end = k.bytes.find(k.eol, at);
        want += line == 15 ? std::to_string(level) : k.bytes.substr(at, end - at);
        want += k.eol;
        at = end + strlen(k.eol);
      }
      EXPECT_EQ(Get("DOOR.SYS"), want);
    }
  }
  Put("DOOR.SYS", "COM1:\n38400\n");
  std::string error;
  EXPECT_FALSE(RewriteDoorSysLevel(dir + "/DOOR.SYS", 60, error));
  EXPECT_EQ(error, dir + "/DOOR.SYS has no line 15 to take the level");
  EXPECT_EQ(Get("DOOR.SYS"), "COM1:\n38400\n");
}

TEST_F(LevelBackTest, DoorSysThroughALinkIsRefused) {
  test::DropCaller c;
  Put("real.sys", test::SynchronetDoorSys(c)[0].bytes);
  ASSERT_EQ(symlink((dir + "/real.sys").c_str(), (dir + "/DOOR.SYS").c_str()), 0);
  std::string error;
  EXPECT_FALSE(RewriteDoorSysLevel(dir + "/DOOR.SYS", 60, error));
  EXPECT_EQ(Get("real.sys"), test::SynchronetDoorSys(c)[0].bytes);
}

TEST_F(LevelBackTest, ModUserHoldsTheLevelOnLineTwo) {
  std::string error;
  ASSERT_TRUE(WriteModUser(dir, 60, false, error)) << error;
  EXPECT_EQ(Get("MODUSER.DAT"), "0\n60\n");
  ASSERT_TRUE(WriteModUser(dir + "/", 61, true, error)) << error;
  EXPECT_EQ(Get("MODUSER.DAT"), "0\r\n61\r\n");
  EXPECT_FALSE(WriteModUser(dir + "/none", 61, true, error));
  EXPECT_EQ(error, dir + "/none/MODUSER.DAT could not be written");
}

TEST(LevelBackOptions, OnLevelIsAnArgumentVector) {
  LevelWriteBack wb;
  std::string error;
  ASSERT_TRUE(ParseOnLevel("/usr/bin/setlvl  --user %u 'the name' %n \"%o\" %l", wb, error)) << error;
  EXPECT_EQ(wb.kind, LevelWriteBack::Kind::Command);
  EXPECT_EQ(wb.command, (std::vector<std::string>{"/usr/bin/setlvl", "--user", "%u", "the name", "%n", "%o", "%l"}));

  Handoff h;
  h.UserRecord = 7;
  std::vector<std::string> args;
  // The caller's name is one argument, whatever it holds.
  ASSERT_TRUE(OnLevelArguments(wb.command, h, "Jan `rm -rf /`; $(x) \"q\"", 10, 20, args, error));
  EXPECT_EQ(args, (std::vector<std::string>{"/usr/bin/setlvl", "--user", "7", "the name", "Jan `rm -rf /`; $(x) \"q\"",
                                            "10", "20"}));
  EXPECT_FALSE(OnLevelArguments(wb.command, h, "--delete-all", 10, 20, args, error));
  EXPECT_EQ(error, "the caller's name starts with '-': it is not handed to the command");

  const std::pair<const char*, const char*> bad[] = {
      {"", "--on-level names no program"},
      {"   ", "--on-level names no program"},
      {"%n arg", "--on-level must name its program first, not %n"},
      {"prog --name=%n", "--on-level: %n must stand alone as an argument, not in \"--name=%n\""},
      {"prog /home/%u/x", "--on-level: %u must stand alone as an argument, not in \"/home/%u/x\""},
      {"prog 'open", "--on-level has an unclosed quote"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseOnLevel(text, wb, error));
    EXPECT_EQ(error, message);
  }
  EXPECT_TRUE(ParseWriteLevel("DropFile", wb, error));
  EXPECT_EQ(wb.kind, LevelWriteBack::Kind::DropFile);
  EXPECT_TRUE(ParseWriteLevel("moduser", wb, error));
  EXPECT_EQ(wb.kind, LevelWriteBack::Kind::ModUser);
  EXPECT_FALSE(ParseWriteLevel("exitinfo", wb, error));
  EXPECT_EQ(error, "--write-level takes dropfile or moduser, not \"exitinfo\"");
}

TEST_F(LevelBackTest, WhatStandsInTheWay) {
  test::DropCaller c;
  Put("DOOR32.SYS", test::SynchronetDoor32(c, true)[0].bytes);
  Handoff h;
  std::string error;
  ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
  LevelWriteBack wb;
  EXPECT_EQ(WriteBackProblem(wb, h),
            "the door was not told how a new level goes back to the BBS (--write-level or --on-level)");
  wb.kind = LevelWriteBack::Kind::DropFile;
  EXPECT_EQ(WriteBackProblem(wb, h), "--write-level dropfile needs DOOR.SYS, and the BBS handed over none");
  wb.kind = LevelWriteBack::Kind::ModUser;
  EXPECT_EQ(WriteBackProblem(wb, h), "");
  wb.kind = LevelWriteBack::Kind::Command;
  EXPECT_EQ(WriteBackProblem(wb, h), "");

  Put("DOOR.SYS", test::SynchronetDoorSys(c)[0].bytes);
  ASSERT_TRUE(ReadDropFiles(dir, std::nullopt, h, error)) << error;
  wb.kind = LevelWriteBack::Kind::DropFile;
  EXPECT_EQ(WriteBackProblem(wb, h), "");
  if (geteuid() != 0) {  // root writes any file
    chmod((dir + "/DOOR.SYS").c_str(), 0444);
    EXPECT_EQ(WriteBackProblem(wb, h), dir + "/DOOR.SYS cannot be written");
  }
}

TEST(LevelBackOptions, SynchronetTakesLevelsBelowNinety) {
  test::DropCaller c;
  std::string bbs;
  Handoff h;
  std::string error;
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, test::SynchronetDoor32(c, false)[0].bytes, "DOOR32.SYS", h, error));
  EXPECT_EQ(BbsLevelLimit(h, false, &bbs), 89);
  EXPECT_EQ(bbs, "Synchronet");
  ASSERT_TRUE(ParseDropFile(DropFormat::DoorSys, test::SynchronetDoorSys(c)[0].bytes, "DOOR.SYS", h, error));
  EXPECT_EQ(BbsLevelLimit(h, false, &bbs), 65535);  // DOOR.SYS does not say who wrote it
  EXPECT_EQ(BbsLevelLimit(h, true, &bbs), 89);      // SBBSNODE does
  ASSERT_TRUE(ParseDropFile(DropFormat::Door32Sys, test::MysticFiles(c)[0].bytes, "door32.sys", h, error));
  EXPECT_EQ(BbsLevelLimit(h, false, &bbs), 65535);
  EXPECT_EQ(bbs, "");
}

}  // namespace
}  // namespace moxi
