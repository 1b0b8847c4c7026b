#include "moxi/text/lineinput.h"

#include <algorithm>
#include <string_view>

#include "moxi/platform/console.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "moxi/util/strings.h"

namespace moxi {

bool EditClearFirst = true, EditCursorAtEnd = true, EditInsert = true;

namespace {

// BIOS scan codes of the editing keys.
enum Scan : uint8_t {
  kScanShiftTab = 15,
  kScanHome = 71,
  kScanUp = 72,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanIns = 82,
  kScanDel = 83,
  kScanCtrlLeft = 115,
  kScanCtrlRight = 116,
};

constexpr char kCtrlV = 22, kCtrlY = 25, kBackspace = 8, kBell = 7;

class EditField {
 public:
  EditField(std::string& s, uint8_t width, char fill)
      : s_(s), width_(width), fill_(fill), col0_(WhereX()), row_(WhereY()) {}

  // Shows the string and the fill, and places the cursor.
  void Start() {
    if (s_.size() > width_) s_.resize(width_);
    Echo("", s_, "");
    SendRepeated(fill_, static_cast<uint8_t>(width_ - s_.size()));
    shown_ = width_;
    MoveTo(EditCursorAtEnd ? s_.size() : 0);
  }

  size_t Pos() const { return p_; }
  size_t Len() const { return s_.size(); }
  const std::string& Text() const { return s_; }

  void Clear() {
    MoveTo(s_.size());
    std::string rub;
    rub.reserve(s_.size() * 3);
    for (size_t i = 0; i < s_.size(); ++i) {
      rub += kBackspace;
      rub += fill_;
      rub += kBackspace;
    }
    if (!rub.empty()) DoorWrite(rub);
    s_.clear();
    p_ = shown_ = 0;
  }

  void Insert(char c) {
    s_.insert(p_, 1, c);
    Echo("", s_.substr(p_), "");
    shown_ = s_.size();
    ++p_;
    MoveTo(p_);
  }

  void Overwrite(char c) {
    if (p_ == s_.size())
      s_ += c;
    else
      s_[p_] = c;
    Echo("", {&c, 1}, "");
    shown_ = ++p_;
  }

  void Backspace() {
    if (p_ == 0) return;
    s_.erase(p_ - 1, 1);
    --p_;
    Echo("\b", s_.substr(p_), {&fill_, 1});
    shown_ = s_.size() + 1;
    MoveTo(p_);
  }

  void Delete() {
    if (p_ >= s_.size()) return;
    s_.erase(p_, 1);
    Echo("", s_.substr(p_), {&fill_, 1});
    shown_ = s_.size() + 1;
    MoveTo(p_);
  }

  void WordLeft() {
    if (p_ == 0) return;
    size_t i = p_ - 1;
    while (i > 0 && s_[i] == ' ') --i;
    while (i > 0 && s_[i - 1] != ' ') --i;
    MoveTo(i);
  }

  void WordRight() {
    if (p_ == s_.size()) return;
    size_t i = p_;  // from the character under the cursor, so a single blank never hides the next word
    while (i < s_.size() && s_[i] != ' ') ++i;
    while (i < s_.size() && s_[i] == ' ') ++i;
    MoveTo(i);
  }

  // Cursor to position p of the field; shown_ is where the cursor is now.
  void MoveTo(size_t p) {
    p_ = p;
    if (p == shown_) return;
    // A plain terminal can only move right by writing: rewrite what is there.
    if (p > shown_ && DoorStarted && !RemoteMuted && !TheSession.AnsiMode && !TheSession.AvatarMode) {
      const size_t end = std::min(p, s_.size());
      const size_t from = std::min(shown_, end);
      Echo("", s_.substr(from, end - from), std::string(p - std::max(shown_, end), fill_));
    } else {
      DoorGotoXY(static_cast<uint8_t>(col0_ + static_cast<int>(p)), static_cast<uint8_t>(row_));
    }
    shown_ = p;
  }

 private:
  // The field's text between bytes of the editor's own: what was typed or
  // given is shown, never carried out (no code runs, controls show as '?').
  static void Echo(std::string_view before, std::string_view text, std::string_view after) {
    std::string out(before);
    out.append(ShownText(text)).append(after);
    WriteWithoutCodes(out);
  }

  std::string& s_;
  size_t width_;
  char fill_;
  int col0_, row_;
  size_t p_ = 0;      // characters before the cursor
  size_t shown_ = 0;  // field position of the screen cursor
};

// Carries out an extended key; the result is its exit code (0 for most keys).
uint8_t ExtendedKey(EditField& f, bool& insert, uint8_t scan) {
  switch (scan) {
    case kScanHome: f.MoveTo(0); break;
    case kScanEnd: f.MoveTo(f.Len()); break;
    case kScanLeft:
      if (f.Pos() == 0) return kEditLeftOut;
      f.MoveTo(f.Pos() - 1);
      break;
    case kScanRight:
      if (f.Pos() >= f.Len()) return kEditRightOut;
      f.MoveTo(f.Pos() + 1);
      break;
    case kScanUp: return kEditUp;
    case kScanDown: return kEditDown;
    case kScanShiftTab: return kEditShiftTab;
    case kScanIns: insert = !insert; break;
    case kScanDel: f.Delete(); break;
    case kScanCtrlLeft: f.WordLeft(); break;
    case kScanCtrlRight: f.WordRight(); break;
    default: break;
  }
  return kEditExtended;
}

}  // namespace

uint8_t EditLine(std::string& s, uint8_t width, const std::bitset<256>& allowedKeys,
                 const std::bitset<256>& exitKeys, char fill) {
  std::bitset<256> allowed = allowedKeys;
  if (BacktickCodes) allowed.reset('`');  // it would start a colour code on output
  EditField f(s, width, fill);
  f.Start();
  bool insert = EditInsert;
  bool clearFirst = EditClearFirst;
  for (;;) {
    uint8_t key = GetKey();
    if (key == 0) {
      key = ExtendedKey(f, insert, GetKey());
    } else if (key == kCtrlY) {
      f.Clear();
    } else if (key == kCtrlV) {
      insert = !insert;
    } else if (key == kBackspace) {
      f.Backspace();
    } else if (allowed[key] && width > 0 &&
               (clearFirst || (f.Pos() < width && (f.Len() < width || !insert)))) {
      if (clearFirst) f.Clear();
      if (insert)
        f.Insert(static_cast<char>(key));
      else
        f.Overwrite(static_cast<char>(key));
      if (f.Pos() == width) key = kEditFull;
    } else if (!exitKeys[key]) {
      DoorWrite(kBell);
    }
    clearFirst = false;
    if (exitKeys[key]) return key;
  }
}

}  // namespace moxi
