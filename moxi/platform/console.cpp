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

// ConsoleWrite up to the first ESC; returns how many bytes it took. For the
// ANSI interpreter, which handles the sequences itself.
size_t ConsoleWriteText(const char* s, size_t n);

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

constexpr uint32_t kSpecialMask = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
bool IsSpecial(uint8_t ch) { return ch < 14 && ((kSpecialMask >> ch) & 1u) != 0; }

static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0, "a cell is character then attribute");

// End of the run of ordinary characters in s[i, lim), where s holds n bytes:
// sixteen at a time, the first special byte (or, with kStopAtEsc, ESC) found
// from a mask.
template <bool kStopAtEsc>
size_t OrdinaryEnd(const char* s, size_t i, size_t lim, size_t n) {
#if defined(__SSE2__)
  const __m128i bel = _mm_set1_epi8(7), bs = _mm_set1_epi8(8), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13),
                esc = _mm_set1_epi8(27);
  auto stops = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bel), _mm_cmpeq_epi8(v, bs)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (kStopAtEsc) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, esc));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  while (i < lim && n - i >= 16) {
    unsigned mask = stops(i);
    const size_t avail = lim - i;
    if (avail < 16) mask |= 1u << avail;  // the run ends at lim at the latest
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
  if (i < lim && n >= 16) {
    // The last sixteen bytes, of which those before i were seen already.
    unsigned mask = stops(n - 16) >> (i - (n - 16));
    mask |= 1u << (lim - i);  // lim - i < 16 here
    return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#else
  (void)n;
#endif
  for (; i < lim; ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (IsSpecial(c) || (kStopAtEsc && c == 27)) break;
  }
  return i;
}

// Cells of n ordinary characters in one attribute.
void PutRun(Cell* dst, const char* s, size_t n, uint8_t attr) {
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, a));
    }
    if (k < n) {
      // The last eight, overlapping cells already written with the same values.
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), _mm_unpacklo_epi8(v, a));
      if (n - k > 8) {
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(w, a));
      }
    }
    return;
  }
  if (n >= 4) {
    // Four cells at each end, overlapping in the middle.
    const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
    uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n - 4),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tail)), a));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(head)), a));
    return;
  }
#endif
  for (size_t k = 0; k < n; ++k) dst[k] = Cell{static_cast<uint8_t>(s[k]), attr};
}

// ConsoleWrite's loop, the cursor kept in locals; with kStopAtEsc it ends
// before the first ESC and returns where that is.
template <bool kStopAtEsc>
size_t WriteText(const char* s, size_t n) {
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
    if (kStopAtEsc && ch == 27) break;
    if (IsSpecial(ch)) {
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
    const size_t end = OrdinaryEnd<kStopAtEsc>(s, i + 1, lim, n);
    PutRun(&Screen[row][col], s + i, end - i, attr);
    col += static_cast<int>(end - i);
    i = end;
    if (col > right) {
      col = left;
      lineFeed();
    }
  }
  CursorCol = col;
  CursorRow = row;
  return i;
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
  WriteText<false>(s, n);
}

size_t ConsoleWriteText(const char* s, size_t n) {
  if (n == 0 || s[0] == 27) return 0;
  ClampCursorIntoWindow();
  return WriteText<true>(s, n);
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
