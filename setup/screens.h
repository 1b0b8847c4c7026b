// The setup tool's menu and its four screens over the level table.
#pragma once

#include <cstdint>

#include "common/leveltable.h"

namespace moxi {

// Number of rules as last counted; shown on the total line.
extern int32_t SetupRuleCount;
// The one rule buffer shared by the screens (all zeros at start).
extern LevelRule SetupRule;

void AddRuleScreen();
void ChangeRulesScreen();
void DeleteRulesScreen();
void OverviewScreen();
[[noreturn]] void SetupMenu();
[[noreturn]] void RunSetup();

}  // namespace moxi
