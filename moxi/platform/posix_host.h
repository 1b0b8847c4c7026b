// The real host on a POSIX system: tick clock, local console through ncursesw,
// the keyboard from the host terminal, comm devices, process end.
#pragma once

#include "moxi/platform/host.h"

namespace moxi {

Host& PosixHost();

// Hands the host terminal to a child program and takes it back afterwards.
void SuspendConsole();
void ResumeConsole();
// Gives the terminal its modes back, leaving the last screen visible.
// Safe to call more than once.
void RestoreConsole();

}  // namespace moxi
