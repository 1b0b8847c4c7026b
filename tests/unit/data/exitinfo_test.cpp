#include <sys/wait.h>
#include <sys/stat.h>

#include <random>

#include "unit/session/session_fixture.h"

namespace moxi {
namespace {

class ExitInfoTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    BbsFound = true;
    ExitInfoPath = Path("EXITINFO.BBS");
  }
  // Bytes a full image may hold, with TimeLeft kept nonzero.
  static std::string RandomImage(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    if (n > 1293) s[1293] = 30;
    return s;
  }
};

TEST_F(ExitInfoTest, OnlySecurityLevelAndTimeOfCreationChange) {
  std::string before = RandomImage(kExitInfoSize + 100, 7);  // longer than the image
  Put("EXITINFO.BBS", before);
  LoadExitInfo();
  ASSERT_TRUE(ExitInfoLoaded);
  TheSession.SecurityLevel = static_cast<uint16_t>(TheSession.SecurityLevel + 1);
  SaveExitInfo();
  std::string after = Get("EXITINFO.BBS");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    bool mayDiffer = (i >= 691 && i <= 692) || (i >= 1307 && i <= 1312);
    if (!mayDiffer) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(after.substr(1307, 6), "\x05" "12:34");
  EXPECT_TRUE(ExitInfoSaved);
}

TEST_F(ExitInfoTest, ShortFileLoadsAndIsWrittenBackWhole) {
  std::string before = RandomImage(1000, 3);
  before[675] = 8;  // Attributes: ANSI
  before[676] = 2;  // Attributes2: AVATAR
  Put("EXITINFO.BBS", before);
  LoadExitInfo();
  EXPECT_TRUE(TheSession.AnsiMode);
  EXPECT_TRUE(TheSession.AvatarMode);
  EXPECT_EQ(TheSession.TimeLeft, 1);  // past the end: 0, which becomes 1
  SaveExitInfo();
  std::string after = Get("EXITINFO.BBS");
  ASSERT_EQ(after.size(), kExitInfoSize);
  EXPECT_EQ(after.substr(0, 1000), before);
  for (size_t i = 1000; i < kExitInfoSize; ++i) {
    if (i >= 1307 && i <= 1312) continue;
    uint8_t want = i == 1293 ? 1 : 0;
    EXPECT_EQ(static_cast<uint8_t>(after[i]), want) << "byte " << i;
  }
}

TEST_F(ExitInfoTest, EmptyFileGivesZeroImageWithOneMinute) {
  Put("EXITINFO.BBS", "");
  LoadExitInfo();
  EXPECT_TRUE(ExitInfoLoaded);
  EXPECT_EQ(TheSession.TimeLeft, 1);
  EXPECT_FALSE(TheSession.AnsiMode);
  EXPECT_EQ(TheSession.UserName, "");
}

TEST_F(ExitInfoTest, NotLoadedWithoutBbsAndNeverWrittenUnlessLoaded) {
  BbsFound = false;
  Put("EXITINFO.BBS", RandomImage(kExitInfoSize, 1));
  LoadExitInfo();
  EXPECT_FALSE(ExitInfoLoaded);
  std::remove(Path("EXITINFO.BBS").c_str());
  SaveExitInfo();
  EXPECT_EQ(access(Path("EXITINFO.BBS").c_str(), F_OK), -1);
}

TEST_F(ExitInfoTest, MissingOrLockedAtStartEndsWithTheReadMessage) {
  EXPECT_EQ(ExitCodeOf([] { LoadExitInfo(); }), 0);
  EXPECT_NE(host.echo.find("\xFE Error opening EXITINFO.BBS! (READ)"), std::string::npos) << host.echo;

  host.echo.clear();
  Put("EXITINFO.BBS", RandomImage(kExitInfoSize, 2));
  HeldLock other(Path("EXITINFO.BBS"), true);
  EXPECT_EQ(ExitCodeOf([] { LoadExitInfo(); }), 0);
  EXPECT_NE(host.echo.find("\xFE Error opening EXITINFO.BBS! (READ)"), std::string::npos);
  EXPECT_FALSE(ExitInfoLoaded);
}

// A reader beside the door (deny write) neither stops the load nor makes the
// file look unwritable; the load leaves nothing of its own open or locked.
TEST_F(ExitInfoTest, LoadBesideAReaderFindsTheFileWritableAndLetsItGo) {
  std::string image = RandomImage(kExitInfoSize, 3);
  Put("EXITINFO.BBS", image);
  {
    HeldLock reader(Path("EXITINFO.BBS"), false);
    ASSERT_TRUE(reader.held());
    LoadExitInfo();
    EXPECT_TRUE(ExitInfoLoaded);
    EXPECT_TRUE(ExitInfoWritable);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ExitInfo) + 100, 200), image.substr(100, 200));
  }
  HeldLock writer(Path("EXITINFO.BBS"), true);
  EXPECT_TRUE(writer.held());
}

TEST_F(ExitInfoTest, LockedOrGoneAtExitShowsThreeLinesAndBells) {
  std::string before = RandomImage(kExitInfoSize, 4);
  Put("EXITINFO.BBS", before);
  LoadExitInfo();
  TheSession.SecurityLevel = 99;
  const std::string want = "Error while opening: " + ExitInfoPath + " (Write)\r\nPlease check this out and run again.\r\n\a\a\a";
  {
    HeldLock other(Path("EXITINFO.BBS"), false);
    EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
  }
  EXPECT_NE(host.echo.find(want), std::string::npos) << host.echo;
  EXPECT_EQ(Get("EXITINFO.BBS"), before);
  // Said once: the end that follows does not try again, lock or no lock.
  SaveExitInfo();
  EXPECT_EQ(Get("EXITINFO.BBS"), before);

  // Never created: RemoteAccess owns the file.
  LoadExitInfo();
  std::remove(Path("EXITINFO.BBS").c_str());
  EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
  EXPECT_EQ(access(Path("EXITINFO.BBS").c_str(), F_OK), -1);
}

TEST_F(ExitInfoTest, ReadOnlyAtExitIsRefused) {
  const std::string image = RandomImage(kExitInfoSize, 5);
  Put("EXITINFO.BBS", image);
  LoadExitInfo();
  chmod(Path("EXITINFO.BBS").c_str(), 0444);
  if (geteuid() != 0) {
    EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
    EXPECT_NE(host.echo.find("Please check this out and run again."), std::string::npos);
    return;
  }
  // Root writes read-only files: the write-back runs as an ordinary user.
  chmod(dir.c_str(), 0755);
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    const int code = ExitCodeOf([] { SaveExitInfo(); });
    const bool said = host.echo.find("Please check this out and run again.") != std::string::npos;
    _exit(code == 0 && said ? 0 : 91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90: could not drop privileges, 91: the write-back was not refused";
  EXPECT_EQ(Get("EXITINFO.BBS"), image);  // nothing written
}

}  // namespace
}  // namespace moxi
