// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/terminal/comm.h"

#include <algorithm>

#include "moxi/platform/exit.h"
#include "moxi/platform/host.h"
#include "moxi/data/config.h"
#include "moxi/data/state.h"
#include "moxi/terminal/output.h"

namespace moxi {

uint16_t FossilPort = kNoPort;
bool RemoteMuted = false;
void (*SendHook)(uint8_t) = nullptr;

namespace {
CommDevice* Port = nullptr;  // the open line, if any
Host* PortHost = nullptr;    // the host that owns it
// The longest pause between looks while output drains: a tick.
constexpr unsigned kLongestPauseUs = 55000;
size_t Unflushed = 0;
uint32_t LastFlushTick = 0;

CommDevice* Line() {
  // A line belongs to the host that opened it (tests swap hosts).
  if (Port && PortHost != &CurrentHost()) Port = nullptr;
  return Port;
}

[[noreturn]] void NoDriver() {
  DoorWriteLn("Unable to initialize fossil driver!!");
  DoorWrite("\a\a\a");
  DoorExit(0);
}
}  // namespace

void SetPort(uint16_t port) { FossilPort = port; }

void OpenPort() {
  if (FossilPort == kNoPort) return;
  LineDescription line;
  if (!DescribeComLine(FossilPort, line)) NoDriver();
  OpenLine(line);
}

void OpenLine(const LineDescription& line) {
  // A driver initialised twice stays as it is; the line must not drop.
  if (Line() && TheSession.Line == line) return;
  if (Port) {
    CommDevice* old = Port;
    Port = nullptr;
    CurrentHost().CloseComm(old);
  }
  TheSession.Line = line;
  if (line.kind == LineDescription::Kind::Local) return;
  Port = CurrentHost().OpenComm(line);
  if (!Port) NoDriver();
  PortHost = &CurrentHost();
}

void ReopenLine() {
  if (TheSession.Line.kind != LineDescription::Kind::Local) OpenLine(TheSession.Line);
}

void ClosePort() {
  CommDevice* dev = Line();
  if (!dev) return;
  // What the caller is still owed goes out before the line is let go,
  // unless a stop signal asked for the end now.
  if ((dev->Status() & CommDevice::kCarrier) && !StopRequested()) dev->Flush();
  Unflushed = 0;
  Port = nullptr;
  CurrentHost().CloseComm(dev);
}

uint16_t PortStatus() {
  CommDevice* dev = Line();
  return dev ? dev->Status() : 0;
}

void SendChar(uint8_t ch) {
  if (RemoteMuted) return;
  if (SendHook) SendHook(ch);
  // Output to a caller without carrier is dropped.
  if (!(PortStatus() & CommDevice::kCarrier)) return;
  if (TheSession.LocalMode) return;
  if (CommDevice* dev = Line()) {
    dev->Write(ch);
    ++Unflushed;
  }
}

void SendString(const std::string& s) { SendBytes(s.data(), s.size()); }

void SendBytes(const char* p, size_t n) {
  if (RemoteMuted || n == 0) return;
  if (SendHook) {
    for (size_t i = 0; i < n; ++i) SendChar(static_cast<uint8_t>(p[i]));
    return;
  }
  // SendChar for each byte: the line tests the carrier before every one.
  CommDevice* dev = Line();
  if (!dev || TheSession.LocalMode) return;
  dev->WriteBlock(reinterpret_cast<const uint8_t*>(p), n);
  Unflushed += n;
}

uint8_t ReceiveChar() {
  CommDevice* dev = Line();
  if (!dev) return 0;
  // Callers ask CharWaiting first; a wait here ends with the carrier.
  for (;;) {
    const int b = dev->Read();
    if (b >= 0) return static_cast<uint8_t>(b);
    if (!(dev->Status() & CommDevice::kCarrier)) return 0;
    if (StopRequested()) {
      ServiceSignals();  // ends the door, unless it is ending already
      return 0;
    }
    CurrentHost().ReleaseSlice();
  }
}

uint16_t PollPortStatus(uint64_t clockNs) {
  CommDevice* dev = Line();
  return dev ? dev->PollStatus(clockNs) : 0;
}

bool CharWaiting() {
  if (RemoteMuted) return false;
  return (PortStatus() & CommDevice::kDataReady) != 0;
}

bool CarrierPresent() { return (PortStatus() & CommDevice::kCarrier) != 0; }

bool CarrierChangeWakes() {
  CommDevice* dev = Line();
  if (!dev || TheSession.LocalMode) return true;
  // A line the host will not wait on (input buffered, already lost) wakes nobody.
  return dev->CarrierLossWakes() && dev->WaitFd() >= 0;
}

void WaitOutputSent(bool (*stop)()) {
  CommDevice* dev = Line();
  if (!dev) return;
  // Queued bytes reach the line only through a flush.
  dev->Flush();
  Unflushed = 0;
  const uint32_t start = CurrentHost().Ticks();
  // A caller that takes the output at once is seen to within a tenth of a
  // millisecond; a slow line is looked at less and less often, at least
  // once a tick.
  unsigned pauseUs = 100;
  for (;;) {
    const uint16_t st = dev->Status();
    if (!(st & CommDevice::kCarrier) || (st & CommDevice::kOutputEmpty)) return;
    if (stop && stop()) return;
    if (CurrentHost().Ticks() - start >= kDrainLimitTicks) return;
    // A stop signal cuts every delay short: waiting on would spin.
    if (StopRequested()) {
      ServiceSignals();
      return;
    }
    // In a hurried end the caller gets what it takes within the grace.
    const int hurry = HurryLeftMs();
    if (hurry == 0) return;
    unsigned us = pauseUs;
    if (hurry > 0 && static_cast<uint64_t>(hurry) * 1000 < us) us = static_cast<unsigned>(hurry) * 1000;
    CurrentHost().DelayUs(us);
    pauseUs = std::min(pauseUs * 2, kLongestPauseUs);
  }
}

void PurgeOutput() {
  CommDevice* dev = Line();
  if (!dev) return;
  dev->Purge();
  Unflushed = 0;
  if (TheSettings.SendBreak != 0) {
    dev->SetBreak(true);
    CurrentHost().Delay(250);
    dev->SetBreak(false);
    CurrentHost().Delay(250);
  }
}

void SetDtr(bool raise) {
  if (CommDevice* dev = Line()) dev->SetDtr(raise);
}

void FlushPort() {
  if (Unflushed != 0 && Line() != nullptr) FlushPortAt(CurrentHost().Ticks());
}

bool FlushPortAt(uint32_t now) {
  CommDevice* dev = Line();
  if (!dev || Unflushed == 0) return false;
  if (Unflushed < kOutputBatchBytes && now == LastFlushTick) return false;
  dev->Flush();
  Unflushed = 0;
  LastFlushTick = now;
  return true;
}

void ResetCommState() {
  Port = nullptr;
  TheSession.Line = LineDescription{};
  PortHost = nullptr;
  FossilPort = kNoPort;
  Unflushed = 0;
  LastFlushTick = 0;
  RemoteMuted = false;
  SendHook = nullptr;
}

}  // namespace moxi
