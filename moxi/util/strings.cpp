#include "moxi/util/strings.h"

#include "moxi/platform/console.h"
#include "moxi/platform/host.h"
#include "moxi/model/screen.h"

namespace moxi {

std::string IntToStr(int32_t n) {
  std::string r;
  while (n > 0) {
    r.insert(r.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  }
  return r.empty() ? "0" : r;
}

std::string RepeatChar(char c, uint8_t n) { return std::string(n, c); }

std::string PadLeft(const std::string& s, uint8_t w, char fill) {
  return s.size() >= w ? s : std::string(w - s.size(), fill) + s;
}

std::string PadRight(const std::string& s, uint8_t w, char fill) {
  return s.size() >= w ? s : s + std::string(w - s.size(), fill);
}

std::string PadLeftBlank(const std::string& s, uint8_t w) { return PadLeft(s, w, ' '); }
std::string PadRightBlank(const std::string& s, uint8_t w) { return PadRight(s, w, ' '); }

char LastChar(const std::string& s) { return s.empty() ? '\0' : s.back(); }

bool IsBlank(char c) {
  auto u = static_cast<uint8_t>(c);
  return u == 0 || u == 9 || u == 32 || u == 255;
}

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string AddBackslash(const std::string& s) {
  std::string r = Trim(s);
  if (!r.empty() && r.back() != ':' && r.back() != '\\') r += '\\';
  return r;
}

char UpCaseChar(char c) {
  auto u = static_cast<uint8_t>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  switch (u) {
    case 129: return static_cast<char>(154);
    case 130: return static_cast<char>(144);
    case 132: return static_cast<char>(142);
    case 134: return static_cast<char>(143);
    case 135: return static_cast<char>(128);
    case 145: return static_cast<char>(146);
    case 148: return static_cast<char>(153);
    case 164: return static_cast<char>(165);
    default: return c;
  }
}

std::string UpCaseStr(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = UpCaseChar(c);
  return r;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int32_t StrToInt(const std::string& text) {
  std::string s = Trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i >= s.size()) return 0;
  // Pascal's Val: hexadecimal takes the full 32-bit pattern, decimal must fit.
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return 0;
    v = v * (hex ? 16 : 10) + d;
    if (hex ? v > 0xFFFFFFFFLL : v > 2147483648LL) return 0;
  }
  if (hex) {
    auto u = static_cast<uint32_t>(v);
    auto r = static_cast<int32_t>(u);
    return neg ? static_cast<int32_t>(0u - u) : r;
  }
  if (!neg && v > 2147483647LL) return 0;
  return static_cast<int32_t>(neg ? -v : v);
}

std::string ByteToHex(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[b >> 4], kDigits[b & 15]};
}

uint8_t HexToByte(const std::string& s) {
  uint8_t v = 0;
  for (char c : UpCaseStr(s)) {
    int d = HexDigit(c);
    if (d >= 0) v = static_cast<uint8_t>(v * 16 + d);
  }
  return v;
}

namespace {
std::string Two(int n) {
  n %= 100;
  if (n < 0) n = 0;
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}
}  // namespace

std::string DateStr() {
  DateTime t = CurrentHost().Now();
  return Two(t.month) + "-" + Two(t.day) + "-" + Two(t.year % 100);
}

std::string TimeStr(bool seconds, bool hundredths) {
  DateTime t = CurrentHost().Now();
  std::string r = Two(t.hour) + ":" + Two(t.minute);
  // Appended piece by piece: GCC 12 at -O3 takes "x" + string&& for an
  // overlapping copy (a false -Wrestrict).
  if (seconds) r.append(":").append(Two(t.second));
  if (hundredths) r.append(".").append(Two(t.hundredths));
  return r;
}

std::string ShownText(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    const auto u = static_cast<uint8_t>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return r;
}

void WriteAt(uint8_t x, uint8_t y, const std::string& s) {
  if (x >= kScreenCols || y >= kScreenRows) return;
  size_t n = s.size();
  if (n > static_cast<size_t>(kScreenCols - x)) n = static_cast<size_t>(kScreenCols - x);
  for (size_t i = 0; i < n; ++i) Screen[y][x + i] = Cell{static_cast<uint8_t>(s[i]), TextAttr};
}

}  // namespace moxi
