// The door's life cycle: kit start, door start-up, and the single exit path.
#pragma once

#include "moxi/data/remoteaccess.h"
#include "moxi/data/state.h"

namespace moxi {

// What runs before the program's first statement. With the program's
// command line, the kit's options (moxi/session/options.h) are taken from
// it: a bad one ends the program with its message and exit code 2.
void InitKit();
void InitKit(int argc, char** argv);
void StartDoor();

namespace seam {
// InitKit past the host and the fault handlers (a test's fake host is in place).
void KitInit();
// Asks the drop-file adapter for the BBS's hand-off; ends the door without one.
void DetectBbs();
void DoorExitHandler();
// Connects the rooms: every hook one room of the kit installs in a room below
// it, set in one place (moxi/session/wiring.cpp).
void InstallKitHooks();
// What only a started door connects: the time watch while a write waits.
void InstallLineHooks();
}  // namespace seam

}  // namespace moxi
