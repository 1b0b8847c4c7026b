// The RemoteAccess adapter's steps, each on its own for the tests.
#pragma once

#include "moxi/data/dropfile.h"

namespace moxi {

// The COM port from line 4 of DORINFO1.DEF.
void ReadDorInfo();
// Ends the door with the write-back message when EXITINFO.BBS cannot be written.
void CheckExitInfoWritable();

}  // namespace moxi
