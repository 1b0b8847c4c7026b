// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/platform/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "moxi/model/cells.h"
#include "moxi/platform/host.h"
#include "moxi/model/screen.h"

namespace moxi {

uint8_t TextAttr = 7;

namespace {

// Window, 0-based inclusive screen bounds.
int winLeft = 0, winTop = 0, winRight = kScreenCols - 1, winBottom = kScreenRows - 1;

void BlankRow(int row, int from, int to) {
  if (from <= to) cells::Fill(&Screen[row][from], static_cast<size_t>(to - from + 1), Cell{' ', TextAttr});
}

// Moves the window's rows [first+1, last] up to [first, last-1]; last blank.
// Full-width rows move as a whole: their pointers turn round.
void ShiftUp(int first, int last) {
  if (winLeft == 0 && winRight == kScreenCols - 1) {
    if (last > first) Screen.RotateUp(first, last);
  } else {
    const size_t bytes = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
    for (int r = first; r < last; ++r) std::memmove(&Screen[r][winLeft], &Screen[r + 1][winLeft], bytes);
  }
  BlankRow(last, winLeft, winRight);
}

// Moves rows [first, last-1] down to [first+1, last]; first blank.
void ShiftDown(int first, int last) {
  if (winLeft == 0 && winRight == kScreenCols - 1) {
    if (last > first) Screen.RotateDown(first, last);
  } else {
    const size_t bytes = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
    for (int r = last; r > first; --r) std::memmove(&Screen[r][winLeft], &Screen[r - 1][winLeft], bytes);
  }
  BlankRow(first, winLeft, winRight);
}

// The cursor may lie outside a window that was set after it moved: it goes
// to the nearest cell inside.
void ClampCursorIntoWindow() {
  CursorCol = std::clamp(CursorCol, winLeft, winRight);
  CursorRow = std::clamp(CursorRow, winTop, winBottom);
}

// ConsoleWrite's loop, the cursor kept in locals.
void WriteText(const char* s, size_t n) {
  const uint8_t attr = TextAttr;
  int left = winLeft, right = winRight;
  int col = CursorCol, row = CursorRow;
  auto lineFeed = [&row] {
    if (row >= winBottom) {
      ShiftUp(winTop, winBottom);
      row = winBottom;
    } else {
      ++row;
    }
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t ch = static_cast<uint8_t>(s[i]);
    if (cells::IsSpecial(ch)) {
      switch (ch) {
        case 7:
          CursorCol = col;
          CursorRow = row;
          CurrentHost().Bell();  // the host's code: nothing cached survives it
          left = winLeft;
          right = winRight;
          col = CursorCol;
          row = CursorRow;
          break;
        case 8:
          if (col > left) --col;
          break;
        case 10:
          lineFeed();
          break;
        case 13:
          col = left;
          break;
      }
      ++i;
      continue;
    }
    // A run of ordinary characters: straight into the row up to the edge.
    const size_t room = static_cast<size_t>(right - col + 1);
    const size_t lim = n - i < room ? n : i + room;
    const size_t end = cells::OrdinaryEnd<false>(s, i + 1, lim, n);
    cells::PutRun(&Screen[row][col], s + i, end - i, attr);
    col += static_cast<int>(end - i);
    i = end;
    if (col > right) {
      col = left;
      lineFeed();
    }
  }
  CursorCol = col;
  CursorRow = row;
}

}  // namespace

ConsoleBounds ConsoleWindow() { return {winLeft, winTop, winRight, winBottom}; }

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
  WriteText(s, n);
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
