// The session services' hooks in the rooms below them.
#pragma once

namespace moxi {

// The key poll runs the time watch and the status line's page keys; a
// restored screen redraws the status line.
void InstallServiceHooks();

}  // namespace moxi
