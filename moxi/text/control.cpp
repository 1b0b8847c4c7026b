#include "moxi/text/control.h"

#include <cstring>

namespace moxi {

namespace {
// PendingCode: the backtick sequence collected so far, grave accent first.
char pendingCode[10];
size_t pendingLen = 0;
}  // namespace

// So far only the framing of backtick codes: a doubled grave accent writes
// one, and the centre code (acted on by the door device) writes nothing.
// Every other character and code passes through unchanged.
int TranslateCharInto(uint8_t ch, char* out) {
  const char c = static_cast<char>(ch);
  if (!BacktickCodes || (c != '`' && pendingLen == 0)) {
    out[0] = c;
    return 1;
  }
  if (pendingLen == 0) {
    pendingCode[pendingLen++] = '`';
    return 0;
  }
  if (pendingLen == 1 && (c == 'C' || c == 'c')) {
    pendingCode[pendingLen++] = c;
    return 0;
  }
  if (pendingLen == 1 && c == '`') {
    pendingLen = 0;
    out[0] = '`';
    return 1;
  }
  if (pendingLen == 2 && c == ':') {
    pendingLen = 0;
    return 0;
  }
  // Not a code this interpreter knows yet: written out unchanged.
  const size_t n = pendingLen;
  std::memcpy(out, pendingCode, n);
  out[n] = c;
  pendingLen = 0;
  return static_cast<int>(n + 1);
}

std::string TranslateChar(uint8_t ch) {
  char out[kTranslateMax];
  const int n = TranslateCharInto(ch, out);
  return std::string(out, static_cast<size_t>(n));
}

bool TranslateIdle() { return pendingLen == 0; }

void ResetControlState() { pendingLen = 0; }

void InstallControlCodes() { Translator = {TranslateCharInto, TranslateChar, TranslateIdle}; }

}  // namespace moxi
