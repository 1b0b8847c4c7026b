// Every end of a started door writes the session back, or says why it cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "support/bbsdir.h"
#include "support/ofdlock.h"
#include "support/proc.h"

namespace moxi::test {
namespace {

constexpr size_t kImage = 2363;

struct RemoteDoor {
  RemoteDoor() : bbs(DemoOptions{.remote = true}) {
    program = bbs.InstallProgram("ascendo");
    bbs.Set("EXITINFO.BBS", {"TimeOfCreation=xx:xx"});
  }
  ProcOptions Options() const {
    ProcOptions o;
    o.path = program;
    o.cwd = bbs.path();
    o.socketCaller = true;
    o.timeoutSec = 60;
    return o;
  }
  bool Stamped() const {
    std::string ei = bbs.Read("EXITINFO.BBS");
    return ei.size() == kImage && ei.substr(1308, 5) != "xx:xx";
  }
  BbsDir bbs;
  std::string program;
};

// The dialog's question reaches the caller once StartDoor is done.
constexpr const char* kQuestion = "doorgaan";

TEST(SessionExit, SigtermAfterStartStillWritesTheSession) {
  for (int sig : {SIGTERM, SIGHUP}) {
    RemoteDoor d;
    Proc p(d.Options());
    ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.caller() << p.err();
    p.Signal(sig);
    ProcResult r = p.Wait();
    EXPECT_EQ(r.signal, 0) << sig;
    EXPECT_EQ(r.exitCode, 0) << sig;
    EXPECT_TRUE(d.Stamped()) << sig;
  }
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A supervisor that ends the door gives it little time: after a stop signal
// or a fault the session is back within a second, whatever the caller does
// with the output still owed to it.
TEST(SessionExit, StopOrFaultWritesTheSessionWithinASecond) {
  enum class Caller { Reading, NotReading, Gone };
  struct End {
    int sig;
    int code;
  };
  for (End end : {End{SIGTERM, 0}, End{SIGSEGV, 216}}) {
    for (Caller caller : {Caller::Reading, Caller::NotReading, Caller::Gone}) {
      SCOPED_TRACE(testing::Message() << "signal " << end.sig << ", caller " << static_cast<int>(caller));
      RemoteDoor d;
      Proc p(d.Options());
      if (caller == Caller::Reading) {
        ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.err();
      } else {
        p.StopReadingCaller();
        // The whole screen waits unread in the line when the door asks.
        ASSERT_TRUE(p.PeekCaller(kQuestion, 30)) << p.err();
      }
      const double start = Now();
      p.Signal(end.sig);
      if (caller == Caller::Gone) p.CloseCaller();
      while (p.Running() && Now() - start < 30) p.Pump(0.02);
      const double took = Now() - start;
      ProcResult r = p.Wait();
      // Well within a second on a quiet machine; the bound here is loose so a
      // busy one passes, yet far below the ten seconds an ignored grace waits.
      EXPECT_LT(took, 3.0);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exitCode, end.code) << r.err;
      EXPECT_TRUE(d.Stamped());
      std::string log = d.bbs.Read("RA.LOG");
      EXPECT_EQ(log.find("Runtime error 216 at ") != std::string::npos, end.code == 216) << log;
    }
  }
}

// The process runs the door's own code and the stop signal is the door's to
// take: held back by its start, or caught.
bool DoorHasSignal(pid_t pid, int sig) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream comm(proc + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "ascendo") return false;  // not yet past exec
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0 && line.rfind("SigCgt:", 0) != 0) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
  }
  return false;
}

// A stop signal in the first moments ends the door as any other does, with
// exit code 0 and EXITINFO.BBS whole: as it was, or as the start left it.
TEST(SessionExit, StopSignalDuringTheStartEndsWithCodeZero) {
  enum class When {
    Pending,    // before the door's first instruction, held back by the spawner (sent before its exec)
    Begun,      // as soon as the door's code has the signal
    FirstByte,  // once the caller has a byte
  };
  constexpr int kRuns = 25;
  for (When when : {When::Pending, When::Begun, When::FirstByte}) {
    RemoteDoor d;
    const std::string before = d.bbs.Read("EXITINFO.BBS");
    for (int sig : {SIGTERM, SIGHUP}) {
      for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "when " << static_cast<int>(when) << ", signal " << sig << ", run " << run);
        d.bbs.Write("EXITINFO.BBS", before);
        ProcOptions o = d.Options();
        o.timeoutSec = 10;
        if (when == When::Pending) o.pendingSignals = {sig};
        Proc p(o);
        if (when == When::Begun) {
          while (!DoorHasSignal(p.pid(), sig) && p.Pump(0)) {
          }
        } else if (when == When::FirstByte) {
          while (p.caller().empty() && p.Pump(1)) {
          }
        }
        if (when != When::Pending) p.Signal(sig);
        ProcResult r = p.Wait();
        ASSERT_EQ(r.signal, 0);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string after = d.bbs.Read("EXITINFO.BBS");
        ASSERT_EQ(after.size(), kImage);
        // Asked to stop before it read anything, the door writes nothing.
        if (when == When::Pending) {
          ASSERT_EQ(after, before);
        }
        after.replace(1308, 5, before.substr(1308, 5));
        ASSERT_EQ(after, before);
      }
    }
  }
}

TEST(SessionExit, CallerHangingUpStillWritesTheSession) {
  RemoteDoor d;
  Proc p(d.Options());
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.err();
  p.CloseCaller();
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(d.Stamped());
  std::string log = d.bbs.Read("RA.LOG");
  size_t first = log.find("Carrier lost.");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Carrier lost.", first + 1), std::string::npos) << log;  // once, not again at exit
}

TEST(SessionExit, LockedAtExitShowsThreeLinesAndBells) {
  RemoteDoor d;
  std::string before;
  ProcOptions o = d.Options();
  o.ptyConsole = true;  // the local screen shows the message
  Proc p(o);
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.err();
  before = d.bbs.Read("EXITINFO.BBS");
  OfdLock reader(d.bbs.File("EXITINFO.BBS"), false);  // another program is reading it
  ASSERT_TRUE(reader.held());
  p.SendCaller("N");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(d.bbs.Read("EXITINFO.BBS"), before);
  std::string shown = r.pty + r.caller;
  EXPECT_NE(shown.find("Error while opening: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXITINFO.BBS (Write)"), std::string::npos);
  EXPECT_NE(shown.find("Please check this out and run again."), std::string::npos) << shown;
}

// A write-back that fails leaves a trace a headless door's sysop can find:
// the log line, the same on standard error, and the file as RemoteAccess left it.
TEST(SessionExit, FailedWriteBackIsLoggedAndOnStandardError) {
  struct Case {
    const char* what;
    int code;
    const char* said;
  } cases[] = {
      {"full disk", 101, "Runtime error 101 at "},  // a file size limit stands in for it
      {"locked", 0, "EXITINFO.BBS (Write)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteDoor d;
    ProcOptions o = d.Options();
    if (c.code == 101) {
      // Shorter than the image: writing it back needs room the limit refuses.
      // The limit (3 x 512 bytes) lies past TimeOfCreation, which a torn
      // write would change.
      d.bbs.Write("EXITINFO.BBS", d.bbs.Read("EXITINFO.BBS").substr(0, 2000));
      o.args = {"-c", "ulimit -f 3 && exec \"$0\"", d.program};
      o.path = "/bin/sh";
    }
    const std::string before = d.bbs.Read("EXITINFO.BBS");
    Proc p(o);
    ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.err();
    std::unique_ptr<OfdLock> other;
    if (c.code == 0) {
      other = std::make_unique<OfdLock>(d.bbs.File("EXITINFO.BBS"), false);
      ASSERT_TRUE(other->held());
    }
    p.SendCaller("N");
    ProcResult r = p.Wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(d.bbs.Read("EXITINFO.BBS"), before);
    const std::string log = d.bbs.Read("RA.LOG");
    const size_t at = log.find(c.said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(SessionExit, NormalRemoteEnd) {
  RemoteDoor d;
  Proc p(d.Options());
  ASSERT_TRUE(p.WaitCaller(kQuestion, 30)) << p.err();
  p.SendCaller("N");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_TRUE(d.Stamped());
  EXPECT_EQ(d.bbs.Read("RA.LOG"), "");  // the door's own end logs nothing
}

}  // namespace
}  // namespace moxi::test
