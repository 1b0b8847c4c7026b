// Local status line: two rows at the bottom of the sysop's screen, ten pages.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/text/fields.h"  // FormatDate, FlagString

namespace moxi {

extern bool StatusLocked;

// n is a page 1-10 (nothing when it is the page shown) or 11-20 (that page
// less 10, drawn in any case).
void ShowStatusPage(uint8_t n);
// The two halves of ShowStatusPage: the window and the page number, then the
// rows. PlaceStatusWindow answers the page to draw (0: none); `before` is
// the page shown until then.
uint8_t PlaceStatusWindow(uint8_t n);
void DrawStatusRows(uint8_t page, uint8_t before);
// The page shown drawn again when a value on it changed since it was drawn
// (the door's upgrade, a sysop key while the line is locked, ...).
void RefreshStatusPage();
uint8_t CallerAge();

// Attributes from CONFIG.RA: the status rows, and the blinking wants-chat flag.
uint8_t StatusColour();
uint8_t WantsChatColour();
// The two status rows of page n (1-10) as drawn, each at most 80 characters.
void BuildStatusPage(uint8_t n, std::string& line1, std::string& line2);

}  // namespace moxi
