// The monotonic clocks the host reads.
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

}  // namespace moxi::clock
