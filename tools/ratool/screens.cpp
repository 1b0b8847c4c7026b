// The demo BBS's display files: one screen in AVATAR, ANSI and plain text,
// with the caller's values as ^F / ^K codes and long enough to page.
#include <string>

#include "moxi/platform/files.h"
#include "tools/ratool/ratool.h"

namespace ratool {

namespace {

enum class Kind { Ansi, Avatar, Plain };

// Colour attribute `a` in the file's own codes.
std::string Colour(Kind k, int a) {
  // Attributes count blue as bit 0 and red as bit 2, ANSI the other way round, so 1 maps to '4'
  // and 4 to '1'. Attribute 0x1E (yellow on blue) gives ESC[0;1;33;44m: bit 3 adds "1;", 6 maps to
  // '3' and the background 1 to '4'.
  static const char map[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  if (k == Kind::Avatar) return std::string{'\x16', '\x01', static_cast<char>(a)};
  if (k == Kind::Plain) return "";
  // The leading 0 clears the old bold and background, which are only ever switched on below.
  std::string s = "\x1b[0;";
  if (a & 8) s += "1;";
  s += std::string("3") + map[a & 7];
  if (a >> 4) s += std::string(";4") + map[(a >> 4) & 7];
  return s + "m";
}

std::string Screen(Kind k) {
  std::string s = k == Kind::Avatar ? "\x0c" : k == Kind::Ansi ? "\x1b[2J\x1b[H" : "";
  s += Colour(k, 0x1E) + std::string(78, '\xcd') + "\r\n";
  // "\x06" and "A" are separate literals because a hex escape swallows every hex digit after it:
  // "\x06A" would be one character. W, G, O, Q and R need no such split.
  s += Colour(k, 0x0E) + "  Welcome to the demo BBS, " + Colour(k, 0x0F) + "\x06" "A" + Colour(k, 0x0E) + "!\r\n";
  s += Colour(k, 0x0B) + "  You are on node \x0bW, call \x0b" "A of this system; today is \x0bG.\r\n";
  s += "  Security level \x06O, \x06Q uploads (\x06R KB), time left \x0bO minutes.\r\n";
  s += "  Column:  [\x06....W]  [\x0b.....O]\r\n";
  s += Colour(k, 0x1E) + std::string(78, '\xc4') + Colour(k, 0x07) + "\r\n";
  for (int i = 1; i <= 40; ++i) {
    // 9 + i % 6 stays within the bright colours 9 to 14.
    s += Colour(k, 9 + i % 6) + "  News item " + std::to_string(i) + Colour(k, 0x07) +
         ": a screen long enough for the More prompt.\r\n";
  }
  s += Colour(k, 0x0A) + "  End of the news." + Colour(k, 0x07) + "\r\n";
  return s;
}

}  // namespace

bool WriteDemoScreens(const std::string& textDir, std::string* error) {
  const struct {
    const char* ext;
    Kind kind;
  } files[] = {{".ANS", Kind::Ansi}, {".AVT", Kind::Avatar}, {".ASC", Kind::Plain}};
  for (const auto& f : files) {
    const std::string path = textDir + "WELCOME" + f.ext;
    const std::string text = Screen(f.kind);
    if (!moxi::WriteWholeFile(path, text.data(), text.size())) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace ratool
