#include "moxi/platform/console.h"

#include <algorithm>
#include <cstring>

#include "moxi/platform/host.h"
#include "moxi/platform/screen.h"

namespace moxi {

uint8_t TextAttr = 7;

namespace {

// Window, 0-based inclusive screen bounds.
int winLeft = 0, winTop = 0, winRight = kScreenCols - 1, winBottom = kScreenRows - 1;

void BlankRow(int row, int from, int to) {
  for (int c = from; c <= to; ++c) Screen[row][c] = Cell{' ', TextAttr};
}

// Moves the window's rows [first+1, last] up to [first, last-1]; last blank.
void ShiftUp(int first, int last) {
  const size_t bytes = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
  for (int r = first; r < last; ++r) std::memmove(&Screen[r][winLeft], &Screen[r + 1][winLeft], bytes);
  BlankRow(last, winLeft, winRight);
}

// Moves rows [first, last-1] down to [first+1, last]; first blank.
void ShiftDown(int first, int last) {
  const size_t bytes = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
  for (int r = last; r > first; --r) std::memmove(&Screen[r][winLeft], &Screen[r - 1][winLeft], bytes);
  BlankRow(first, winLeft, winRight);
}

// The cursor may lie outside a window that was set after it moved: it goes
// to the nearest cell inside.
void ClampCursorIntoWindow() {
  CursorCol = std::clamp(CursorCol, winLeft, winRight);
  CursorRow = std::clamp(CursorRow, winTop, winBottom);
}

void LineFeed() {
  if (CursorRow >= winBottom) {
    ShiftUp(winTop, winBottom);
    CursorRow = winBottom;
  } else {
    ++CursorRow;
  }
}

bool IsSpecial(uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

void WriteSpecial(uint8_t ch) {
  switch (ch) {
    case 7:
      CurrentHost().Bell();
      break;
    case 8:
      if (CursorCol > winLeft) --CursorCol;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      CursorCol = winLeft;
      break;
  }
}

}  // namespace

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > kScreenCols) right = kScreenCols;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (left > right || top > bottom) return;
  winLeft = left - 1;
  winTop = top - 1;
  winRight = right - 1;
  winBottom = bottom - 1;
  ClampCursorIntoWindow();
}

int WindowTop() { return winTop + 1; }
int WindowBottom() { return winBottom + 1; }
int WindowLeft() { return winLeft + 1; }
int WindowRight() { return winRight + 1; }

int WhereX() { return CursorCol - winLeft + 1; }
int WhereY() { return CursorRow - winTop + 1; }

void GotoXY(int x, int y) {
  const int col = winLeft + x - 1, row = winTop + y - 1;
  if (x < 1 || y < 1 || col > winRight || row > winBottom) return;
  CursorCol = col;
  CursorRow = row;
}

void ClrScr() {
  for (int r = winTop; r <= winBottom; ++r) BlankRow(r, winLeft, winRight);
  CursorCol = winLeft;
  CursorRow = winTop;
}

void ClrEol() {
  ClampCursorIntoWindow();
  BlankRow(CursorRow, CursorCol, winRight);
}

void InsLine() {
  ClampCursorIntoWindow();
  ShiftDown(CursorRow, winBottom);
}

void DelLine() {
  ClampCursorIntoWindow();
  ShiftUp(CursorRow, winBottom);
}

void ScrollWindowUp() { ShiftUp(winTop, winBottom); }

void ConsoleWrite(uint8_t ch) {
  const char c = static_cast<char>(ch);
  ConsoleWrite(&c, 1);
}

void ConsoleWrite(const std::string& s) { ConsoleWrite(s.data(), s.size()); }

void ConsoleWrite(const char* s, size_t n) {
  ClampCursorIntoWindow();
  const uint8_t attr = TextAttr;
  size_t i = 0;
  while (i < n) {
    const uint8_t ch = static_cast<uint8_t>(s[i]);
    if (IsSpecial(ch)) {
      WriteSpecial(ch);
      ++i;
      continue;
    }
    // A run of ordinary characters: straight into the row up to the edge.
    Cell* row = Screen[CursorRow];
    int col = CursorCol;
    while (i < n && col <= winRight) {
      const uint8_t b = static_cast<uint8_t>(s[i]);
      if (IsSpecial(b)) break;
      row[col++] = Cell{b, attr};
      ++i;
    }
    if (col > winRight) {
      CursorCol = winLeft;
      LineFeed();
    } else {
      CursorCol = col;
    }
  }
}

void ResetConsole() {
  winLeft = 0;
  winTop = 0;
  winRight = kScreenCols - 1;
  winBottom = kScreenRows - 1;
  TextAttr = 7;
  CursorCol = 0;
  CursorRow = 0;
}

}  // namespace moxi
