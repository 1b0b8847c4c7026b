#include "moxi/codec/keydecode.h"

namespace moxi {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kMaxSequence = 32;  // longer sequences are swallowed up to their final byte

// BIOS Alt scan codes of the letters a-z.
constexpr uint8_t kAltLetter[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

enum Mod { kShift = 1, kAlt = 2, kCtrl = 4 };

// Editing and cursor keys: scan codes plain (also with Shift), with Ctrl, with Alt.
enum Nav { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kNavCount };
struct NavScan {
  uint8_t plain, ctrl, alt;
};
constexpr NavScan kNavScan[kNavCount] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
    {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3}};

// F1-F12: plain, Shift, Ctrl, Alt.
constexpr uint8_t kFnScan[12][4] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C}};

// Number before "~" (vt220, xterm, Linux console, rxvt, tmux/screen):
// a key id, 100 + n for Fn, -1 unknown.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;  // 1~ tmux/screen/Linux, 7~ rxvt
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;   // 4~ tmux/screen/Linux, 8~ rxvt
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return 100 + n - 10;
    case 17: case 18: case 19: case 20: case 21: return 100 + n - 11;
    case 23: case 24: return 100 + n - 12;
    default: return -1;
  }
}

// Final letter of CSI / SS3 cursor and function keys; -1 unknown.
int LetterKey(uint8_t f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return 101;
    case 'Q': return 102;
    case 'R': return 103;
    case 'S': return 104;
    default: return -1;
  }
}

int Emit(uint8_t* out, uint8_t scan) {
  out[0] = 0;
  out[1] = scan;
  return 2;
}

// Modifier parameter as sent by xterm: 1 + Shift(1) + Alt(2) + Ctrl(4).
int ModBits(int param) { return param > 1 ? (param - 1) & 7 : 0; }

int EmitKey(int key, int mods, uint8_t* out) {
  if (key >= 100) {
    const uint8_t* f = kFnScan[key - 101];
    if (mods & kAlt) return Emit(out, f[3]);
    if (mods & kCtrl) return Emit(out, f[2]);
    if (mods & kShift) return Emit(out, f[1]);
    return Emit(out, f[0]);
  }
  const NavScan& n = kNavScan[key];
  if (mods & kAlt) return Emit(out, n.alt);
  if (mods & kCtrl) return Emit(out, n.ctrl);
  return Emit(out, n.plain);
}

}  // namespace

uint8_t AltScanCode(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return kAltLetter[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kAltLetter[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
  if (ch == '0') return 0x81;
  if (ch == '-') return 0x82;
  if (ch == '=') return 0x83;
  return 0;
}

void KeyDecoder::Reset() {
  got_ = 0;
  state_ = State::Ground;
  alt_ = false;
  utf8dec_.Reset();
}

void KeyDecoder::StartSequence(State s, bool alt) {
  state_ = s;
  alt_ = alt;
  priv_ = inter_ = any_ = false;
  cur_ = 0;
  length_ = 0;
  for (int& p : params_) p = 0;
}

void KeyDecoder::Param(uint8_t b) {
  any_ = true;
  if (b == ';') {
    ++cur_;
    return;
  }
  if (cur_ < 4 && params_[cur_] < 10000) params_[cur_] = params_[cur_] * 10 + (b - '0');
}

int KeyDecoder::MetaKey(uint8_t b, uint8_t* out) const {
  uint8_t s = b >= 0x80 ? AltScanCode(static_cast<uint8_t>(b & 0x7F)) : 0;
  return s ? Emit(out, s) : 0;
}

int KeyDecoder::Ground(uint8_t b, uint8_t* out) {
  if (utf8_ && (b >= 0x80 || utf8dec_.Pending())) {
    if (!utf8dec_.Pending()) {
      lead_ = b;
      got_ = 0;
    }
    ++got_;
    long cp = utf8dec_.Feed(b);
    if (cp == -1) return 0;
    if (cp == -2) {
      // Not UTF-8. A high byte on its own, or one that the next byte shows
      // was alone, is an eighth-bit Meta key; anything else is dropped.
      if (got_ == 1) return MetaKey(b, out);
      int n = got_ == 2 ? MetaKey(lead_, out) : 0;
      if ((b & 0xC0) != 0x80) n += Ground(b, out + n);  // it starts afresh
      return n;
    }
    if (latin1Meta_ && cp >= 0x80 && cp <= 0xFF) {
      if (int n = MetaKey(static_cast<uint8_t>(cp), out)) return n;
    }
    int c = UnicodeToCp437(static_cast<char32_t>(cp));
    if (c < 0) return 0;  // no such character on a PC keyboard
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (latin1Meta_ && b >= 0x80) {
    if (int n = MetaKey(b, out)) return n;
  }
  if (b == kEsc) {
    state_ = State::Esc;
    return 0;
  }
  out[0] = b == 0x7F ? 8 : b;  // the PC's Backspace key gives BS
  return 1;
}

int KeyDecoder::AfterEsc(uint8_t b, uint8_t* out) {
  if (b == '[') {
    StartSequence(State::Csi, false);
    return 0;
  }
  if (b == 'O') {
    StartSequence(State::Ss3, false);
    return 0;
  }
  if (b == kEsc) {
    state_ = State::EscEsc;
    return 0;
  }
  state_ = State::Ground;
  if (uint8_t s = AltScanCode(b)) return Emit(out, s);
  out[0] = kEsc;
  return 1 + Ground(b, out + 1);
}

int KeyDecoder::Abort(uint8_t b, uint8_t* out) {
  state_ = State::Ground;
  return Ground(b, out);
}

int KeyDecoder::Feed(uint8_t b, uint8_t* out) {
  switch (state_) {
    case State::Ground:
      return Ground(b, out);
    case State::Esc:
      return AfterEsc(b, out);
    case State::EscEsc:
      if (b == '[' || b == 'O') {
        StartSequence(b == '[' ? State::Csi : State::Ss3, true);
        return 0;
      }
      out[0] = kEsc;
      state_ = State::Esc;
      return 1 + AfterEsc(b, out + 1);
    case State::Csi:
      if (b < 0x20 || b >= 0x80) return Abort(b, out);
      if (++length_ > kMaxSequence) {
        state_ = State::Skip;
        return 0;
      }
      if (b == '[' && length_ == 1) {
        state_ = State::CsiLinux;  // Linux console F1-F5: ESC [ [ A..E
        return 0;
      }
      if ((b >= '0' && b <= '9') || b == ';') Param(b);
      else if (b >= 0x3C && b <= 0x3F) priv_ = true;
      else if (b < 0x30) inter_ = true;
      else if (b >= 0x40) {
        state_ = State::Ground;
        return FinishCsi(b, out);
      }
      return 0;
    case State::CsiLinux:
      state_ = State::Ground;
      if (b >= 'A' && b <= 'E') return EmitKey(101 + (b - 'A'), alt_ ? kAlt : 0, out);
      if (b < 0x20 || b >= 0x80) return Ground(b, out);
      return 0;
    case State::Ss3:
      if (b < 0x20 || b >= 0x80) return Abort(b, out);
      if (++length_ > kMaxSequence) {
        state_ = State::Skip;
        return 0;
      }
      if ((b >= '0' && b <= '9') || b == ';') {
        Param(b);
        return 0;
      }
      state_ = State::Ground;
      if (b >= 0x40) return FinishSs3(b, out);
      return 0;
    case State::Skip:
      if (b < 0x20 || b >= 0x80) return Abort(b, out);
      if (b >= 0x40) state_ = State::Ground;
      return 0;
  }
  return 0;
}

int KeyDecoder::FinishCsi(uint8_t final, uint8_t* out) {
  if (priv_ || inter_) return 0;  // mouse, focus and other reports are not keys
  int mods = alt_ ? kAlt : 0;
  // A character key with modifiers: CSI 27 ; m ; c ~ (xterm modifyOtherKeys)
  // and CSI c ; m u. Of these only Alt + letter or digit is a PC key.
  if ((final == '~' && params_[0] == 27 && cur_ == 2) || (final == 'u' && cur_ == 1)) {
    int c = final == 'u' ? params_[0] : params_[2];
    int m = ModBits(params_[1]) | mods;
    uint8_t s = c < 0x80 ? AltScanCode(static_cast<uint8_t>(c)) : 0;
    return (m & kAlt) && !(m & kCtrl) && s ? Emit(out, s) : 0;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    int key = TildeKey(params_[0]);
    if (key < 0) return 0;
    if (cur_ >= 1) mods |= ModBits(params_[1]);
    if (final == '^' || final == '@') mods |= kCtrl;  // rxvt
    if (final == '$' || final == '@') mods |= kShift;
    return EmitKey(key, mods, out);
  }
  if (final == 'Z') return Emit(out, scan::ShiftTab);
  if (final >= 'a' && final <= 'd') {  // rxvt Shift+arrow
    static constexpr int kArrow[4] = {kUp, kDown, kRight, kLeft};
    return EmitKey(kArrow[final - 'a'], mods, out);
  }
  int key = LetterKey(final);
  if (key < 0) return 0;
  // CSI 1;5D (xterm) and CSI 5D (old xterm) both carry the modifier last.
  if (cur_ >= 1) mods |= ModBits(params_[1]);
  else if (any_) mods |= ModBits(params_[0]);
  return EmitKey(key, mods, out);
}

int KeyDecoder::FinishSs3(uint8_t final, uint8_t* out) {
  int mods = alt_ ? kAlt : 0;
  if (any_ && cur_ < 4) mods |= ModBits(params_[cur_]);  // surplus fields: no modifier
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrow
    static constexpr int kArrow[4] = {kUp, kDown, kRight, kLeft};
    return EmitKey(kArrow[final - 'a'], mods | kCtrl, out);
  }
  int key = LetterKey(final);
  if (key >= 0) return EmitKey(key, mods, out);
  // Application keypad.
  if (final >= 'p' && final <= 'y') {
    out[0] = static_cast<uint8_t>('0' + (final - 'p'));
    return 1;
  }
  static constexpr char kPad[] = "j*k+l,m-n.o/M\rX=";
  for (int i = 0; kPad[i]; i += 2)
    if (kPad[i] == final) {
      out[0] = static_cast<uint8_t>(kPad[i + 1]);
      return 1;
    }
  return 0;
}

int KeyDecoder::Expire(uint8_t* out) {
  State s = state_;
  bool bare = !any_ && length_ == 0;
  bool alt = alt_;
  // A UTF-8 lead byte that nothing followed: an eighth-bit Meta key.
  bool metaLead = s == State::Ground && utf8dec_.Pending() && got_ == 1;
  uint8_t lead = lead_;
  Reset();
  int n = 0;
  if (metaLead) return MetaKey(lead, out);
  switch (s) {
    case State::Esc:
      out[n++] = kEsc;
      break;
    case State::EscEsc:
      out[n++] = kEsc;
      out[n++] = kEsc;
      break;
    case State::Csi:
    case State::Ss3:
      // ESC [ or ESC O on its own is the Alt key with that character.
      if (bare) {
        if (alt) out[n++] = kEsc;
        n += Emit(out + n, s == State::Csi ? 0x1A : AltScanCode('O'));
      }
      break;
    default:
      break;  // a cut-off sequence is dropped
  }
  return n;
}

}  // namespace moxi
