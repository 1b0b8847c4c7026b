#include "moxi/services/sysopkeys.h"

namespace moxi {

SysopKeyHandler SysopKeyTable[151] = {};

// The built-in handlers come later; for now the table starts empty.
void FillSysopKeyTable() {
  for (auto& h : SysopKeyTable) h = nullptr;
}

}  // namespace moxi
