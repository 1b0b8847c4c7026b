#include "moxi/util/multitask.h"

#include "moxi/platform/host.h"
#include "moxi/data/state.h"
#include "moxi/terminal/keys.h"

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

void WaitMs(uint16_t ms) {
  if (!DoorStarted) {
    CurrentHost().Delay(ms);
    return;
  }
  auto ticks = static_cast<uint16_t>(ms + 27) / 55;
  // Counting elapsed ticks, not comparing with a target, survives a wrap of the counter.
  uint32_t start = CurrentHost().Ticks();
  while (CurrentHost().Ticks() - start < static_cast<uint32_t>(ticks)) {
    PollKeys();
    ReleaseTimeSlice();
  }
}

}  // namespace moxi
