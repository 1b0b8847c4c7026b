// Pieces of the output channel shared by its own files (not a public API).
#pragma once

#include <cstddef>
#include <cstdint>

namespace moxi {

// FilterAvatar into out (2 bytes); returns how many bytes it answers.
int FilterAvatarInto(uint8_t ch, char* out);
// ShowLocal for a run of bytes; ordinary text goes to the console in one go.
void ShowLocalRun(const char* s, size_t n);
// Last row the door may use: 23 while the status line is shown, else 25.
int LastUsableRow();
void ResetAvatarState();
void ResetAnsiState();

}  // namespace moxi
