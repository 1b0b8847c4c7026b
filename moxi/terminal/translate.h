// The output channel's seam for control codes. The interpreter lives with the
// texts and installs itself at start-up; until then every byte passes unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

extern bool BacktickCodes;
extern bool ControlCodes;
extern bool TextColours;

// The most bytes the string-free path writes for one character.
inline constexpr int kTranslateMax = 16;

namespace seam {
struct TranslateHooks {
  // Writes ch's result to out and returns its length, or -1, having done
  // nothing, when ch needs the string path (it may act or write itself).
  int (*into)(uint8_t ch, char* out);
  std::string (*full)(uint8_t ch);
  bool (*idle)();  // nothing is being collected
  // What a ^F (6) or ^K (11) code followed by ch shows, for measuring a
  // centred line: no action, no change of the interpreter's state.
  std::string (*value)(uint8_t kind, uint8_t ch);
  // Bit c set: control character c (below 32) is a code while ControlCodes is on.
  uint32_t controls;
};
extern TranslateHooks Translator;
}  // namespace seam

inline int TranslateInto(uint8_t ch, char* out) {
  if (seam::Translator.into != nullptr) return seam::Translator.into(ch, out);
  out[0] = static_cast<char>(ch);
  return 1;
}
inline std::string TranslateFull(uint8_t ch) {
  return seam::Translator.full != nullptr ? seam::Translator.full(ch) : std::string(1, static_cast<char>(ch));
}
// While this holds, every byte TranslatePlain accepts comes out unchanged,
// so the output path may copy runs of them.
inline bool TranslatorIdle() { return seam::Translator.idle == nullptr || seam::Translator.idle(); }
inline uint32_t TranslateControls() { return ControlCodes ? seam::Translator.controls : 0; }
inline bool TranslatePlain(uint8_t ch) {
  if (ch == '`') return !BacktickCodes;
  return ch >= 32 || ((TranslateControls() >> ch) & 1u) == 0;
}

}  // namespace moxi
