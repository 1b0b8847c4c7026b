// Key input: the local keyboard and the caller's line merged into two queues.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/platform/host.h"

namespace moxi {

struct KeyQueue {
  uint8_t buf[256];
  uint8_t head, tail;  // head: next to read; tail: next free; empty when equal
};

inline constexpr uint16_t kTicksPerMinute = 1092;

extern KeyQueue LocalKeys, RemoteKeys;
extern bool KeySource;  // true: the last key GetKey returned came from LocalKeys
extern bool RemoteExtPending;
extern bool SysopKeysEnabled;
extern std::string StopKeys, PauseKeys;
extern uint16_t IdleTicks;  // ticks since the last key, counted by the time watch
extern uint16_t IdleReported;
extern bool (*InactivityHook)(uint16_t minutes);
// Set when the kit has changed a value the status line may show (a sysop
// key's handler ran, a new security level): the watch's next look at the
// page compares, however soon it comes, and a wait wakes for it.
extern bool StatusMayHaveChanged;

// Sysop hot keys: optional handlers indexed by BIOS scan code, filled by the
// sysop-key service at start-up.
using SysopKeyHandler = void (*)();
extern SysopKeyHandler SysopKeyTable[151];

// What the key poll runs of the session services above it, installed by
// them at start-up: the time and carrier watch, and the status line's page
// keys F1-F10 (the page number).
namespace seam {
struct WatchHooks {
  // The watch, given the poll's tick reading and the line's status word as
  // the poll read it (0 in local mode): a poll reads each once, for the
  // watch and for itself.
  void (*watch)(uint32_t now, uint16_t line);
  void (*pageKey)(uint8_t page);
  // Ticks until the watch next has something to do; without a watch, one.
  uint32_t (*ticksUntilDue)();
};
extern WatchHooks Watch;
}  // namespace seam

bool PollKeys();
// PollKeys with the clock as the caller just read it (Host::PollClock; a
// flush reads it for its own hand-over): nothing may have run the watch since.
bool PollKeysAt(const PollTime& now);
uint8_t GetKey();
uint8_t GetKeyFrom(const std::string& set);
void FlushKeys();
void SetStopKeys(const std::string& keys);
bool StopKeyHit();
uint8_t WaitStopKey();
void PutKeyBack(uint8_t key);
void EmptyKeyQueues();
// Test seam: queues, flags and hooks as at program start.
void ResetKeyState();
// Waits ms milliseconds with the watch and the keyboards served.
void WaitMs(uint16_t ms);

}  // namespace moxi
