#include "moxi/model/screen.h"

namespace moxi {

ScreenRows Screen;
int CursorCol = 0;
int CursorRow = 0;
bool CursorVisible = true;

}  // namespace moxi
