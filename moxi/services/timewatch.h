// Time and carrier watch: counts the caller's minutes from the tick clock.
#pragma once

#include <cstdint>

#include "moxi/terminal/keys.h"

namespace moxi {

extern int32_t LastTick;
extern uint16_t MinuteTicks;
extern bool IdleCounting, ClockFrozen;
extern void (*TimeWarningHook)(uint16_t minutesLeft);

void TimeWatch();
// TimeWatch with the tick clock and the line's status word (PortStatus; 0 in
// local mode) as the caller just read them: the key poll's watch.
void TimeWatchAt(uint32_t now, uint16_t line);
// The kit's inactivity routine: texts 67 and 66 at three and four minutes.
bool DefaultInactivity(uint16_t minutes);
// Ticks from now until the watch or the key poll next has something to do
// (a minute, an inactivity report, a live status field, the clock, a carrier
// look); at least 1.
uint32_t TicksUntilDue();
void AdjustTime(int16_t minutes);
void SetSecurity(uint16_t level);
void DefaultTimeWarning(uint16_t minutesLeft);
// Test seam: the watch state as at program start.
void ResetWatchState();

}  // namespace moxi
