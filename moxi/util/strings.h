// String, number and date helpers on code page 437 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace moxi {

std::string IntToStr(int32_t n);
std::string RepeatChar(char c, uint8_t n);
std::string PadLeft(const std::string& s, uint8_t w, char fill);
std::string PadRight(const std::string& s, uint8_t w, char fill);
std::string PadLeftBlank(const std::string& s, uint8_t w);
std::string PadRightBlank(const std::string& s, uint8_t w);
char LastChar(const std::string& s);
bool IsBlank(char c);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string Trim(const std::string& s);
std::string AddBackslash(const std::string& s);
char UpCaseChar(char c);
std::string UpCaseStr(const std::string& s);
int32_t StrToInt(const std::string& s);
std::string ByteToHex(uint8_t b);
uint8_t HexToByte(const std::string& s);
std::string DateStr();
std::string TimeStr(bool seconds, bool hundredths);
// Text from a caller or another node as it may be shown or logged: each
// control character (0-31 and 127: ESC, AVATAR ^V and ^Y, the ^F and ^K
// codes, line ends) becomes '?', so that nothing in it acts on a terminal
// and a log line stays one line. Code page 437 glyphs stay as they are.
std::string ShownText(std::string_view s);
// Straight into the cell array with TextAttr; the cursor does not move.
void WriteAt(uint8_t x, uint8_t y, const std::string& s);

}  // namespace moxi
