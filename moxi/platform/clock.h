// The monotonic clocks the host reads, and one reading held for a write call.
//
// A door that streams output looks at the time several times per write call
// (the tick for the batch flush and the time watch, the keyboard's and the
// line's look intervals), and on a virtual machine each reading costs more
// than the bookkeeping around it. While a hold is on, the first look reads
// the precise clock and the others of the same call share that reading. Any
// wait (a poll, a sleep, a child program) forgets it, so a loop that waits
// for time to pass always sees it pass, and a held reading is never older
// than one taken before it.
#pragma once

#include <time.h>

#include <cstdint>

namespace moxi::clock {

inline uint64_t PreciseNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The clock as of the kernel's last timer tick: never ahead of PreciseNs,
// a fraction of its cost.
inline uint64_t CoarseNs() {
  timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

extern int holdDepth;     // nested holds
extern uint64_t heldNs;   // 0: nothing held

inline bool Held() { return holdDepth > 0; }

// The precise time: the held reading, if there is one.
inline uint64_t LookNs() {
  if (heldNs != 0) return heldNs;
  const uint64_t now = PreciseNs();
  if (holdDepth > 0) heldNs = now;
  return now;
}

// Before any wait: the next look reads the clock again.
inline void Forget() { heldNs = 0; }

// Holds the first reading taken while it lives (nested holds share it).
class Hold {
 public:
  Hold() { ++holdDepth; }
  ~Hold() {
    if (--holdDepth == 0) heldNs = 0;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace moxi::clock
