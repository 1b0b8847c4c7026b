#include "moxi/platform/screen.h"

namespace moxi {

Cell Screen[kScreenRows][kScreenCols];
int CursorCol = 0;
int CursorRow = 0;
bool CursorVisible = true;

}  // namespace moxi
