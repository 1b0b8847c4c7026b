// Control codes on the output path: backtick codes and RemoteAccess
// control characters.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

extern bool BacktickCodes;
extern bool ControlCodes;
extern bool TextColours;

// The text to send and show in place of ch (possibly empty).
std::string TranslateChar(uint8_t ch);

// TranslateChar for the output path without a string: writes the result to
// out (room for kTranslateMax bytes) and returns its length, or returns -1,
// having done nothing, when ch needs TranslateChar itself (a code that may
// act on the screen or write output of its own).
inline constexpr int kTranslateMax = 8;
int TranslateCharInto(uint8_t ch, char* out);

// Nothing is being collected: every byte that TranslatePlain accepts then
// comes out unchanged, so the output path may copy runs of them.
bool TranslateIdle();
inline bool TranslatePlain(uint8_t ch) { return ch != '`' || !BacktickCodes; }

void ResetControlState();

}  // namespace moxi
