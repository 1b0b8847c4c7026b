// Code page 437 <-> Unicode, with the glyphs a PC shows for control codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

// The glyph the PC screen shows for byte b (0x01 smiley, 0xC4 box line ...);
// 0 is shown as a blank.
char32_t Cp437ToUnicode(uint8_t b);
// The byte whose glyph is u; control codes below 0x20 map to themselves.
// -1 when code page 437 has no such character.
int UnicodeToCp437(char32_t u);

// UTF-8 of the glyph of b, appended to out.
void AppendCp437Utf8(std::string& out, uint8_t b);
// Whole string, every byte as its glyph (control bytes included).
std::string Cp437ToUtf8(const std::string& s);
// Text conversion: bytes below 0x20 and 0x7F pass unchanged, the rest become glyphs.
std::string Cp437TextToUtf8(const std::string& s);
void AppendUtf8(std::string& out, char32_t u);

// Resumable UTF-8 decoder: Feed answers a code point, -1 while more bytes are
// needed, or -2 for a malformed sequence (the decoder is reset).
class Utf8Decoder {
 public:
  long Feed(uint8_t b);
  bool Pending() const { return need_ != 0; }
  void Reset() { need_ = 0; cp_ = 0; }

 private:
  int need_ = 0;
  char32_t cp_ = 0;
  char32_t min_ = 0;
};

}  // namespace moxi
