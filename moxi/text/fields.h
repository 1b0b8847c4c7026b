// Values of the session as texts: dates in the caller's format, flag sets,
// and the ^F / ^K display-file codes.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

// MM-DD-YY in date format 1-4 (0: the caller's own); "Invalid  " when unreadable.
std::string FormatDate(const std::string& mmddyy, uint8_t format);
// The eight bits, lowest first, as "X" or "-".
std::string FlagString(uint8_t b);

// The value of ^F code (kind 6) or ^K code (kind 11) `code` (upper case);
// empty for a character that is no code. Codes that act (^K X, [, \, ], !)
// give their empty value here and are carried out by the interpreter.
// `numeric` says the value is right-justified in a field width.
std::string ControlFieldValue(uint8_t kind, char code, bool& numeric);

}  // namespace moxi
