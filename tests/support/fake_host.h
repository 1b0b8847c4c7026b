// In-memory host for unit tests: scripted local keys, a tick clock the test
// moves, a fixed date, a comm port whose bits and bytes the test sets and reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "moxi/platform/host.h"

namespace moxi {

// Thrown by FakeHost::Terminate: the process would end here with `code`.
struct FakeExit {
  int code;
};

// Thrown when the code under test waits for far longer than any test scripts.
struct FakeStall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FakeComm : public CommDevice {
 public:
  // Status bits the test controls; kDataReady is added while input waits.
  uint16_t statusBits = kCarrier | kOutputEmpty;
  bool dtr = true;
  bool breakOn = false;
  // Lowering DTR hangs up, as a modem does: the carrier goes.
  bool dtrDropsCarrier = true;

  std::deque<uint8_t> input;  // bytes from the caller, next first
  std::string queued;         // written, not yet flushed
  std::string output;         // flushed to the caller
  int flushCount = 0, purgeCount = 0, dtrCount = 0, breakCount = 0;
  int statusCount = 0;

  void SetCarrier(bool on);
  bool Carrier() const { return statusBits & kCarrier; }
  void Push(const std::string& bytes);
  void Push(uint8_t b) { input.push_back(b); }
  // Everything written so far, flushed or not.
  std::string Written() const { return output + queued; }
  // Takes and clears Written().
  std::string TakeWritten();

  uint16_t Status() override;
  int Read() override;
  void Write(uint8_t b) override { queued += static_cast<char>(b); }
  void Flush() override;
  void Purge() override;
  void SetDtr(bool raise) override;
  void SetBreak(bool on) override;
  // Like a real line: no descriptor to wait on while input is buffered. The
  // number is never polled; it only says the host would wait on the line.
  int WaitFd() const override { return input.empty() ? kFakeFd : -1; }
  // A socket (true) or a serial line reporting DCD (false).
  bool lossWakes = true;
  bool CarrierLossWakes() const override { return lossWakes; }
  static constexpr int kFakeFd = 1000;
};

class FakeHost : public Host {
 public:
  static constexpr uint32_t kStartTicks = 0x00100000;

  uint32_t ticks = kStartTicks;
  DateTime now{2024, 1, 15, 1, 12, 34, 56, 0};  // Monday 15 January 2024
  std::deque<uint8_t> keys;  // local keyboard: bytes, extended keys as 0 + scan
  bool headless = false;
  bool commFails = false;  // OpenComm answers nullptr
  bool cursorVisible = true;

  FakeComm comm;
  bool commOpen = false;
  LineDescription commLine;  // what the last OpenComm was asked to open
  int openCount = 0, closeCount = 0;

  int releaseCount = 0, presentCount = 0, forcedPresentCount = 0, bellCount = 0;
  unsigned delayedMs = 0;
  int delayCount = 0;
  std::string echo;  // everything ConsoleEcho received
  bool terminated = false;
  int exitCode = -1;

  // Called on every ReleaseSlice and on a ReadKey with no key: lets a test
  // inject keys or line events at a given time.
  std::function<void(FakeHost&)> onIdle;
  // A wait longer than this many slices throws FakeStall.
  int releaseLimit = 2'000'000;

  void AdvanceTicks(uint32_t n) { ticks += n; }
  void SetTicks(uint32_t t) { ticks = t; }
  void PushKeys(const std::string& bytes);
  void PushKey(uint8_t b) { keys.push_back(b); }
  void PushExtKey(uint8_t scan);

  uint32_t Ticks() override { return ticks; }
  DateTime Now() override { return now; }
  bool KeyPressed() override { return !keys.empty(); }
  uint8_t ReadKey() override;
  // Advances the clock by one tick, so every wait comes to an end.
  void ReleaseSlice() override;
  // ReleaseSlice steps until `ticks` have passed or a step brought a key,
  // line input, a carrier loss or a stop signal; each call is recorded.
  void ReleaseSliceFor(uint32_t ticks) override;
  // Every ReleaseSliceFor is one slice, as on a host without long waits.
  bool tickByTick = false;
  std::vector<uint32_t> releaseForAsked;  // the `ticks` of each call
  std::vector<uint32_t> releaseForTaken;  // the ticks each call waited
  // Moves the clock by the ticks the delay would take (55 ms a tick).
  void Delay(unsigned ms) override;
  // Called on every Delay (and so every DelayUs): lets a test bring events
  // while the kit sleeps between looks at the line.
  std::function<void(FakeHost&)> onDelay;
  void Present(bool force) override;
  void Bell() override { ++bellCount; }
  void SetCursorVisible(bool visible) override { cursorVisible = visible; }
  bool Headless() override { return headless; }
  void ConsoleEcho(const std::string& text) override { echo += text; }
  CommDevice* OpenComm(const LineDescription& line) override;
  void CloseComm(CommDevice* dev) override;
  [[noreturn]] void Terminate(int code) override;

  // Programs started with RunProgram, in order, with the directory each ran in.
  struct Run {
    std::string program;
    std::vector<std::string> args;
    std::string dir;
    bool commOpen;  // the caller's line was open while it ran
  };
  std::vector<Run> runs;
  // Plays the child: its answer is RunProgram's (-1: could not be started).
  // Unset, every program runs and ends with status 0.
  std::function<int(FakeHost&, const Run&)> onRun;
  int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) override;
};

// Puts the kit's process-wide state back to its start: screen, exit chain, and
// every function added with AddKitReset.
void ResetKitState();
void AddKitReset(void (*reset)());

// Text of screen row `row` (0-based), columns col .. col+len-1.
std::string ScreenText(int row, int col = 0, int len = 80);
uint8_t ScreenAttr(int col, int row);

// Installs a fresh FakeHost and resets the kit around each test.
class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  FakeHost host;
};

namespace test {
using moxi::FakeComm;
using moxi::FakeExit;
using moxi::FakeHost;
using moxi::FakeHostTest;
using moxi::FakeStall;
}  // namespace test

}  // namespace moxi
