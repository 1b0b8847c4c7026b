#include "moxi/util/multitask.h"

#include "moxi/platform/host.h"

namespace moxi {

bool DesqviewPresent = false;
uint16_t DesqviewVersion = 0;
uint16_t VideoSegment = 0xB800;

// The host has no DESQview and one colour text screen: the cell array.
void DetectMultitasker() {
  DesqviewPresent = false;
  DesqviewVersion = 0;
  VideoSegment = 0xB800;
}

// Blocks until input or the next tick instead of DESQview's give-up call.
void ReleaseTimeSlice() { CurrentHost().ReleaseSlice(); }

void ReleaseTimeSliceFor(uint32_t ticks) { CurrentHost().ReleaseSliceFor(ticks); }

}  // namespace moxi
