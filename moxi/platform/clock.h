// The monotonic clocks the host reads, and one reading held for a write call.
//
// A door that streams output looks at the time several times per write call
// (the tick for the batch flush and the time watch, the keyboard's and the
// line's look intervals), and on a virtual machine a precise reading costs
// more than the bookkeeping around it. While a hold is on (a write call),
// the looks share one precise reading, and the write calls that follow share
// it too while the kernel's coarse clock (a fifth of the cost) stands still:
// no look sees the time later than one kernel tick (1 to 4 ms). Any wait (a
// poll, a sleep, a child program) forgets it, so a loop that waits for time
// to pass always sees it pass; outside a hold every look reads the clock.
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
#ifdef CLOCK_MONOTONIC_COARSE
  timespec ts;
  // A kernel without the coarse clock answers with the precise one.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0)
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
#endif
  return PreciseNs();
}

extern int holdDepth;          // nested holds
extern uint64_t heldNs;        // 0: nothing held
extern uint64_t heldCoarseNs;  // the coarse clock when heldNs was taken

inline bool Held() { return holdDepth > 0; }

// The precise time: the held reading, if there is one.
inline uint64_t LookNs() {
  if (holdDepth > 0 && heldNs != 0) return heldNs;
  const uint64_t now = PreciseNs();
  // Outside a hold the reading is fresher than the one held: the next call
  // takes its own, so that no look sees time go back.
  heldNs = holdDepth > 0 ? now : 0;
  return now;
}

// Before any wait: the next look reads the clock again.
inline void Forget() { heldNs = heldCoarseNs = 0; }

// Shares one reading among the looks of a write call (nested holds are part
// of the same call) and the calls that follow within one coarse step.
class Hold {
 public:
  Hold() {
    if (holdDepth++ > 0) return;
    const uint64_t coarse = CoarseNs();
    if (coarse != heldCoarseNs) {
      heldNs = 0;
      heldCoarseNs = coarse;
    }
  }
  ~Hold() { --holdDepth; }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace moxi::clock
