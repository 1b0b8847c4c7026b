// The text room's services for the rooms below it.
#pragma once

namespace moxi {

// Control codes on the output path; node messages after a clear screen.
void InstallTextHooks();

}  // namespace moxi
