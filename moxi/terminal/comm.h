// The FOSSIL comm port operations over the host's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "moxi/platform/comm_posix.h"

namespace moxi {

// FossilPort's value when the session has no port.
inline constexpr uint16_t kNoPort = 255;
// Output is handed to the system in batches: once a line's queue is full, or
// once a tick has passed since the last hand-over. The host sends what is
// left before it blocks, so a prompt never waits for the batch.
inline constexpr size_t kOutputBatchBytes = kCommQueueSize;
// WaitOutputSent gives up on a line that never drains after one minute.
inline constexpr uint32_t kDrainLimitTicks = 1092;

extern uint16_t FossilPort;
extern bool RemoteMuted;
extern void (*SendHook)(uint8_t);

// The COM port whose MOXI_COMn setting OpenPort describes.
void SetPort(uint16_t port);
// Opens the line of FossilPort's MOXI_COMn setting.
void OpenPort();
// Opens the line described (a Local one closes the line there was); a line
// that cannot be opened ends the door as a missing FOSSIL driver does.
void OpenLine(const LineDescription& line);
// The line last opened, again (after an external command closed it).
void ReopenLine();
void ClosePort();
uint16_t PortStatus();
// PortStatus at a key poll: a run of writes ends there, so the line may be
// looked at (see CommDevice::PollStatus).
uint16_t PollPortStatus(uint64_t clockNs);
void SendChar(uint8_t ch);
void SendString(const std::string& s);
// SendString for a run of bytes.
void SendBytes(const char* p, size_t n);
uint8_t ReceiveChar();
bool CharWaiting();
bool CarrierPresent();
// True when the host's wait ends by itself if the carrier goes (or there is
// no carrier to watch); false when it must be looked at every tick.
bool CarrierChangeWakes();
// Hands every queued byte to the line and waits until it has sent them, the
// carrier goes, a stop signal or a hurried end cuts it short, `stop` (when
// given, asked between looks) says to stop, or kDrainLimitTicks have passed.
void WaitOutputSent(bool (*stop)() = nullptr);
void PurgeOutput();
void SetDtr(bool raise);
// Hands the queued bytes to the line.
void FlushPort();
// FlushPort with the tick clock as the caller just read it; true when it
// handed bytes over (and so may have waited for the caller).
bool FlushPortAt(uint32_t now);
// Test seam: no port, nothing muted, no hook (the line is forgotten, not closed).
void ResetCommState();

}  // namespace moxi
