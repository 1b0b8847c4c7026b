#include "moxi/platform/clock.h"

namespace moxi::clock {

int holdDepth = 0;
uint64_t heldNs = 0;
uint64_t heldCoarseNs = 0;

}  // namespace moxi::clock
