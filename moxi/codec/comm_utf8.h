// Code page 437 <-> UTF-8 on the caller's line, for terminals that speak UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

// Door output towards a UTF-8 terminal: bytes 0x80-0xFF become their glyphs;
// control bytes, escape sequences and AVATAR commands with all their
// argument bytes pass as they are (an AVATAR terminal reads them raw).
class Utf8Encoder {
 public:
  // Appends the line bytes for door byte b to out (1 to 3 bytes).
  void Put(uint8_t b, uint8_t* out, size_t& len);
  void Reset() { state_ = State::Text; raw_ = 0; }

 private:
  enum class State : uint8_t { Text, AfterV, RepeatLen };
  State state_ = State::Text;
  unsigned raw_ = 0;  // argument bytes still to pass raw
};

// Caller's UTF-8 input back to code page 437; a character code page 437
// lacks, or a broken sequence, becomes '?'. Resumable at any byte.
class Utf8ToCp437 {
 public:
  void Feed(const uint8_t* p, size_t n, std::string& out);
  void Reset() { need_ = 0; }

 private:
  void Put(uint8_t b, std::string& out);
  int need_ = 0;
  char32_t cp_ = 0, min_ = 0;
};

}  // namespace moxi
