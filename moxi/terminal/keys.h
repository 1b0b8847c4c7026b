// Key input: the local keyboard and the caller's line merged into two queues.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

struct KeyQueue {
  uint8_t buf[256];
  uint8_t head, tail;  // head: next to read; tail: next free; empty when equal
};

extern KeyQueue LocalKeys, RemoteKeys;
extern bool KeySource;  // true: the last key GetKey returned came from LocalKeys
extern bool RemoteExtPending;
extern bool SysopKeysEnabled;
extern std::string StopKeys, PauseKeys;
extern uint16_t IdleReported;
extern bool (*InactivityHook)(uint16_t minutes);

bool PollKeys();
uint8_t GetKey();
uint8_t GetKeyFrom(const std::string& set);
void FlushKeys();
void SetStopKeys(const std::string& keys);
bool StopKeyHit();
uint8_t WaitStopKey();
void PutKeyBack(uint8_t key);
void EmptyKeyQueues();
bool DefaultInactivity(uint16_t minutes);
// Test seam: queues, flags and hooks as at program start.
void ResetKeyState();

}  // namespace moxi
