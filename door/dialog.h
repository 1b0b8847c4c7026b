// The upgrade door's start and its dialog.
#pragma once

#include <cstdint>

#include "common/leveltable.h"

namespace moxi {

// A rule is applied only when its new level fits the caller's 16-bit level.
bool RuleApplicable(const LevelRule& r);
// First applicable rule for the level, read from a fresh open of the table;
// false when there is none. Ends the door when the table cannot be read.
bool LookupRule(uint16_t level, LevelRule& r);

// One pass of the dialog; returns only to start the next pass.
void UpgradePass();
// The whole program after the kit's initialisation; never returns.
[[noreturn]] void RunAscendo();

}  // namespace moxi
