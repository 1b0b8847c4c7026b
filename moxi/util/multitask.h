// Time-slice release and the kit's delay.
#pragma once

#include <cstdint>

namespace moxi {

extern bool DesqviewPresent;
extern uint16_t DesqviewVersion;
extern uint16_t VideoSegment;

void DetectMultitasker();
void ReleaseTimeSlice();
void WaitMs(uint16_t ms);

}  // namespace moxi
