// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/codec/comm_utf8.h"

#include "moxi/codec/cp437.h"

namespace moxi {

namespace {
constexpr uint8_t kCtrlV = 0x16, kCtrlY = 0x19;

// Argument bytes after ^V and the command byte; -1: not an AVATAR command.
int AvatarArgs(uint8_t cmd) {
  switch (cmd) {
    case 1: return 1;                 // ^V^A attr
    case 2: case 3: case 4: case 5:
    case 6: case 7: case 9: case 14: return 0;
    case 8: return 2;                 // ^V^H row col
    case 10: case 11: return 5;       // ^V^J / ^V^K n t l b r
    case 12: return 3;                // ^V^L attr rows cols
    case 13: return 4;                // ^V^M attr ch rows cols
    default: return -1;
  }
}

void EncodeText(uint8_t b, uint8_t* out, size_t& len) {
  if (b < 0x80) {
    out[len++] = b;
    return;
  }
  const char32_t u = Cp437ToUnicode(b);
  if (u < 0x800) {
    out[len++] = static_cast<uint8_t>(0xC0 | (u >> 6));
    out[len++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  } else {
    out[len++] = static_cast<uint8_t>(0xE0 | (u >> 12));
    out[len++] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[len++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  }
}
}  // namespace

void Utf8Encoder::Put(uint8_t b, uint8_t* out, size_t& len) {
  if (raw_ > 0) {
    --raw_;
    out[len++] = b;
    return;
  }
  switch (state_) {
    case State::AfterV: {
      state_ = State::Text;
      if (b == kCtrlY) {
        state_ = State::RepeatLen;
        out[len++] = b;
        return;
      }
      const int args = AvatarArgs(b);
      if (args < 0) break;  // ^V and b are plain text
      raw_ = static_cast<unsigned>(args);
      out[len++] = b;
      return;
    }
    case State::RepeatLen:
      // ^V^Y len pattern... count
      state_ = State::Text;
      raw_ = b + 1u;
      out[len++] = b;
      return;
    case State::Text:
      if (b == kCtrlV) {
        state_ = State::AfterV;
        out[len++] = b;
        return;
      }
      if (b == kCtrlY) {  // ^Y ch count
        raw_ = 2;
        out[len++] = b;
        return;
      }
      break;
  }
  EncodeText(b, out, len);
}

void Utf8ToCp437::Put(uint8_t b, std::string& out) {
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--need_ > 0) return;
      int c = -1;
      if (cp_ >= min_ && cp_ <= 0x10FFFF && (cp_ < 0xD800 || cp_ > 0xDFFF)) c = UnicodeToCp437(cp_);
      // Only the upper half is text here: a glyph of a control code stays '?'.
      out += static_cast<char>(c >= 0x80 ? c : '?');
      return;
    }
    // Cut short: the partial character is lost, b starts afresh.
    need_ = 0;
    out += '?';
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1, cp_ = b & 0x1F, min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2, cp_ = b & 0x0F, min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3, cp_ = b & 0x07, min_ = 0x10000;
  } else {
    out += '?';  // stray continuation byte, or a lead byte UTF-8 never uses
  }
}

void Utf8ToCp437::Feed(const uint8_t* p, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) Put(p[i], out);
}

}  // namespace moxi
