// Sysop hot keys: optional handlers indexed by BIOS scan code.
#pragma once

#include "moxi/terminal/keys.h"

namespace moxi {

void FillSysopKeyTable();

}  // namespace moxi
