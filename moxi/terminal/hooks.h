// The terminal room's services for the rooms below it.
#pragma once

namespace moxi {

// The file readers' messages go out through the door device.
void InstallTerminalHooks();

}  // namespace moxi
