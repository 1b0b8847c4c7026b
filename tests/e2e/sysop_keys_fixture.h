// A started door for the sysop-key tests: a demo BBS, the caller on a
// socket, the console on a pty read back through a terminal emulator.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/ascendo_call.h"

namespace moxi::test {

#ifdef MOXI_HAVE_VTERM

inline std::string Harness() { return std::string(MOXI_BIN_DIR) + "/bench/bench_keys_harness"; }

inline bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

using Clock = std::chrono::steady_clock;

// A started harness door: security 100, 45 minutes left, 10 used today,
// paging off; LIMITS.RA of the demo (level 40 and up: 180 minutes, 5000 KB).
class SysopKeysE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Harness().c_str(), X_OK) != 0) GTEST_SKIP() << "bench_keys_harness not built";
  }

  void MakeBbs(bool remote) {
    DemoOptions o;
    o.remote = remote;
    bbs = std::make_unique<BbsDir>(o);
    bbs->Set("EXITINFO.BBS", {"StatusPage=1", "SecurityLevel=100", "TimeLeft=45", "MinutesUsedToday=10"});
    bbs->Write("PAGESTAT.RA", "2\r\n");
  }

  ProcOptions Options(bool remote) {
    ProcOptions o;
    o.path = Harness();
    o.cwd = bbs->path();
    o.env["RA"] = bbs->path();
    o.env["TERM"] = "xterm";
    o.socketCaller = remote;
    o.ptyConsole = true;
    o.timeoutSec = 60;
    return o;
  }

  // Starts the door and waits until its status line is drawn.
  void Start(bool remote = true) {
    if (!bbs) MakeBbs(remote);
    StartWith(Options(remote));
  }
  void StartWith(const ProcOptions& o) {
    proc = std::make_unique<Proc>(o);
    screen = std::make_unique<ScreenWatch>(*proc, false);
    ASSERT_TRUE(screen->Wait("Security: 100", 24, 20)) << screen->term().DumpCp437();
    if (o.socketCaller) {
      ASSERT_TRUE(proc->WaitCaller("harness ready\r\n", 20)) << proc->caller();
    }
  }

  // Pumps until the status row shows `text` (the row may come in pieces).
  bool Row(int row, const std::string& text, double seconds = 20) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      screen->Update();
      if (Contains(screen->term().RowCp437(row), text)) return true;
      if (!proc->Pump(0.05)) {
        screen->Update();
        return Contains(screen->term().RowCp437(row), text);
      }
    }
    return false;
  }

  // Pumps until the row reads exactly `text` padded to 80 columns.
  bool RowIs(int row, const std::string& text, double seconds = 20) {
    const std::string want = text + std::string(80 - text.size(), ' ');
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      screen->Update();
      if (screen->term().RowCp437(row) == want) return true;
      if (!proc->Pump(0.05)) break;
    }
    screen->Update();
    return screen->term().RowCp437(row) == want;
  }

  std::string Field(const std::string& name) { return bbs->Get("EXITINFO.BBS", name); }
  std::string Log() { return bbs->Read("RA.LOG"); }

  ProcResult Quit() {
    proc->SendCaller("quit\r");
    return proc->Wait();
  }

  std::unique_ptr<BbsDir> bbs;
  std::unique_ptr<Proc> proc;
  std::unique_ptr<ScreenWatch> screen;
};

#endif

}  // namespace moxi::test
