// Sysop hot keys: the kit's handlers in the key poll's table.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/terminal/keys.h"

namespace moxi {

// Empties the table and installs the kit's handlers.
void FillSysopKeyTable();

// The handlers, each bound to its key by FillSysopKeyTable.
void QuitToBbs();        // ALT-Q
void HangUp();           // ALT-H
void NewSecurity();      // ALT-S
void PagingOptions();    // ALT-O
void ToggleSysopNext();  // ALT-N
void OneMinuteMore();    // Up
void OneMinuteLess();    // Down
void LineNoise();        // ALT-G
void LockOut();          // ALT-L
void DosShellKey();      // ALT-J
void SysopCommand(int n);  // ALT-F1 .. ALT-F10: n = 1-10

// The 51 characters ALT-G sends; draw gives a uniform number 0-254.
std::string NoiseText(uint8_t (*draw)());
// A uniform number 0-254 from the kit's random generator.
uint8_t NoiseDraw();
// Where ALT-G draws from: NoiseDraw (a test seam).
namespace seam {
extern uint8_t (*NoiseSource)();
}

}  // namespace moxi
