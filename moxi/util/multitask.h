// Time-slice release.
#pragma once

#include <cstdint>

namespace moxi {

extern bool DesqviewPresent;
extern uint16_t DesqviewVersion;
extern uint16_t VideoSegment;

void DetectMultitasker();
void ReleaseTimeSlice();
// Gives up the time for up to `ticks` ticks, or until input or a stop signal.
void ReleaseTimeSliceFor(uint32_t ticks);

}  // namespace moxi
