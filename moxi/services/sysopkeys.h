// Sysop hot keys: optional handlers indexed by BIOS scan code.
#pragma once

namespace moxi {

using SysopKeyHandler = void (*)();
extern SysopKeyHandler SysopKeyTable[151];

void FillSysopKeyTable();

}  // namespace moxi
