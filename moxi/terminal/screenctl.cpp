#include "moxi/terminal/screenctl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"

namespace moxi {

seam::ScreenHooks seam::ScreenServices{};

bool ForceClearScreen = true;

struct SavedScreen {
  uint8_t left, top, col, row, w, h, attr, page;
  std::vector<Cell> cells;  // h rows of w cells, top row first
};

namespace {

bool RemoteOn() { return DoorStarted && !RemoteMuted; }
bool StatusShown() { return TheSession.StatusPage < 10; }

// Codes sent outside a flush go to the line at once.
void Send(const char* s, size_t n) {
  SendString(std::string(s, n));
  FlushPort();
}
void Send(const std::string& s) { Send(s.data(), s.size()); }

// Appends n in decimal.
char* PutNum(char* p, int n) {
  char tmp[8];
  int len = 0;
  do {
    tmp[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) *p++ = tmp[--len];
  return p;
}

// The shortest ESC [ form that takes the cursor from (cx, cy) to (x, y).
std::string AnsiCursorCode(int x, int y, int cx, int cy) {
  char best[16];
  size_t bestLen = sizeof best;
  auto offer = [&](const char* s, size_t n) {
    if (n < bestLen) {
      std::memcpy(best, s, n);
      bestLen = n;
    }
  };
  char b[16];
  char* p;
  p = PutNum(b + 2, y);  // ESC [ y ; x H
  *p++ = ';';
  p = PutNum(p, x);
  *p++ = 'H';
  offer(b, p - b);
  if (x == 1) {  // ESC [ y H
    p = PutNum(b + 2, y);
    *p++ = 'H';
    offer(b, p - b);
  }
  if (y == 1) {  // ESC [ ; x H
    b[2] = ';';
    p = PutNum(b + 3, x);
    *p++ = 'H';
    offer(b, p - b);
  }
  if (x == 1 && y == 1) {  // ESC [ H
    b[2] = 'H';
    offer(b, 3);
  }
  if (x == cx) {  // CUU / CUD
    p = PutNum(b + 2, std::abs(y - cy));
    *p++ = y < cy ? 'A' : 'B';
    offer(b, p - b);
  }
  if (y == cy) {  // CUB / CUF
    p = PutNum(b + 2, std::abs(x - cx));
    *p++ = x < cx ? 'D' : 'C';
    offer(b, p - b);
  }
  best[0] = '\x1b';
  best[1] = '[';
  return std::string(best, bestLen);
}

// Plain terminal: line ends, blanks and backspaces, stopping when the
// cursor no longer moves (it can only go down and sideways).
void PlainMove(int x, int y) {
  while (WhereY() < y) {
    const int before = WhereY();
    DoorWrite(std::string("\r\n"));
    if (WhereY() == before) break;
  }
  while (WhereX() != x) {
    const int before = WhereX();
    DoorWrite(WhereX() < x ? ' ' : '\b');
    if (WhereX() == before) break;
  }
}

}  // namespace

void SendColour() {
  const uint8_t a = TextAttr, r = RemoteAttr;
  if (a == r) return;
  if (TheSession.AvatarMode) {
    AvatarInsert = false;
    if ((a ^ r) == 0x80 && (a & 0x80)) {
      Send("\x16\x02", 2);
    } else {
      char code[5] = {'\x16', '\x01', static_cast<char>(a & 0x7F), '\x16', '\x02'};
      Send(code, (a & 0x80) ? 5 : 3);
    }
  } else if (TheSession.AnsiMode) {
    int fg = a & 7, bg = (a >> 4) & 7;
    const bool bold = a & 0x08, blink = a & 0x80;
    bool fgCh = fg != (r & 7), bgCh = bg != ((r >> 4) & 7);
    bool boldCh = bold != bool(r & 0x08), blinkCh = blink != bool(r & 0x80);
    fg = ColourMap[fg];
    bg = ColourMap[bg];
    std::string p;
    // ANSI can switch bold and blink off only by a reset.
    if ((boldCh && !bold) || (blinkCh && !blink)) {
      p = "0;";
      fgCh = fg != 7;
      bgCh = bg != 0;
      boldCh = bold;
      blinkCh = blink;
    }
    if (boldCh && bold) p += "1;";
    if (blinkCh && blink) p += "5;";
    if (fgCh) p += {'3', static_cast<char>('0' + fg), ';'};
    if (bgCh) p += {'4', static_cast<char>('0' + bg), ';'};
    if (!p.empty()) p.pop_back();
    Send("\x1b[" + p + "m");
  }
  if (TheSession.AvatarMode || TheSession.AnsiMode) RemoteAttr = a;
}

namespace {
void ColourChanged() {
  if (RemoteOn() && (TheSession.AnsiMode || TheSession.AvatarMode)) SendColour();
}
}  // namespace

void SetForeground(uint8_t c) {
  if (c < 16) {
    TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | c);
  } else {
    TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (c & 0x0F) | 0x80);
  }
  ColourChanged();
}

void SetBackground(uint8_t c) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((c & 7) << 4));
  ColourChanged();
}

void LowIntensity() {
  TextAttr &= 0xF7;
  ColourChanged();
}

void HighIntensity() {
  TextAttr |= 0x08;
  ColourChanged();
}

void DoorGotoXY(uint8_t x8, uint8_t y8) {
  int x = x8, y = y8;
  if (!RemoteOn()) {
    GotoXY(x, y);
    return;
  }
  // Column or row 0 is taken as 1: no terminal has it.
  x = std::clamp(x, 1, kScreenCols);
  y = std::clamp(y, 1, kScreenRows);
  if (StatusShown() && y > 23) y = 23;
  const int cx = WhereX(), cy = WhereY();
  if (x == cx && y == cy) return;
  if (TheSession.AvatarMode) {
    AvatarInsert = false;
    if (x == cx && y == cy + 1) {
      Send("\x16\x04", 2);
    } else if (x == cx && y == cy - 1) {
      Send("\x16\x03", 2);
    } else if (y == cy && x == cx + 1) {
      Send("\x16\x06", 2);
    } else if (y == cy && x == cx - 1) {
      Send("\x16\x05", 2);
    } else {
      const char code[4] = {'\x16', '\x08', static_cast<char>(y), static_cast<char>(x)};
      Send(code, 4);
    }
    GotoXY(x, y);
  } else if (TheSession.AnsiMode) {
    Send(AnsiCursorCode(x, y, cx, cy));
    GotoXY(x, y);
  } else {
    PlainMove(x, y);
  }
}

bool ClearDoorScreen() {
  if (!RemoteOn()) {
    ClrScr();
    return false;
  }
  DoorWrite(std::string());
  const bool asked = (TheSession.AnsiMode || TheSession.AvatarMode) && (TheSession.Attributes & 0x02);
  if (ForceClearScreen || asked) {
    DoorWrite(std::string(":\b \b"));
    TextAttr = RemoteAttr = 3;
    ClrScr();
    if (TheSession.AnsiMode && !TheSession.AvatarMode) {
      Send("\x1b[0;36m\x1b[2J\x1b[H", 14);
    } else {
      AvatarInsert = false;
      Send("\x16\x01\x03\x0c", 4);
    }
  }
  return true;
}

void DoorClrScr() {
  if (ClearDoorScreen() && seam::ScreenServices.nodeMessages != nullptr) seam::ScreenServices.nodeMessages();
}

void DoorClrEol() {
  ClrEol();
  if (!RemoteOn()) return;
  if (TheSession.AvatarMode) {
    AvatarInsert = false;
    Send("\x16\x07", 2);
  } else if (TheSession.AnsiMode) {
    Send("\x1b[K", 3);
  } else {
    while (WhereX() < kScreenCols) {
      const int before = WhereX();
      DoorWrite(' ');
      if (WhereX() <= before) break;
    }
  }
}

void SendRepeated(char ch, uint8_t n) {
  if (DoorStarted && TheSession.AvatarMode && n >= 3) {
    DoorWrite(std::string{'\x19', ch, static_cast<char>(n)});
  } else if (n > 0) {
    DoorWrite(std::string(n, ch));
  }
}

SavedScreen* SaveScreen(uint8_t left, uint8_t top, uint8_t w, uint8_t h) {
  auto* b = new SavedScreen{left, top, static_cast<uint8_t>(WhereX()), static_cast<uint8_t>(WhereY()), w, h,
                            RemoteAttr, TheSession.StatusPage, {}};
  b->cells.assign(static_cast<size_t>(w) * h, Cell{' ', 7});
  for (int r = 0; r < h; ++r) {
    const int row = top - 1 + r;
    if (row < 0 || row >= kScreenRows) continue;
    for (int c = 0; c < w; ++c) {
      const int col = left - 1 + c;
      if (col >= 0 && col < kScreenCols) b->cells[static_cast<size_t>(r) * w + c] = Screen[row][col];
    }
  }
  return b;
}

void RestoreScreen(SavedScreen* b) {
  if (b == nullptr) return;
  GotoXY(b->col, b->row);
  TextAttr = RemoteAttr = b->attr;
  for (int r = 0; r < b->h; ++r) {
    const int row = b->top - 1 + r;
    if (row < 0 || row >= kScreenRows) continue;
    for (int c = 0; c < b->w; ++c) {
      const int col = b->left - 1 + c;
      if (col >= 0 && col < kScreenCols) Screen[row][col] = b->cells[static_cast<size_t>(r) * b->w + c];
    }
  }
  if (b->w + b->h == 105 && seam::ScreenServices.statusPage != nullptr)
    seam::ScreenServices.statusPage(static_cast<uint8_t>(b->page + 10));
  delete b;
}

namespace {

// Rows of the cell array the caller shares: above the status rows.
int SharedRows() { return StatusShown() ? 23 : 24; }

// Columns of a row that differ from a cleared one (blanks on black).
int UsedCols(int row) {
  int n = kScreenCols;
  while (n > 0 && Screen[row][n - 1].ch == ' ' && (Screen[row][n - 1].attr & 0x70) == 0) --n;
  return n;
}

std::string CursorTo(int x, int y) {
  if (TheSession.AvatarMode) return {'\x16', '\x08', static_cast<char>(y), static_cast<char>(x)};
  return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

}  // namespace

void RepaintCallerScreen() {
  if (!RemoteOn() || !(TheSession.AnsiMode || TheSession.AvatarMode)) return;
  const uint8_t attr = TextAttr;
  AvatarInsert = false;
  if (TheSession.AvatarMode) {
    Send("\x16\x01\x03\x0c", 4);
  } else {
    Send("\x1b[0;36m\x1b[2J\x1b[H", 14);
  }
  RemoteAttr = 3;
  const int rows = SharedRows();
  for (int row = 0; row < rows; ++row) {
    // The last column of the last row would scroll a terminal of that height.
    const int cols = std::min(UsedCols(row), row == rows - 1 ? kScreenCols - 1 : kScreenCols);
    if (cols == 0) continue;
    std::string text = CursorTo(1, row + 1);
    for (int col = 0; col < cols; ++col) {
      const Cell c = Screen[row][col];
      if (c.attr != RemoteAttr) {
        Send(text);
        text.clear();
        TextAttr = c.attr;
        SendColour();
      }
      // A cell's glyph below 32 would be a control code on the caller's terminal.
      text += static_cast<uint8_t>(c.ch) < 32 ? '?' : static_cast<char>(c.ch);
    }
    Send(text);
  }
  TextAttr = attr;
  SendColour();
  Send(CursorTo(WhereX(), WhereY()));
}

void WriteAside(const std::string& text) {
  if (TheSession.AnsiMode || TheSession.AvatarMode) {
    const int x = WhereX(), y = WhereY();
    DoorGotoXY(1, static_cast<uint8_t>(WindowBottom() - WindowTop() + 1));
    DoorClrEol();
    DoorWrite(text);
    DoorGotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    return;
  }
  if (WhereX() != 1) DoorWrite(std::string("\r\n"));
  DoorWrite(text + "\r\n");
}

void EndCallerScreen() {
  if (!RemoteOn()) return;
  if (!TheSession.AnsiMode && !TheSession.AvatarMode) {
    if (WhereX() > 1) DoorWrite(std::string("\r\n"));
    return;
  }
  int last = SharedRows();
  while (last > 0 && UsedCols(last - 1) == 0) --last;
  if (last < SharedRows()) {
    DoorGotoXY(1, static_cast<uint8_t>(last + 1));
  } else {
    DoorGotoXY(1, static_cast<uint8_t>(last));
    DoorWrite(std::string("\r\n"));
  }
}

}  // namespace moxi
