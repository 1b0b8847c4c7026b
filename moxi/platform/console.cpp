#include "moxi/platform/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "moxi/platform/host.h"
#include "moxi/platform/screen.h"

namespace moxi {

uint8_t TextAttr = 7;

namespace {

// Window, 0-based inclusive screen bounds.
int winLeft = 0, winTop = 0, winRight = kScreenCols - 1, winBottom = kScreenRows - 1;

void BlankRow(int row, int from, int to) {
  const Cell blank{' ', TextAttr};
  Cell* r = Screen[row];
  for (int c = from; c <= to; ++c) r[c] = blank;
}

// Moves the window's rows [first+1, last] up to [first, last-1]; last blank.
// Full-width rows lie end to end: the whole block moves in one go.
void ShiftUp(int first, int last) {
  if (winLeft == 0 && winRight == kScreenCols - 1) {
    if (last > first) std::memmove(&Screen[first][0], &Screen[first + 1][0], sizeof Screen[0] * (last - first));
  } else {
    const size_t bytes = static_cast<size_t>(winRight - winLeft + 1) * sizeof(Cell);
    for (int r = first; r < last; ++r) std::memmove(&Screen[r][winLeft], &Screen[r + 1][winLeft], bytes);
  }
  BlankRow(last, winLeft, winRight);
}

// Moves rows [first, last-1] down to [first+1, last]; first blank.
void ShiftDown(int first, int last) {
  if (winLeft == 0 && winRight == kScreenCols - 1) {
    if (last > first) std::memmove(&Screen[first + 1][0], &Screen[first][0], sizeof Screen[0] * (last - first));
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

void LineFeed() {
  if (CursorRow >= winBottom) {
    ShiftUp(winTop, winBottom);
    CursorRow = winBottom;
  } else {
    ++CursorRow;
  }
}

constexpr uint32_t kSpecialMask = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
bool IsSpecial(uint8_t ch) { return ch < 14 && ((kSpecialMask >> ch) & 1u) != 0; }

static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0, "a cell is character then attribute");

// End of the run of ordinary characters in s[i, lim), sixteen at a time where
// none of them is a control byte.
size_t OrdinaryEnd(const char* s, size_t i, size_t lim) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(13);
  while (lim - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)) != 0) break;
    i += 16;
  }
  if (lim - i >= 8) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)) & 0xFF) == 0) i += 8;
  }
#endif
  while (i < lim && !IsSpecial(static_cast<uint8_t>(s[i]))) ++i;
  return i;
}

// Cells of n ordinary characters in one attribute.
void PutRun(Cell* dst, const char* s, size_t n, uint8_t attr) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, a));
  }
  if (n - k >= 8) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, a));
    k += 8;
  }
#endif
  for (; k < n; ++k) dst[k] = Cell{static_cast<uint8_t>(s[k]), attr};
}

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
    const size_t room = static_cast<size_t>(winRight - CursorCol + 1);
    const size_t lim = n - i < room ? n : i + room;
    const size_t end = OrdinaryEnd(s, i + 1, lim);
    PutRun(&Screen[CursorRow][CursorCol], s + i, end - i, attr);
    const int col = CursorCol + static_cast<int>(end - i);
    i = end;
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
