#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/posix_host.h"
#include "support/fake_host.h"

namespace moxi {
namespace {

TEST(Env, CaseInsensitiveExactFirst) {
  setenv("MoxiEnvOne", "a", 1);
  EXPECT_EQ(GetEnv("MOXIENVONE"), "a");
  EXPECT_EQ(GetEnv("moxienvone"), "a");
  EXPECT_TRUE(EnvSet("MOXIENVONE"));
  setenv("MOXIENVTWO", "upper", 1);
  setenv("moxienvtwo", "lower", 1);
  EXPECT_EQ(GetEnv("moxienvtwo"), "lower");
  EXPECT_EQ(GetEnv("MOXIENVTWO"), "upper");
  std::string any = GetEnv("MoxiEnvTwo");
  EXPECT_TRUE(any == "upper" || any == "lower");
  // A prefix of a name is not the name.
  EXPECT_EQ(GetEnv("MOXIENV"), "");
  EXPECT_FALSE(EnvSet("MOXIENV"));
  EXPECT_EQ(GetEnv(""), "");
  unsetenv("MoxiEnvOne");
  unsetenv("MOXIENVTWO");
  unsetenv("moxienvtwo");
}

TEST(Env, ComspecFallsBackToShellThenBinSh) {
  std::string shell = GetEnv("SHELL");
  unsetenv("COMSPEC");
  setenv("comspec", "/bin/dash", 1);
  EXPECT_EQ(GetComspec(), "/bin/dash");
  unsetenv("comspec");
  setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(GetComspec(), "/bin/bash");
  unsetenv("SHELL");
  EXPECT_EQ(GetComspec(), "/bin/sh");
  if (!shell.empty()) setenv("SHELL", shell.c_str(), 1);
}

std::vector<std::string> g_trace;
void RoutineA() { g_trace.push_back("A"); }
void RoutineB() { g_trace.push_back("B"); }
void RoutineExitsAgain() {
  g_trace.push_back("X");
  DoorExit(7);
}

class ExitTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    g_trace.clear();
  }
  void TearDown() override {
    // Later tests must see ordinary signal behaviour again.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      signal(sig, SIG_DFL);
    FakeHostTest::TearDown();
  }
  int ExitWith(int code) {
    try {
      DoorExit(code);
    } catch (const FakeExit& e) {
      return e.code;
    }
    return -1;
  }
};

TEST_F(ExitTest, RoutinesRunLastAddedFirstAndOnce) {
  AddExitRoutine(RoutineA);
  AddExitRoutine(RoutineB);
  EXPECT_EQ(ExitWith(4), 4);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(ExitCode, 4);
  EXPECT_TRUE(ExitInProgress());
  EXPECT_EQ(host.exitCode, 4);
  // A later exit runs nothing again.
  EXPECT_EQ(ExitWith(0), 0);
  EXPECT_EQ(g_trace.size(), 2u);
}

TEST_F(ExitTest, ExitInsideARoutineFinishesTheRestWithItsCode) {
  AddExitRoutine(RoutineA);
  AddExitRoutine(RoutineExitsAgain);
  AddExitRoutine(RoutineB);
  EXPECT_EQ(ExitWith(4), 7);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B", "X", "A"}));
}

TEST_F(ExitTest, RunErrorRecordsTheCaller) {
  AddExitRoutine(RoutineA);
  try {
    RunError(kFaultDiskWrite);
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 101);
  }
  EXPECT_TRUE(ErrorAddrSet);
  EXPECT_NE(ErrorAddr, 0u);
  EXPECT_EQ(g_trace, std::vector<std::string>{"A"});
  std::string text = ErrorAddrText();
  ASSERT_EQ(text.size(), 9u);
  EXPECT_EQ(text[4], ':');
  ErrorAddr = 0x0123ABCD;
  EXPECT_EQ(ErrorAddrText(), "0123:ABCD");
}

// The wake pipe is made at the first wait: a stop signal wakes it whether
// the pipe was there before the signal or is made after it.
TEST_F(ExitTest, SigtermWakesWaitsAndEndsWithZero) {
  for (bool pipeFirst : {true, false}) {
    ResetExitState();
    g_trace.clear();
    InstallFaultHandlers();
    AddExitRoutine(RoutineA);
    if (pipeFirst) {
      ASSERT_GE(SignalWakeFd(), 0);
    }
    ServiceSignals();  // nothing pending: returns
    raise(SIGTERM);
    EXPECT_TRUE(StopRequested());
    pollfd p{SignalWakeFd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << pipeFirst;
    try {
      ServiceSignals();
      ADD_FAILURE() << "ServiceSignals returned";
    } catch (const FakeExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(g_trace, std::vector<std::string>{"A"});
    EXPECT_EQ(poll(&p, 1, 0), 0);  // drained: later waits do not spin
  }
}

int g_windowChanges = 0;
void CountWindowChange() { ++g_windowChanges; }

// A SIGWINCH wakes the waits once and reaches the follower outside the
// handler, once for any number of signals; with none set it is no one's.
TEST_F(ExitTest, WindowChangeWakesOnceAndReachesTheFollower) {
  g_windowChanges = 0;
  EXPECT_EQ(WindowChangeFd(), -1);
  FollowWindowSize(CountWindowChange);
  ASSERT_GE(WindowChangeFd(), 0);
  pollfd p{WindowChangeFd(), POLLIN, 0};
  ServiceWindowChange();  // nothing came: the follower is not called
  EXPECT_EQ(g_windowChanges, 0);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  raise(SIGWINCH);
  raise(SIGWINCH);
  EXPECT_EQ(g_windowChanges, 0);  // not from the handler
  EXPECT_EQ(poll(&p, 1, 0), 1);
  ServiceWindowChange();
  EXPECT_EQ(g_windowChanges, 1);
  EXPECT_EQ(poll(&p, 1, 0), 0);  // drained: later waits do not spin
  ServiceWindowChange();
  EXPECT_EQ(g_windowChanges, 1);
  ResetExitState();
  EXPECT_EQ(WindowChangeFd(), -1);
  struct sigaction now{};
  sigaction(SIGWINCH, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(ExitTest, SignalWhileExitingDoesNotCutTheExitShort) {
  InstallFaultHandlers();
  static bool serviced = false;
  serviced = false;
  AddExitRoutine([] {
    raise(SIGHUP);
    ServiceSignals();  // inside the exit chain: ignored
    serviced = true;
  });
  try {
    DoorExit(4);
  } catch (const FakeExit& e) {
    EXPECT_EQ(e.code, 4);
  }
  EXPECT_TRUE(serviced);
}

// Crash signals in a child process: the exit routines run, the code is the fault number.
void Crash(int kind) {
  SetHost(&PosixHost());
  InstallFaultHandlers();
  AddExitRoutine([] { fprintf(stderr, "routine ran\n"); });
  if (kind == 1) {
    volatile int* p = nullptr;
    *p = 1;
  } else if (kind == 2) {
    volatile int zero = 0;
    volatile int x = 10 / zero;
    (void)x;
  } else if (kind == 3) {
    AddExitRoutine([] {
      volatile int* p = nullptr;
      *p = 1;  // faults again while the first fault is handled
    });
    volatile int zero = 0;
    volatile int x = 10 / zero;
    (void)x;
  } else {
    abort();
  }
}

TEST(FaultDeathTest, CrashesBecomeRunTimeFaults) {
#ifdef MOXI_SANITIZED
  GTEST_SKIP() << "the sanitizers report these faults themselves, before any signal";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Crash(1), ::testing::ExitedWithCode(216), "routine ran");
  EXPECT_EXIT(Crash(2), ::testing::ExitedWithCode(200), "routine ran");
  EXPECT_EXIT(Crash(4), ::testing::ExitedWithCode(216), "routine ran");
  // A fault inside the handling ends at once with the first fault's number.
  EXPECT_EXIT(Crash(3), ::testing::ExitedWithCode(200), "");
}

}  // namespace
}  // namespace moxi
