// Local status line: two rows at the bottom of the sysop's screen, ten pages.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/text/fields.h"  // FormatDate, FlagString

namespace moxi {

extern bool StatusLocked;

void ShowStatusPage(uint8_t n);
uint8_t CallerAge();

// Attributes from CONFIG.RA: the status rows, and the blinking wants-chat flag.
uint8_t StatusColour();
uint8_t WantsChatColour();
// The two status rows of page n (1-10) as drawn, each at most 80 characters.
void BuildStatusPage(uint8_t n, std::string& line1, std::string& line2);

}  // namespace moxi
