// ratool: LANGUAGE.RA records and .RAL text files.
//
// A .RAL file is made from a plain text list, one text a line:
//   NUMBER COLOUR TEXT
// COLOUR is the PC attribute 0-255 (0 = none); TEXT runs from the blank after
// COLOUR to the end of the line. \xHH writes byte HH, \\ a backslash. Empty
// lines and lines starting with # are skipped; numbers missing from the list
// become empty texts. `ral show` prints a file in the same form.
// LANGUAGE.RA records go through the generic new/show/set commands.
#include "tools/ratool/ratool.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "moxi/platform/files.h"
#include "moxi/text/language.h"

namespace ratool {

using namespace moxi;

namespace {

// Reads digits from s[i] on and leaves i at the first character after them. Checking against max
// after each digit also prevents overflow: with max 65535, v cannot pass 655359 before the loop
// gives up. No digit at all is a failure, and out is set only when the limit held.
bool ParseNumber(const std::string& s, size_t& i, uint32_t max, uint32_t& out) {
  size_t start = i;
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    if (v > max) return false;
    ++i;
  }
  out = v;
  return i > start;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& in, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    // The pair is consumed as a unit, so \\x41 becomes a backslash followed by the plain text x41.
    if (i + 1 < in.size() && in[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < in.size() && in[i + 1] == 'x' && HexDigit(in[i + 2]) >= 0 &&
               HexDigit(in[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(in[i + 2]) * 16 + HexDigit(in[i + 3]));
      i += 3;
    } else {
      error = "unknown escape (use \\xHH or \\\\)";
      return false;
    }
  }
  return true;
}

// Doubles every backslash, so Unescape restores exactly the same bytes.
std::string Escape(const std::string& in) {
  std::string out;
  // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and print
  // wrongly through %02X.
  for (unsigned char c : in) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The defaults equal what BuildRal stores for a number missing from the list.
struct RalText {
  uint8_t colour = 0;
  std::string chars;
};

// Stops at the first bad line and names it in error. The map keeps the texts sorted by number,
// which BuildRal needs to find the highest one, so the list itself may be in any order.
bool ParseTextList(const std::string& list, std::map<uint16_t, RalText>& texts, std::string& error) {
  size_t lineNo = 0, pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    // Skipped lines are counted too, so the number matches what an editor shows.
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Returns false so that a check can set the message and leave in one statement.
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    size_t i = 0;
    uint32_t number, colour;
    // Number 0 is refused because BuildRal keeps the count where an entry 0 would lie.
    if (!ParseNumber(line, i, 65535, number) || number == 0) return fail("text number 1-65535 expected");
    if (i >= line.size() || line[i] != ' ') return fail("blank expected after the number");
    while (i < line.size() && line[i] == ' ') ++i;
    if (!ParseNumber(line, i, 255, colour)) return fail("colour 0-255 expected");
    std::string raw;
    if (i < line.size()) {
      if (line[i] != ' ') return fail("blank expected after the colour");
      // Exactly one blank separates colour and text; further ones belong to the text, so "40 0
      // minutes" begins with a blank. A line that ends after the colour gives an empty text.
      raw = line.substr(i + 1);
    }
    RalText t;
    t.colour = static_cast<uint8_t>(colour);
    std::string why;
    if (!Unescape(raw, t.chars, why)) return fail(why);
    if (t.chars.size() > 255) return fail("text longer than 255 characters");
    // emplace does not replace an existing entry, so a failed insert means the number was already
    // used.
    if (!texts.emplace(static_cast<uint16_t>(number), t).second)
      return fail("text " + std::to_string(number) + " given twice");
  }
  return true;
}

// The file is a 16-bit count, one 16-bit position value per number, then each text as a colour
// byte and its characters. Positions count from the start of the file: with "1 0 Y Yes" and "2 0 N
// No" the head takes 6 bytes, text 1 starts at 6 and text 2 at 12.
bool BuildRal(const std::map<uint16_t, RalText>& texts, std::string& out, std::string& error) {
  // The count is the highest number, not how many texts there are, because a text's number is its
  // index in the position table.
  uint16_t count = texts.empty() ? 0 : texts.rbegin()->first;
  std::string body;
  out.assign(2 + 2 * static_cast<size_t>(count), '\0');
  StoreU16(reinterpret_cast<uint8_t*>(out.data()), count);
  // The 32-bit counter can go past 65535; a 16-bit one would wrap to 0 and never end the loop at
  // that count.
  for (uint32_t n = 1; n <= count; ++n) {
    uint32_t p = static_cast<uint32_t>(out.size() + body.size());
    // Checked before storing because the table has only 16 bits for a position value.
    if (p > kRalMaxPosition) {
      error = "texts too long for a .RAL file (text " + std::to_string(n) + ")";
      return false;
    }
    StoreU16(reinterpret_cast<uint8_t*>(out.data()) + 2 * n, RalStoredValue(p));
    auto it = texts.find(static_cast<uint16_t>(n));
    // A missing text still gets a zero colour byte, so its table entry points at an empty text.
    body += static_cast<char>(it == texts.end() ? 0 : it->second.colour);
    if (it != texts.end()) body += it->second.chars;
  }
  out += body;
  return true;
}

bool ReadText(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// The whole file is built in memory first, so a mistake in the list leaves an existing .RAL file
// as it was. Failures return 1, while wrong usage in CmdRal returns 2.
int RalMake(const std::string& listPath, const std::string& ralPath) {
  std::string list, ral, error;
  if (!ReadText(listPath, list)) {
    std::fprintf(stderr, "ratool: cannot read %s\n", listPath.c_str());
    return 1;
  }
  std::map<uint16_t, RalText> texts;
  if (!ParseTextList(list, texts, error) || !BuildRal(texts, ral, error)) {
    std::fprintf(stderr, "ratool: %s: %s\n", listPath.c_str(), error.c_str());
    return 1;
  }
  if (!WriteWholeFile(ralPath, ral.data(), ral.size())) {
    std::fprintf(stderr, "ratool: cannot write %s\n", ralPath.c_str());
    return 1;
  }
  return 0;
}

// The heading and the notes on unreadable entries start with #, which ParseTextList skips, so the
// output can be given to RalMake as a list.
int RalShow(const std::string& ralPath) {
  File f;
  if (FileOpen(f, ralPath, OpenMode::Read, Share::DenyWrite) != 0) {
    std::fprintf(stderr, "ratool: cannot open %s\n", ralPath.c_str());
    return 1;
  }
  uint8_t head[2];
  if (FileRead(f, head, 2) != 2) {
    FileClose(f);
    std::fprintf(stderr, "ratool: %s: shorter than its text count\n", ralPath.c_str());
    return 1;
  }
  uint16_t count = LoadU16(head);
  // Texts missing from a list are stored empty: the count names the texts there are.
  std::string lines;
  // Counts the texts that are not empty. The lines are collected instead of printed at once
  // because the heading above them states this total.
  unsigned shown = 0;
  int rc = 0;
  char buf[64];
  for (uint32_t n = 1; n <= count; ++n) {
    RalEntry e;
    // One bad entry does not end the listing; the rest is still shown and the exit code becomes 1.
    if (!ReadRalEntry(f, static_cast<uint16_t>(n), count, e)) {
      std::snprintf(buf, sizeof buf, "# %u: unreadable (position outside the file)\n", n);
      lines += buf;
      rc = 1;
      continue;
    }
    // The last one is shown even when empty: a file made from this list has the same count.
    bool empty = e.colour == 0 && e.chars.empty();
    if (empty && n != count) continue;
    std::snprintf(buf, sizeof buf, "%u %u ", n, e.colour);
    lines += buf + Escape(e.chars) + "\n";
    if (!empty) ++shown;
  }
  FileClose(f);
  std::printf("# %u text%s, numbers up to %u\n%s", shown, shown == 1 ? "" : "s", count, lines.c_str());
  return rc;
}

// Goes through the same parser as a user's list. The doubled backslashes leave \xFF for Unescape,
// and the blank after "ON" is part of that text. The highest number is 395, so the head takes 2 +
// 2 * 395 = 792 bytes and text 1 starts at 792.
const char kDemoTexts[] =
    "# English texts of the demo BBS: number colour text\n"
    "1 0 Y Yes\n"
    "2 0 N No\n"
    "37 12 Sorry, but your access to this system has been suspended by the sysop.\n"
    "40 0 minutes\n"
    "64 12 Sorry, daily time limit exceeded -- call back tomorrow.\n"
    "65 14 WARNING -- Time remaining:\n"
    "66 12 * User Inactivity Timeout, Disconnecting *\n"
    "67 14 You are about to be disconnected for inactivity!\n"
    "68 11 YN= Continue? [Yes/no/=]\\xFF\\xFF\\xFF\n"
    "72 14 The sysop is shelling to DOS, please wait a moment...\n"
    "73 10 The sysop is back, thank you for waiting.\n"
    "117 0 ON \n"
    "118 0 OFF\n"
    "251 0 Sunday\n252 0 Monday\n253 0 Tuesday\n254 0 Wednesday\n255 0 Thursday\n"
    "256 0 Friday\n257 0 Saturday\n"
    "258 15 Press (Enter) to continue:\n"
    "384 0 Jan\n385 0 Feb\n386 0 Mar\n387 0 Apr\n388 0 May\n389 0 Jun\n"
    "390 0 Jul\n391 0 Aug\n392 0 Sep\n393 0 Oct\n394 0 Nov\n395 0 Dec\n";

}  // namespace

// Operands must match in number as well as in name; anything else prints the usage and returns 2.
int CmdRal(const Parsed& parsed) {
  const Args& args = parsed.operands;
  if (args.size() == 3 && args[0] == "make") return RalMake(args[1], args[2]);
  if (args.size() == 2 && args[0] == "show") return RalShow(args[1]);
  std::fprintf(stderr,
               "usage: ratool ral make TEXTLIST FILE.RAL   (lines: NUMBER COLOUR TEXT)\n"
               "       ratool ral show FILE.RAL\n");
  return 2;
}

// Writes LANGUAGE.RA last, after the text file and the screens its record points to. The error
// pointer must not be null, as the parser writes through it.
bool WriteDemoLanguage(const std::string& dir, std::string* error) {
  // An empty dir stays empty, which places the files in the current directory instead of the root.
  std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::map<uint16_t, RalText> texts;
  std::string ral;
  if (!ParseTextList(kDemoTexts, texts, *error) || !BuildRal(texts, ral, *error)) return false;
  if (!WriteWholeFile(base + "ENGLISH.RAL", ral.data(), ral.size())) {
    *error = "cannot write " + base + "ENGLISH.RAL";
    return false;
  }
  // The full path when it fits, so every node finds it whatever its directory.
  std::string ralName = AbsolutePath(base + "ENGLISH.RAL");
  // The extra 1 is the byte of the field that holds no text, as in SetValue. A name that is too
  // long falls back to the bare file name.
  if (ralName.size() + 1 > lang::RalFile.size) ralName = "ENGLISH.RAL";
  // The language's own screens, in a text directory of their own.
  const std::string textDir = base + "TEXT/";
  // An existing directory is accepted so that a demo can be made again in the same place.
  if (!DirExists(textDir) && mkdir(textDir.c_str(), 0777) != 0) {
    *error = "cannot make directory " + textDir;
    return false;
  }
  if (!WriteDemoScreens(textDir, error)) return false;
  // Stored without the closing slash that textDir carries for joining file names.
  std::string textName = AbsolutePath(base + "TEXT");
  if (textName.size() + 1 > lang::DisplayDir.size) textName = "TEXT";
  // Zeroed first, so all fields not set below are 0; the file holds this single record.
  uint8_t rec[kLanguageRecordSize] = {};
  SetStr(rec, lang::Name, "English");
  SetStr(rec, lang::RalFile, ralName);
  SetStr(rec, lang::DisplayDir, textName);
  if (!WriteWholeFile(base + "LANGUAGE.RA", rec, sizeof rec)) {
    *error = "cannot write " + base + "LANGUAGE.RA";
    return false;
  }
  return true;
}

}  // namespace ratool
