/*
 * Ties file names to record layouts and converts single fields between bytes and text. FindFormat
 * picks a layout from the table in Formats; ShowValue prints one field of a record image and
 * SetValue parses text back into it, both switching on the field's type and sharing one escape
 * notation. ReadFile and WriteFile move whole files, and Fail gives commands their error message
 * and exit code.
 */
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "moxi/text/language.h"
#include "tools/ratool/ratool.h"

namespace ratool {

using moxi::Field;
using moxi::FieldType;

// The table is built on the first call and lives until the program ends, so the pointers
// FindFormat returns into it stay valid.
const std::vector<FormatInfo>& Formats() {
  static const std::vector<FormatInfo> kFormats = {
      {"EXITINFO.BBS", &moxi::ExitInfoFormat, false}, {"CONFIG.RA", &moxi::ConfigFormat, false},
      {"MODEM.RA", &moxi::ModemFormat, false},        {"USERON.BBS", &moxi::UserOnFormat, true},
      {"LIMITS.RA", &moxi::LimitsFormat, true},       {"LANGUAGE.RA", &moxi::LanguageFormat, true},
  };
  return kFormats;
}

// A format option replaces the file name altogether. Otherwise the part after the last slash or
// backslash decides: "C:\BBS\limits.ra" gives "limits.ra". Case is ignored, full names are tried
// before short forms, and an unknown name returns nullptr.
const FormatInfo* FindFormat(const std::string& file, const std::string& formatOpt) {
  std::string key = formatOpt;
  if (key.empty()) {
    size_t cut = file.find_last_of("/\\");
    key = cut == std::string::npos ? file : file.substr(cut + 1);
  }
  for (const auto& f : Formats())
    if (strcasecmp(f.fileName, key.c_str()) == 0 || strcasecmp(f.format->name, key.c_str()) == 0) return &f;
  // Short forms: "exitinfo", "config", "limits", ...
  for (const auto& f : Formats()) {
    std::string stem = f.fileName;
    stem = stem.substr(0, stem.find('.'));
    if (strcasecmp(stem.c_str(), key.c_str()) == 0) return &f;
  }
  return nullptr;
}

namespace {

// Expects i to be at a backslash, which the callers check; this tests that x and two hex digits
// follow within the string.
bool HexPair(const std::string& s, size_t i) {
  return i + 3 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
         std::isxdigit(static_cast<unsigned char>(s[i + 2])) && std::isxdigit(static_cast<unsigned char>(s[i + 3]));
}

// Printable ASCII as it is, every other byte as \xNN; a backslash stays a
// backslash (DOS paths) unless it would read as an escape.
std::string Escape(const uint8_t* p, size_t n) {
  // HexPair takes a string, so the bytes are copied once for looking ahead.
  std::string raw(reinterpret_cast<const char*>(p), n);
  std::string r;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // The text C:\BBS is shown unchanged, but a literal \x41 comes out as \x5Cx41. Unescape turns
    // that back into the same four characters instead of the letter A.
    if (c >= 0x20 && c < 0x7F && !(c == '\\' && HexPair(raw, i))) {
      r += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r;
}

// Has no failing input: a backslash that does not start a complete \xNN is kept as it is.
bool Unescape(const std::string& s, std::string& out, std::string*) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && HexPair(s, i)) {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      // With the loop's own step this skips the four characters of the escape.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return true;
}

// Takes an optional sign, then decimal, $ or 0x digits: "-$10" is -16 and "0x1F" is 31. A leading
// zero does not mean octal, so "010" is 10. The limits are inclusive.
bool ParseNumber(const std::string& s, long long lo, long long hi, long long& v, std::string* error) {
  std::string t = s;
  bool neg = !t.empty() && t[0] == '-';
  if (neg || (!t.empty() && t[0] == '+')) t = t.substr(1);
  int base = 10;
  if (t.size() > 1 && t[0] == '$') {
    base = 16;
    t = t.substr(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t = t.substr(2);
  }
  char* end = nullptr;
  errno = 0;
  long long n = t.empty() ? 0 : std::strtoll(t.c_str(), &end, base);
  // t.empty() must come first because end is still null then. The isalnum test rejects a second
  // sign or a blank, which strtoll would accept: "--5" reaches here as "-5".
  if (t.empty() || *end != '\0' || errno != 0 || !std::isalnum(static_cast<unsigned char>(t[0]))) {
    *error = "'" + s + "' is not a number";
    return false;
  }
  v = neg ? -n : n;
  if (v < lo || v > hi) {
    *error = "'" + s + "' is out of range " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  return true;
}

}  // namespace

// The result is in a form SetValue accepts, so a shown value can be typed back. A Bool is shown as
// its byte's number, which keeps values other than 0 and 1 visible.
std::string ShowValue(const uint8_t* img, const Field& f) {
  switch (f.type) {
    case FieldType::U8:
    case FieldType::Bits:
    case FieldType::Bool:
      return std::to_string(moxi::GetU8(img, f));
    case FieldType::U16:
      return std::to_string(moxi::GetU16(img, f));
    case FieldType::S16:
      return std::to_string(moxi::GetS16(img, f));
    case FieldType::S32:
      return std::to_string(moxi::GetS32(img, f));
    case FieldType::Char:
      return Escape(img + f.offset, 1);
    case FieldType::Str: {
      std::string s = moxi::GetStr(img, f);
      return Escape(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    case FieldType::Raw: {
      std::string r;
      char buf[4];
      for (size_t i = 0; i < f.size; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", img[f.offset + i]);
        if (i) r += ' ';
        r += buf;
      }
      return r;
    }
  }
  return "";
}

// ParseNumber gets the exact range of each type, so the narrowing casts below cannot change a
// value.
bool SetValue(uint8_t* img, const Field& f, const std::string& value, std::string* error) {
  long long v = 0;
  switch (f.type) {
    case FieldType::U8:
    case FieldType::Bits:
      if (!ParseNumber(value, 0, 255, v, error)) return false;
      moxi::SetU8(img, f, static_cast<uint8_t>(v));
      return true;
    case FieldType::Bool:
      if (strcasecmp(value.c_str(), "true") == 0 || strcasecmp(value.c_str(), "yes") == 0) v = 1;
      else if (strcasecmp(value.c_str(), "false") == 0 || strcasecmp(value.c_str(), "no") == 0) v = 0;
      else if (!ParseNumber(value, 0, 255, v, error)) return false;
      moxi::SetU8(img, f, static_cast<uint8_t>(v));
      return true;
    case FieldType::U16:
      if (!ParseNumber(value, 0, 65535, v, error)) return false;
      moxi::SetU16(img, f, static_cast<uint16_t>(v));
      return true;
    case FieldType::S16:
      if (!ParseNumber(value, -32768, 32767, v, error)) return false;
      moxi::SetS16(img, f, static_cast<int16_t>(v));
      return true;
    case FieldType::S32:
      if (!ParseNumber(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v, error))
        return false;
      moxi::SetS32(img, f, static_cast<int32_t>(v));
      return true;
    case FieldType::Char: {
      std::string s;
      if (!Unescape(value, s, error)) return false;
      if (s.size() != 1) {
        *error = std::string(f.name) + " takes exactly one character";
        return false;
      }
      img[f.offset] = static_cast<uint8_t>(s[0]);
      return true;
    }
    case FieldType::Str: {
      std::string s;
      if (!Unescape(value, s, error)) return false;
      // One byte of the field is not available for text: a 61-byte field takes 60 characters. They
      // are counted after unescaping, so \xFF counts as one.
      if (s.size() + 1 > f.size) {
        *error = std::string(f.name) + " holds at most " + std::to_string(f.size - 1) + " characters";
        return false;
      }
      moxi::SetStr(img, f, s);
      return true;
    }
    case FieldType::Raw: {
      std::string hex;
      // Blanks are dropped so that the "0A FF" form printed by ShowValue is accepted; two bytes
      // then need exactly four digits.
      for (char c : value)
        if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
      if (hex.size() != 2u * f.size) {
        *error = std::string(f.name) + " takes " + std::to_string(f.size) + " bytes as hexadecimal";
        return false;
      }
      for (size_t i = 0; i < f.size; ++i) {
        long long b = 0;
        // The 0x prefix makes ParseNumber read the pair as hexadecimal; a pair such as "-1" is
        // refused because no sign may follow the prefix.
        if (!ParseNumber("0x" + hex.substr(2 * i, 2), 0, 255, b, error)) return false;
        img[f.offset + i] = static_cast<uint8_t>(b);
      }
      return true;
    }
  }
  return false;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal, so only a real read error counts; an empty file
  // succeeds with no bytes.
  return !f.bad();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that shows up only then is still seen by the test
  // below.
  f.close();
  return !f.fail();
}

// Returns the exit code so that a command can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "ratool: %s\n", message.c_str());
  return 2;
}

}  // namespace ratool
