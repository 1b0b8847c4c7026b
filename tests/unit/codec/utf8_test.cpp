// Code page 437 <-> UTF-8 on the line.
#include <gtest/gtest.h>

#include <string>

#include "moxi/codec/comm_utf8.h"

using namespace std::string_literals;

namespace moxi {
namespace {

std::string Encode(const std::string& door) {
  Utf8Encoder e;
  std::string out;
  for (unsigned char c : door) {
    uint8_t buf[4];
    size_t n = 0;
    e.Put(c, buf, n);
    out.append(reinterpret_cast<char*>(buf), n);
  }
  return out;
}

std::string Decode(const std::string& line, bool byteByByte = false) {
  Utf8ToCp437 d;
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  if (byteByByte) {
    for (size_t i = 0; i < line.size(); ++i) d.Feed(p + i, 1, out);
  } else {
    d.Feed(p, line.size(), out);
  }
  return out;
}

TEST(Utf8Line, DoorOutputTable) {
  const struct {
    const char* name;
    std::string door, line;
  } cases[] = {
      {"ascii", "Hallo", "Hallo"},
      {"box corners and line", "\xC9\xCD\xBB", "\u2554\u2550\u2557"},
      {"accents and blocks", "\x82\xB0\xDB\xFE\xFF", "\u00E9\u2591\u2588\u25A0\u00A0"},
      {"control bytes stay", "\a\b\t\r\n\x0C\x1B\x7F"s, "\a\b\t\r\n\x0C\x1B\x7F"s},
      {"ANSI sequence unchanged around text", "\x1B[1;33m\xC4\x1B[0m", "\x1B[1;33m\u2500\x1B[0m"},
      {"AVATAR colour with blink attribute", "\x16\x01\x9E\xC4", "\x16\x01\x9E\u2500"},
      {"AVATAR repeat: char and count raw", "\x19\xC4\x85\xC4", "\x19\xC4\x85\u2500"},
      {"AVATAR goto: row and column raw", "\x16\x08\x81\x82\xB3", "\x16\x08\x81\x82\u2502"},
      {"AVATAR fill area: attr char rows cols raw", "\x16\x0D\x9F\xB1\x85\x86\xB1",
       "\x16\x0D\x9F\xB1\x85\x86\u2592"},
      {"AVATAR scroll: five raw", "\x16\x0A\x81\x82\x83\x84\x85\xB0", "\x16\x0A\x81\x82\x83\x84\x85\u2591"},
      {"AVATAR pattern repeat: len pattern count raw", "\x16\x19\x02\xC4\xCD\x90\xC4",
       "\x16\x19\x02\xC4\xCD\x90\u2500"},
      {"AVATAR no-argument command", "\x16\x07\xC4", "\x16\x07\u2500"},
      {"^V then no command: both are text", "\x16\x82", "\x16\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.door), c.line) << c.name;
}

TEST(Utf8Line, CallerInputTable) {
  const struct {
    const char* name;
    std::string line, door;
  } cases[] = {
      {"ascii and controls", "ab\r\x1B[A\x08"s, "ab\r\x1B[A\x08"s},
      {"latin letters", "\u00E9\u00FC\u00C7", "\x82\x81\x80"},
      {"box and block glyphs", "\u2554\u2588", "\xC9\xDB"},
      {"not in code page 437", "\u20AC\U0001F600x", "??x"},
      {"glyph of a control code is not a control key", "\u263A", "?"},
      {"stray continuation", "\x80" "a", "?a"},
      {"cut-short sequence keeps the next byte", "\xC3" "A", "?A"},
      {"cut short by another lead byte", "\xE2\x94\xC3\xA9", "?\x82"},
      {"overlong encodings", "\xC0\xAF\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"never-used lead bytes", "\xF8\xFF\xFE", "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.line), c.door) << c.name;
    EXPECT_EQ(Decode(c.line, true), c.door) << c.name << " (byte by byte)";
  }
}

TEST(Utf8Line, EveryUpperHalfByteRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string door(1, static_cast<char>(b));
    EXPECT_EQ(Decode(Encode(door)), door) << b;
  }
}

}  // namespace
}  // namespace moxi
