// One field of text edited in place on both screens.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace moxi {

extern bool EditClearFirst, EditCursorAtEnd, EditInsert;

// Exit codes besides ordinary characters.
inline constexpr uint8_t kEditExtended = 0;   // any other extended key
inline constexpr uint8_t kEditUp = 1;
inline constexpr uint8_t kEditDown = 2;
inline constexpr uint8_t kEditShiftTab = 3;
inline constexpr uint8_t kEditLeftOut = 4;    // left at the start of the string
inline constexpr uint8_t kEditRightOut = 5;   // right at the end of the string
inline constexpr uint8_t kEditFull = 6;       // a character filled the field

uint8_t EditLine(std::string& s, uint8_t width, const std::bitset<256>& allowed,
                 const std::bitset<256>& exitKeys, char fill);

}  // namespace moxi
