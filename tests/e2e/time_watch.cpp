// The time limit, the inactivity limit and the carrier watch of a real
// ascendo, with faketime speeding the clock sixty times.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ascendo_call.h"

namespace moxi::test {
namespace {

const char* const kQuestion = "[N]ee";

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

class TimeWatchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    call.SetTable({{10, 20, 100}});
    call.SetCaller({10, 50});
  }

  // The door under faketime: a minute of the caller's time takes a second.
  // The library itself, not the faketime wrapper: the wrapper names a
  // semaphore after its pid and fails when one left by an earlier killed
  // wrapper of that pid is still there.
  ProcOptions FastClock() {
    ProcOptions opt = call.DoorOptions();
    EXPECT_TRUE(SpeedUpClock(opt, 60)) << "libfaketime is not installed";
    opt.timeoutSec = 90;
    return opt;
  }

  int Field(const std::string& name) { return std::stoi(call.bbs().Get("EXITINFO.BBS", name)); }
  std::string Log() { return call.bbs().Read("RA.LOG"); }

  DoorCall call;
};

TEST_F(TimeWatchE2E, WarningsAtThreeTwoOneThenBackToTheBbs) {
  call.bbs().Set("EXITINFO.BBS", {"TimeLeft=4", "MinutesUsedToday=10"});
  Proc p(FastClock());
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.caller();
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0);
  size_t at3 = r.caller.find("WARNING -- Time remaining: 3 minutes!\a");
  size_t at2 = r.caller.find("WARNING -- Time remaining: 2 minutes!\a");
  size_t at1 = r.caller.find("WARNING -- Time remaining: 1 minutes!\a");
  size_t at0 = r.caller.find("Sorry, daily time limit exceeded -- call back tomorrow.");
  ASSERT_NE(at3, std::string::npos) << r.caller;
  ASSERT_NE(at2, std::string::npos);
  ASSERT_NE(at1, std::string::npos);
  ASSERT_NE(at0, std::string::npos);
  EXPECT_LT(at3, at2);
  EXPECT_LT(at2, at1);
  EXPECT_LT(at1, at0);
  EXPECT_EQ(Field("TimeLeft"), 0);
  EXPECT_EQ(Field("MinutesUsedToday"), 14);
}

TEST_F(TimeWatchE2E, DroppedCarrierIsLoggedAndEndsWithZero) {
  Proc p(call.DoorOptions());
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.caller();
  auto start = std::chrono::steady_clock::now();
  p.CloseCaller();
  ProcResult r = p.Wait();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_LT(took, 20.0);  // generous: "at once" is measured in bench/
  EXPECT_TRUE(Contains(Log(), "Carrier lost.")) << Log();
  EXPECT_EQ(Field("SecurityLevel"), 10);  // EXITINFO.BBS written back
}

TEST_F(TimeWatchE2E, FourSilentMinutesDisconnect) {
  call.bbs().Set("EXITINFO.BBS", {"TimeLeft=100"});
  Proc p(FastClock());
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.caller();
  ASSERT_TRUE(p.WaitCaller("You are about to be disconnected for inactivity!\a", 60)) << p.caller();
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0);
  size_t warn = r.caller.find("You are about to be disconnected for inactivity!\a");
  size_t gone = r.caller.find("* User Inactivity Timeout, Disconnecting *\a");
  ASSERT_NE(gone, std::string::npos) << r.caller;
  EXPECT_LT(warn, gone);
  EXPECT_TRUE(Contains(Log(), "Keyboard inactivity timeout. User disconnected.")) << Log();
  EXPECT_FALSE(Contains(Log(), "Carrier lost."));  // the door hung up itself
  EXPECT_GE(Field("MinutesUsedToday"), 4);
}

}  // namespace
}  // namespace moxi::test
