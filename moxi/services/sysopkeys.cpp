#include "moxi/services/sysopkeys.h"

namespace moxi {

// The built-in handlers come later; for now the table starts empty.
void FillSysopKeyTable() {
  for (auto& h : SysopKeyTable) h = nullptr;
}

}  // namespace moxi
