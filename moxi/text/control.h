// Control codes on the output path: backtick codes and RemoteAccess
// control characters.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/terminal/translate.h"

namespace moxi {

// The text to send and show in place of ch (possibly empty).
std::string TranslateChar(uint8_t ch);

// TranslateChar for the output path without a string: writes the result to
// out (room for kTranslateMax bytes) and returns its length, or returns -1,
// having done nothing, when ch needs TranslateChar itself (a code that may
// act on the screen or write output of its own).
int TranslateCharInto(uint8_t ch, char* out);

// Nothing is being collected.
bool TranslateIdle();

void ResetControlState();
// Plugs the interpreter into the output channel.
void InstallControlCodes();

}  // namespace moxi
