#include "moxi/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace moxi {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/moxi_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/RA").c_str(), 0755);
    mkdir((dir + "/RA/Lang").c_str(), 0755);
    Put("/RA/Config.RA", "cfg");
    Put("/RA/Lang/English.RAL", "eng");
    setenv("MOXI_DRIVE_C", dir.c_str(), 1);
    unsetenv("MOXI_DRIVE_Q");
  }
  void TearDown() override {
    unsetenv("MOXI_DRIVE_C");
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Put(const std::string& rel, const std::string& text) { std::ofstream(dir + rel) << text; }
  std::string dir;
};

TEST_F(FilesTest, PathMapping) {
  struct {
    std::string in, out;
  } table[] = {
      {"C:\\RA\\CONFIG.RA", "/RA/Config.RA"},         // drive, backslashes, case
      {"c:/ra/config.ra", "/RA/Config.RA"},           // lower-case drive, slashes
      {"C:RA\\LANG\\english.ral", "/RA/Lang/English.RAL"},
      {"C:\\RA\\new.TXT", "/RA/new.TXT"},             // new name keeps its spelling
      {"C:\\NoDir\\File.X", "/NoDir/File.X"},         // missing directory: given spelling
      {"C:\\RA\\", "/RA/"},                           // trailing separator kept
      {"C:\\\\RA\\\\config.ra", "/RA/Config.RA"},     // doubled separators
  };
  for (auto& t : table) EXPECT_EQ(HostPath(t.in), dir + t.out) << t.in;
  // A host path is taken as it is, with the same case matching.
  EXPECT_EQ(HostPath(dir + "\\ra\\config.RA"), dir + "/RA/Config.RA");
  EXPECT_EQ(HostPath("Q:\\X"), "");  // unmapped drive
  EXPECT_EQ(HostPath(""), "");
}

TEST_F(FilesTest, DriveVariableFoundInAnyCase) {
  unsetenv("MOXI_DRIVE_C");
  setenv("moxi_drive_c", (dir + "/").c_str(), 1);
  EXPECT_EQ(HostPath("C:\\RA\\CONFIG.RA"), dir + "/RA/Config.RA");
  unsetenv("moxi_drive_c");
}

TEST_F(FilesTest, RelativePathsMatchCaseInTheCurrentDirectory) {
  std::string old = CurrentDir();
  ASSERT_TRUE(ChangeDir("C:\\ra"));
  EXPECT_EQ(CurrentDir(), dir + "/RA");
  EXPECT_EQ(HostPath("CONFIG.RA"), "Config.RA");
  EXPECT_EQ(HostPath("lang\\ENGLISH.ral"), "Lang/English.RAL");
  EXPECT_EQ(AbsolutePath("lang\\..\\config.ra"), dir + "/RA/Config.RA");
  EXPECT_TRUE(FileExists("config.ra"));
  ASSERT_TRUE(ChangeDir(old));
}

TEST_F(FilesTest, OpenErrors) {
  File f;
  EXPECT_EQ(FileOpen(f, "C:\\RA\\MISSING.BBS", OpenMode::Read, Share::DenyWrite), kErrFileNotFound);
  EXPECT_EQ(FileOpen(f, "C:\\NODIR\\X.BBS", OpenMode::Read, Share::DenyWrite), kErrPathNotFound);
  EXPECT_EQ(FileOpen(f, "Q:\\X.BBS", OpenMode::Read, Share::DenyNone), kErrPathNotFound);
  EXPECT_EQ(FileOpen(f, "C:\\RA\\LANG", OpenMode::Read, Share::DenyNone), kErrAccessDenied);
  EXPECT_EQ(FileCreate(f, "C:\\NODIR\\X.BBS", Share::DenyAll), kErrPathNotFound);
  EXPECT_FALSE(FileIsOpen(f));
  if (geteuid() != 0) {  // root reads everything
    chmod((dir + "/RA/Config.RA").c_str(), 0);
    EXPECT_EQ(FileOpen(f, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyNone), kErrAccessDenied);
  }
}

TEST_F(FilesTest, SharingModesConflictAtOnce) {
  struct {
    Share first, second;
    int result;
  } table[] = {
      {Share::DenyNone, Share::DenyNone, 0},        {Share::DenyWrite, Share::DenyWrite, 0},
      {Share::DenyWrite, Share::DenyAll, kErrSharing}, {Share::DenyAll, Share::DenyWrite, kErrSharing},
      {Share::DenyAll, Share::DenyAll, kErrSharing},   {Share::DenyNone, Share::DenyAll, 0},
      {Share::DenyAll, Share::DenyNone, 0},  // deny-none takes no lock
  };
  for (auto& t : table) {
    File a, b;
    ASSERT_EQ(FileOpen(a, "C:\\RA\\CONFIG.RA", OpenMode::ReadWrite, t.first), 0);
    EXPECT_EQ(FileOpen(b, "c:\\ra\\config.ra", OpenMode::Read, t.second), t.result)
        << static_cast<int>(t.first) << "/" << static_cast<int>(t.second);
    FileClose(b);
    FileClose(a);
  }
  // Once the holder closes, the lock is gone.
  File a, b;
  ASSERT_EQ(FileOpen(a, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyAll), 0);
  FileClose(a);
  EXPECT_EQ(FileOpen(b, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyAll), 0);
  FileClose(b);
}

TEST_F(FilesTest, CreateOnALockedFileLeavesItWhole) {
  File holder, f;
  ASSERT_EQ(FileOpen(holder, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyWrite), 0);
  EXPECT_EQ(FileCreate(f, "C:\\RA\\CONFIG.RA", Share::DenyAll), kErrSharing);
  EXPECT_EQ(FileSize(holder), 3);
  FileClose(holder);
}

TEST_F(FilesTest, ReadWriteSeekTruncate) {
  File f;
  ASSERT_EQ(FileCreate(f, "C:\\RA\\NewFile.Dat", Share::DenyAll), 0);
  EXPECT_TRUE(FileWrite(f, "abcdef", 6));
  EXPECT_EQ(FileSize(f), 6);
  EXPECT_TRUE(FileSeek(f, 2));
  char buf[8] = {};
  EXPECT_EQ(FileRead(f, buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(FileRead(f, buf, 8), 0);  // end of file
  EXPECT_TRUE(FileTruncate(f, 3));
  EXPECT_EQ(FileSize(f), 3);
  FileClose(f);
  EXPECT_FALSE(FileIsOpen(f));
  EXPECT_EQ(FileRead(f, buf, 1), -1);
  // The new file keeps the spelling it was given.
  EXPECT_TRUE(FileExists(dir + "/RA/NewFile.Dat"));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("c:\\ra\\newfile.dat", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  ASSERT_TRUE(WriteWholeFile("C:\\RA\\NEWFILE.DAT", "xy", 2));
  ASSERT_TRUE(ReadWholeFile("C:\\RA\\NEWFILE.DAT", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xy");
  EXPECT_TRUE(FileDelete("C:\\ra\\NEWFILE.dat"));
  EXPECT_FALSE(FileExists("C:\\RA\\NEWFILE.DAT"));
  EXPECT_FALSE(ReadWholeFile("C:\\RA\\NEWFILE.DAT", bytes));
}

TEST(Files, ProgramPathIsThisBinary) {
  std::string p = ProgramPath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
  EXPECT_NE(p.find("unit_platform"), std::string::npos);
}

}  // namespace
}  // namespace moxi
