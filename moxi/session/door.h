// The door's life cycle: kit start, door start-up, and the single exit path.
#pragma once

#include "moxi/data/remoteaccess.h"
#include "moxi/data/state.h"

namespace moxi {

// What runs before the program's first statement.
void InitKit();
void KitInit();
void StartDoor();
// Asks the drop-file adapter for the BBS's hand-off; ends the door without one.
void DetectBbs();
void DoorExitHandler();
// Connects the rooms: each installs its hooks in the rooms below it.
void InstallKitHooks();

}  // namespace moxi
