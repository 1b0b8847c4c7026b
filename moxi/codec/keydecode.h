// Host terminal bytes -> BIOS keys (a byte, or 0 and the scan code).
// Resumable at any byte; a lone ESC is decided by the caller's timeout.
#pragma once

#include <cstdint>

#include "moxi/codec/cp437.h"

namespace moxi {

// BIOS scan codes of the extended keys.
namespace scan {
inline constexpr uint8_t F1 = 0x3B, F10 = 0x44, F11 = 0x85, F12 = 0x86;
inline constexpr uint8_t ShiftF1 = 0x54, CtrlF1 = 0x5E, AltF1 = 0x68, AltF10 = 0x71;
inline constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D;
inline constexpr uint8_t End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
inline constexpr uint8_t CtrlLeft = 0x73, CtrlRight = 0x74, CtrlEnd = 0x75, CtrlPgDn = 0x76;
inline constexpr uint8_t CtrlHome = 0x77, CtrlPgUp = 0x84, CtrlUp = 0x8D, CtrlDown = 0x91;
inline constexpr uint8_t ShiftTab = 0x0F;
}  // namespace scan

// BIOS scan code of Alt + an ASCII letter or digit (either case); 0 for none.
uint8_t AltScanCode(uint8_t ch);

class KeyDecoder {
 public:
  static constexpr int kMaxOut = 4;
  // Lone-ESC timeout the host applies to Pending().
  static constexpr int kEscTimeoutMs = 50;

  // utf8: the terminal sends UTF-8, which is turned back into code page 437;
  // otherwise its bytes are code page 437 already. A byte that no UTF-8 text
  // holds, 0x80 + a letter or digit, is that key with Alt (a terminal whose
  // Meta key sets the eighth bit). latin1Meta: the terminal sends such a byte
  // as the UTF-8 character U+0080 + key (xterm's eightBitInput in a UTF-8
  // locale), or as the byte itself without UTF-8; then U+00C1 and the rest
  // (or the bytes) are Alt keys, not accented letters.
  explicit KeyDecoder(bool utf8 = false, bool latin1Meta = false) : utf8_(utf8), latin1Meta_(latin1Meta) {}

  // One byte in; the key bytes it completes go to out. Returns their count.
  int Feed(uint8_t b, uint8_t* out);
  // A sequence has started and waits for more bytes.
  bool Pending() const { return state_ != State::Ground || utf8dec_.Pending(); }
  // The timeout ran out: what was pending becomes keys (a lone ESC is ESC).
  int Expire(uint8_t* out);
  void Reset();

 private:
  enum class State { Ground, Esc, EscEsc, Csi, CsiLinux, Ss3, Skip };
  int Ground(uint8_t b, uint8_t* out);
  int AfterEsc(uint8_t b, uint8_t* out);
  int FinishCsi(uint8_t final, uint8_t* out);
  int FinishSs3(uint8_t final, uint8_t* out);
  // A control byte inside a sequence: the sequence is dropped, the byte counts.
  int Abort(uint8_t b, uint8_t* out);
  void StartSequence(State s, bool alt);
  void Param(uint8_t b);

  int MetaKey(uint8_t b, uint8_t* out) const;

  bool utf8_;
  bool latin1Meta_;
  uint8_t lead_ = 0;  // first byte of the UTF-8 sequence being read
  int got_ = 0;       // its bytes so far
  State state_ = State::Ground;
  bool alt_ = false;    // ESC before the sequence: Alt held
  bool priv_ = false;   // private marker (< = > ?): the sequence is dropped
  bool inter_ = false;  // intermediate byte seen: dropped
  bool any_ = false;    // a digit or ';' seen
  int cur_ = 0;         // index of the parameter being read
  int params_[4] = {0, 0, 0, 0};
  int length_ = 0;
  Utf8Decoder utf8dec_;
};

}  // namespace moxi
