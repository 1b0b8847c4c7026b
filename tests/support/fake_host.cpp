#include "support/fake_host.h"

#include <vector>

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/model/screen.h"
#include "moxi/session/door.h"

namespace moxi {

void FakeComm::SetCarrier(bool on) {
  if (on) statusBits |= kCarrier;
  else statusBits &= static_cast<uint16_t>(~kCarrier);
}

void FakeComm::Push(const std::string& bytes) {
  for (unsigned char c : bytes) input.push_back(c);
}

std::string FakeComm::TakeWritten() {
  std::string s = Written();
  output.clear();
  queued.clear();
  return s;
}

uint16_t FakeComm::Status() {
  ++statusCount;
  uint16_t s = statusBits;
  if (!input.empty()) s |= kDataReady;
  // As a real line: bytes still queued are not sent yet.
  if (!queued.empty()) s &= static_cast<uint16_t>(~kOutputEmpty);
  return s;
}

int FakeComm::Read() {
  if (input.empty()) return -1;
  int b = input.front();
  input.pop_front();
  return b;
}

void FakeComm::Flush() {
  ++flushCount;
  output += queued;
  queued.clear();
}

void FakeComm::Purge() {
  ++purgeCount;
  queued.clear();
}

void FakeComm::SetDtr(bool raise) {
  ++dtrCount;
  dtr = raise;
  if (!raise && dtrDropsCarrier) SetCarrier(false);
}

void FakeComm::SetBreak(bool on) {
  if (on) ++breakCount;
  breakOn = on;
}

void FakeHost::PushKeys(const std::string& bytes) {
  for (unsigned char c : bytes) keys.push_back(c);
}

void FakeHost::PushExtKey(uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

uint8_t FakeHost::ReadKey() {
  int waited = 0;
  while (keys.empty()) {
    ++ticks;
    if (onIdle) onIdle(*this);
    if (keys.empty() && (!onIdle || ++waited > releaseLimit))
      throw FakeStall("FakeHost::ReadKey: no key scripted");
  }
  uint8_t k = keys.front();
  keys.pop_front();
  return k;
}

void FakeHost::ReleaseSlice() {
  if (commOpen && !comm.queued.empty()) comm.Flush();  // as the real host does before it blocks
  if (++releaseCount > releaseLimit) throw FakeStall("FakeHost: waited past releaseLimit slices");
  ++ticks;
  if (onIdle) onIdle(*this);
}

void FakeHost::ReleaseSliceFor(uint32_t n) {
  releaseForAsked.push_back(n);
  const uint32_t start = ticks;
  if (tickByTick) n = 1;
  do {
    ReleaseSlice();
  } while (ticks - start < n && keys.empty() && !StopRequested() &&
           !(commOpen && (!comm.input.empty() || !comm.Carrier())));
  releaseForTaken.push_back(ticks - start);
}

void FakeHost::Delay(unsigned ms) {
  if (commOpen && !comm.queued.empty()) comm.Flush();
  ++delayCount;
  delayedMs += ms;
  ticks += (ms + 27) / 55;
  if (onDelay) onDelay(*this);
}

void FakeHost::Present(bool force) {
  ++presentCount;
  if (force) ++forcedPresentCount;
}

int FakeHost::RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) {
  runs.push_back(Run{program, args, CurrentDir(), commOpen});
  const int status = onRun ? onRun(*this, runs.back()) : 0;
  if (status < 0) why = "not found";
  return status;
}

CommDevice* FakeHost::OpenComm(const LineDescription& line) {
  ++openCount;
  commLine = line;
  if (commFails) return nullptr;
  commOpen = true;
  return &comm;
}

void FakeHost::CloseComm(CommDevice* dev) {
  if (dev == &comm) {
    ++closeCount;
    commOpen = false;
  }
}

void FakeHost::Terminate(int code) {
  terminated = true;
  exitCode = code;
  throw FakeExit{code};
}

namespace {
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> list;
  return list;
}
}  // namespace

void AddKitReset(void (*reset)()) {
  for (auto r : Resets())
    if (r == reset) return;
  Resets().push_back(reset);
}

void ResetKitState() {
  for (auto& row : Screen)
    for (auto& c : row) c = Cell{' ', 7};
  CursorCol = 0;
  CursorRow = 0;
  CursorVisible = true;
  ResetExitState();
  for (auto r : Resets()) r();
}

std::string ScreenText(int row, int col, int len) {
  std::string s;
  for (int x = col; x < col + len && x < kScreenCols; ++x) s += static_cast<char>(Screen[row][x].ch);
  return s;
}

uint8_t ScreenAttr(int col, int row) { return Screen[row][col].attr; }

void FakeHostTest::SetUp() {
  SetHost(&host);
  ResetKitState();
  seam::InstallKitHooks();  // the rooms connected as KitInit connects them
}

void FakeHostTest::TearDown() {
  ResetKitState();
  SetHost(nullptr);
}

}  // namespace moxi
