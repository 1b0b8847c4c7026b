#include "support/vterm.h"

#ifdef MOXI_HAVE_VTERM

#include <vterm.h>

#include "moxi/codec/cp437.h"

namespace moxi::test {
namespace {

// ANSI colour digit <-> PC colour number; the map is its own inverse.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

VTermScreenCallbacks MakeCallbacks() {
  VTermScreenCallbacks cb{};
  return cb;
}

}  // namespace

int VTerminal::SetTermProp(int prop, const void* val, void* user) {
  auto* self = static_cast<VTerminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    self->cursorVisible_ = static_cast<const VTermValue*>(val)->boolean != 0;
  }
  return 1;
}

VTerminal::VTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb = MakeCallbacks();
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      return SetTermProp(prop, val, user);
    };
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // As xterm: ?1049 switches screens and brings the saved cursor back.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VTerminal::~VTerminal() { vterm_free(vt_); }

void VTerminal::FeedUtf8(const std::string& bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VTerminal::FeedCp437(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      utf8.push_back(static_cast<char>(b));
    } else {
      AppendCp437Utf8(utf8, b);
    }
  }
  FeedUtf8(utf8);
}

char32_t VTerminal::CellChar(int col, int row) const {
  VTermScreenCell cell;
  VTermPos pos{row, col};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return U' ';
  char32_t ch = cell.chars[0];
  return ch == 0 ? U' ' : ch;
}

std::string VTerminal::RowUtf8(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) AppendUtf8(out, CellChar(c, row));
  return out;
}

std::string VTerminal::TextAt(int col, int row, int len) const {
  std::string out;
  for (int c = col; c < col + len && c < cols_; ++c) {
    int b = UnicodeToCp437(CellChar(c, row));
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::string VTerminal::RowCp437(int row) const { return TextAt(0, row, cols_); }

std::string VTerminal::DumpCp437() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    std::string line = RowCp437(r);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (r + 1 < rows_) out += '\n';
  }
  return out;
}

uint8_t VTerminal::PcAttr(int col, int row) const {
  VTermScreenCell cell;
  VTermPos pos{row, col};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return 0x07;
  auto pc = [](const VTermColor& c, uint8_t dflt, bool& bright) -> uint8_t {
    if (!VTERM_COLOR_IS_INDEXED(&c)) return dflt;
    uint8_t idx = c.indexed.idx;
    if (idx >= 8 && idx < 16) {
      bright = true;
      idx -= 8;
    }
    return idx < 8 ? kAnsiToPc[idx] : dflt;
  };
  bool fgBright = cell.attrs.bold != 0, bgBright = false;
  uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : pc(cell.fg, 7, fgBright);
  uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : pc(cell.bg, 0, bgBright);
  if (cell.attrs.reverse) std::swap(fg, bg);
  uint8_t attr = static_cast<uint8_t>(fg | (fgBright ? 0x08 : 0) | (bg << 4));
  if (cell.attrs.blink || bgBright) attr |= 0x80;
  return attr;
}

int VTerminal::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

int VTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

}  // namespace moxi::test

#endif  // MOXI_HAVE_VTERM
