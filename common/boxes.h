// Framed boxes from code page 437 line characters, drawn through the door
// output so a caller's terminal receives them in a fixed order.
#pragma once

#include <cstdint>

namespace moxi {

// Frame over columns x..x+w+1 and rows y..y+h; the inside is blanked.
void DrawBox(uint8_t x, uint8_t y, uint8_t w, uint8_t h);
void DrawDoubleBox(uint8_t x, uint8_t y, uint8_t w, uint8_t h);

}  // namespace moxi
