#include <sys/wait.h>
#include "moxi/data/remoteaccess.h"
#include <sys/stat.h>
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
#include <random>
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
#include "unit/session/session_fixture.h"
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
namespace moxi {
#include "moxi/data/remoteaccess.h"
namespace {
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
class ExitInfoTest : public SessionTest {
#include "moxi/data/remoteaccess.h"
 protected:
#include "moxi/data/remoteaccess.h"
  void SetUp() override {
#include "moxi/data/remoteaccess.h"
    SessionTest::SetUp();
#include "moxi/data/remoteaccess.h"
    BbsFound = true;
#include "moxi/data/remoteaccess.h"
    RaFiles().ExitInfoPath = Path("EXITINFO.BBS");
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  // Bytes a full image may hold, with TimeLeft kept nonzero.
#include "moxi/data/remoteaccess.h"
  static std::string RandomImage(size_t n, unsigned seed) {
#include "moxi/data/remoteaccess.h"
    std::mt19937 rng(seed);
#include "moxi/data/remoteaccess.h"
    std::string s(n, '\0');
#include "moxi/data/remoteaccess.h"
    for (auto& c : s) c = static_cast<char>(rng());
#include "moxi/data/remoteaccess.h"
    if (n > 1293) s[1293] = 30;
#include "moxi/data/remoteaccess.h"
    return s;
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
};
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, OnlySecurityLevelAndTimeOfCreationChange) {
#include "moxi/data/remoteaccess.h"
  std::string before = RandomImage(kExitInfoSize + 100, 7);  // longer than the image
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", before);
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  ASSERT_TRUE(RaFiles().ExitInfoLoaded);
#include "moxi/data/remoteaccess.h"
  TheSession.SecurityLevel = static_cast<uint16_t>(TheSession.SecurityLevel + 1);
#include "moxi/data/remoteaccess.h"
  SaveExitInfo();
#include "moxi/data/remoteaccess.h"
  std::string after = Get("EXITINFO.BBS");
#include "moxi/data/remoteaccess.h"
  ASSERT_EQ(after.size(), before.size());
#include "moxi/data/remoteaccess.h"
  for (size_t i = 0; i < after.size(); ++i) {
#include "moxi/data/remoteaccess.h"
    bool mayDiffer = (i >= 691 && i <= 692) || (i >= 1307 && i <= 1312);
#include "moxi/data/remoteaccess.h"
    if (!mayDiffer) {
#include "moxi/data/remoteaccess.h"
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
#include "moxi/data/remoteaccess.h"
    }
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(after.substr(1307, 6), "\x05" "12:34");
#include "moxi/data/remoteaccess.h"
  EXPECT_TRUE(RaFiles().ExitInfoSaved);
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, ShortFileLoadsAndIsWrittenBackWhole) {
#include "moxi/data/remoteaccess.h"
  std::string before = RandomImage(1000, 3);
#include "moxi/data/remoteaccess.h"
  before[675] = 8;  // Attributes: ANSI
#include "moxi/data/remoteaccess.h"
  before[676] = 2;  // Attributes2: AVATAR
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", before);
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  EXPECT_TRUE(TheSession.AnsiMode);
#include "moxi/data/remoteaccess.h"
  EXPECT_TRUE(TheSession.AvatarMode);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(TheSession.TimeLeft, 1);  // past the end: 0, which becomes 1
#include "moxi/data/remoteaccess.h"
  SaveExitInfo();
#include "moxi/data/remoteaccess.h"
  std::string after = Get("EXITINFO.BBS");
#include "moxi/data/remoteaccess.h"
  ASSERT_EQ(after.size(), kExitInfoSize);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(after.substr(0, 1000), before);
#include "moxi/data/remoteaccess.h"
  for (size_t i = 1000; i < kExitInfoSize; ++i) {
#include "moxi/data/remoteaccess.h"
    if (i >= 1307 && i <= 1312) continue;
#include "moxi/data/remoteaccess.h"
    uint8_t want = i == 1293 ? 1 : 0;
#include "moxi/data/remoteaccess.h"
    EXPECT_EQ(static_cast<uint8_t>(after[i]), want) << "byte " << i;
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, EmptyFileGivesZeroImageWithOneMinute) {
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", "");
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  EXPECT_TRUE(RaFiles().ExitInfoLoaded);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(TheSession.TimeLeft, 1);
#include "moxi/data/remoteaccess.h"
  EXPECT_FALSE(TheSession.AnsiMode);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(TheSession.UserName, "");
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, NotLoadedWithoutBbsAndNeverWrittenUnlessLoaded) {
#include "moxi/data/remoteaccess.h"
  BbsFound = false;
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", RandomImage(kExitInfoSize, 1));
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  EXPECT_FALSE(RaFiles().ExitInfoLoaded);
#include "moxi/data/remoteaccess.h"
  std::remove(Path("EXITINFO.BBS").c_str());
#include "moxi/data/remoteaccess.h"
  SaveExitInfo();
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(access(Path("EXITINFO.BBS").c_str(), F_OK), -1);
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, MissingOrLockedAtStartEndsWithTheReadMessage) {
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(ExitCodeOf([] { LoadExitInfo(); }), 0);
#include "moxi/data/remoteaccess.h"
  EXPECT_NE(host.echo.find("\xFE Error opening EXITINFO.BBS! (READ)"), std::string::npos) << host.echo;
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
  host.echo.clear();
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", RandomImage(kExitInfoSize, 2));
#include "moxi/data/remoteaccess.h"
  HeldLock other(Path("EXITINFO.BBS"), true);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(ExitCodeOf([] { LoadExitInfo(); }), 0);
#include "moxi/data/remoteaccess.h"
  EXPECT_NE(host.echo.find("\xFE Error opening EXITINFO.BBS! (READ)"), std::string::npos);
#include "moxi/data/remoteaccess.h"
  EXPECT_FALSE(RaFiles().ExitInfoLoaded);
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
// A reader beside the door (deny write) neither stops the load nor makes the
#include "moxi/data/remoteaccess.h"
// file look unwritable; the load leaves nothing of its own open or locked.
#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, LoadBesideAReaderFindsTheFileWritableAndLetsItGo) {
#include "moxi/data/remoteaccess.h"
  std::string image = RandomImage(kExitInfoSize, 3);
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", image);
#include "moxi/data/remoteaccess.h"
  {
#include "moxi/data/remoteaccess.h"
    HeldLock reader(Path("EXITINFO.BBS"), false);
#include "moxi/data/remoteaccess.h"
    ASSERT_TRUE(reader.held());
#include "moxi/data/remoteaccess.h"
    LoadExitInfo();
#include "moxi/data/remoteaccess.h"
    EXPECT_TRUE(RaFiles().ExitInfoLoaded);
#include "moxi/data/remoteaccess.h"
    EXPECT_TRUE(RaFiles().ExitInfoWritable);
#include "moxi/data/remoteaccess.h"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(RaFiles().ExitInfo) + 100, 200), image.substr(100, 200));
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  HeldLock writer(Path("EXITINFO.BBS"), true);
#include "moxi/data/remoteaccess.h"
  EXPECT_TRUE(writer.held());
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, LockedOrGoneAtExitShowsThreeLinesAndBells) {
#include "moxi/data/remoteaccess.h"
  std::string before = RandomImage(kExitInfoSize, 4);
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", before);
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  TheSession.SecurityLevel = 99;
#include "moxi/data/remoteaccess.h"
  const std::string want = "Error while opening: " + RaFiles().ExitInfoPath + " (Write)\r\nPlease check this out and run again.\r\n\a\a\a";
#include "moxi/data/remoteaccess.h"
  {
#include "moxi/data/remoteaccess.h"
    HeldLock other(Path("EXITINFO.BBS"), false);
#include "moxi/data/remoteaccess.h"
    EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  EXPECT_NE(host.echo.find(want), std::string::npos) << host.echo;
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(Get("EXITINFO.BBS"), before);
#include "moxi/data/remoteaccess.h"
  // Said once: the end that follows does not try again, lock or no lock.
#include "moxi/data/remoteaccess.h"
  SaveExitInfo();
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(Get("EXITINFO.BBS"), before);
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
  // Never created: RemoteAccess owns the file.
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  std::remove(Path("EXITINFO.BBS").c_str());
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(access(Path("EXITINFO.BBS").c_str(), F_OK), -1);
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
TEST_F(ExitInfoTest, ReadOnlyAtExitIsRefused) {
#include "moxi/data/remoteaccess.h"
  const std::string image = RandomImage(kExitInfoSize, 5);
#include "moxi/data/remoteaccess.h"
  Put("EXITINFO.BBS", image);
#include "moxi/data/remoteaccess.h"
  LoadExitInfo();
#include "moxi/data/remoteaccess.h"
  chmod(Path("EXITINFO.BBS").c_str(), 0444);
#include "moxi/data/remoteaccess.h"
  if (geteuid() != 0) {
#include "moxi/data/remoteaccess.h"
    EXPECT_EQ(ExitCodeOf([] { SaveExitInfo(); }), 0);
#include "moxi/data/remoteaccess.h"
    EXPECT_NE(host.echo.find("Please check this out and run again."), std::string::npos);
#include "moxi/data/remoteaccess.h"
    return;
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  // Root writes read-only files: the write-back runs as an ordinary user.
#include "moxi/data/remoteaccess.h"
  chmod(dir.c_str(), 0755);
#include "moxi/data/remoteaccess.h"
  pid_t kid = fork();
#include "moxi/data/remoteaccess.h"
  ASSERT_GE(kid, 0);
#include "moxi/data/remoteaccess.h"
  if (kid == 0) {
#include "moxi/data/remoteaccess.h"
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
#include "moxi/data/remoteaccess.h"
    const int code = ExitCodeOf([] { SaveExitInfo(); });
#include "moxi/data/remoteaccess.h"
    const bool said = host.echo.find("Please check this out and run again.") != std::string::npos;
#include "moxi/data/remoteaccess.h"
    _exit(code == 0 && said ? 0 : 91);
#include "moxi/data/remoteaccess.h"
  }
#include "moxi/data/remoteaccess.h"
  int status = 0;
#include "moxi/data/remoteaccess.h"
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
#include "moxi/data/remoteaccess.h"
  ASSERT_TRUE(WIFEXITED(status));
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90: could not drop privileges, 91: the write-back was not refused";
#include "moxi/data/remoteaccess.h"
  EXPECT_EQ(Get("EXITINFO.BBS"), image);  // nothing written
#include "moxi/data/remoteaccess.h"
}
#include "moxi/data/remoteaccess.h"

#include "moxi/data/remoteaccess.h"
}  // namespace
#include "moxi/data/remoteaccess.h"
}  // namespace moxi
#include "moxi/data/remoteaccess.h"
