// The local screen: 80 x 25 cells of character and attribute, as text-mode
// video memory holds them. The presenter only reads this.
#pragma once

#include <cstdint>

namespace moxi {

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

extern Cell Screen[kScreenRows][kScreenCols];
// Hardware cursor, 0-based screen position.
extern int CursorCol;
extern int CursorRow;
extern bool CursorVisible;

}  // namespace moxi
