#include "moxi/platform/exit.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "moxi/services/timewatch.h"
#include "moxi/data/remoteaccess.h"
#include "session_fixture.h"

namespace moxi {
namespace {

class ExitHandlerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    host.now = DateTime{2023, 12, 21, 4, 14, 5, 9, 0};
    TheSettings.LogFileName = dir + "/RA.LOG";
    TheSettings.LogStyle = 1;
    DoorStarted = true;
    TheSession.LocalMode = true;
  }
};

TEST_F(ExitHandlerTest, RunTimeFaultIsLoggedWithItsLocation) {
  ExitCode = 200;
  ErrorAddrSet = true;
  ErrorAddr = 0x01234567;
  seam::DoorExitHandler();
  EXPECT_EQ(Get("RA.LOG"), "> 14:05:09  Runtime error 200 at 0123:4567 within door, back to the BBS.\r\n");
}

TEST_F(ExitHandlerTest, OwnEndWritesNoLogLineButTheSession) {
  BbsFound = true;
  RaFiles().ExitInfoPath = Path("EXITINFO.BBS");
  Put("EXITINFO.BBS", std::string(kExitInfoSize, '\0'));
  LoadExitInfo();
  TheSession.StatusPage = 3;
  TheSession.SecurityLevel = 20;
  ExitCode = 4;
  ErrorAddrSet = false;
  seam::DoorExitHandler();
  EXPECT_EQ(Get("RA.LOG"), "");
  std::string after = Get("EXITINFO.BBS");
  ASSERT_EQ(after.size(), kExitInfoSize);
  EXPECT_EQ(static_cast<uint8_t>(after[691]), 20);
  EXPECT_EQ(static_cast<uint8_t>(after[2263]), 3);  // the page shown, not the "off" page
}

TEST_F(ExitHandlerTest, AWatchEndDuringTheLastFlushStillWritesTheSessionBack) {
  BbsFound = true;
  RaFiles().ExitInfoPath = Path("EXITINFO.BBS");
  Put("EXITINFO.BBS", std::string(kExitInfoSize, '\0'));
  LoadExitInfo();
  TheSession.SecurityLevel = 20;
  TheSession.LocalMode = false;
  SetPort(0);
  OpenPort();
  InstallDoorDevice();
  AddExitRoutine(&seam::DoorExitHandler);
  // The caller's last minute runs out just as the door ends: the poll of the
  // exit handler's flush must not end the door a second time.
  TheSession.TimeLeft = 1;
  MinuteTicks = kTicksPerMinute;
  try {
    DoorExit(4);
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 4);
  }
  std::string after = Get("EXITINFO.BBS");
  ASSERT_EQ(after.size(), kExitInfoSize);
  EXPECT_EQ(static_cast<uint8_t>(after[691]), 20);
  EXPECT_EQ(static_cast<uint8_t>(after[1293]), 1);  // the minute was never counted
  ResetExitState();
  ResetCommState();
  ResetOutputState();
}

TEST_F(ExitHandlerTest, WithoutAStartedDoorNothingIsTouched) {
  DoorStarted = false;
  BbsFound = true;
  RaFiles().ExitInfoLoaded = true;
  RaFiles().ExitInfoPath = Path("EXITINFO.BBS");
  ExitCode = 200;
  ErrorAddrSet = true;
  seam::DoorExitHandler();
  EXPECT_EQ(access(Path("EXITINFO.BBS").c_str(), F_OK), -1);
  EXPECT_EQ(access(Path("RA.LOG").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace moxi
