// The door's life cycle: kit start, door start-up, and the single exit path.
#pragma once

#include "moxi/data/state.h"

namespace moxi {

// What runs before the program's first statement.
void InitKit();
void KitInit();
void StartDoor();
void DetectBbs();
void ReadDorInfo();
// Ends the door with the write-back message when EXITINFO.BBS cannot be written.
void CheckExitInfoWritable();
void DoorExitHandler();
// Connects the rooms: each installs its hooks in the rooms below it.
void InstallKitHooks();

}  // namespace moxi
