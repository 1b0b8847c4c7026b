// The local screen: 80 x 25 cells of character and attribute, as text-mode
// video memory holds them. The presenter only reads this.
#pragma once

#include <cstdint>
#include <cstring>

namespace moxi {

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

using ScreenRow = Cell[kScreenCols];

// The rows of the screen. A row is a whole array of cells (sizeof gives its
// bytes); rows are reached through a table, so that scrolling a full-width
// window moves row pointers, not the cells.
class ScreenRows {
 public:
  ScreenRows() {
    for (int r = 0; r < kScreenRows; ++r) rows_[r] = &cells_[r];
  }
  ScreenRow& operator[](int r) { return *rows_[r]; }
  const ScreenRow& operator[](int r) const { return *rows_[r]; }

  // Rows first+1..last move up one, the old first becomes last (its cells
  // unchanged: the caller blanks it); RotateDown is the reverse.
  void RotateUp(int first, int last) {
    ScreenRow* top = rows_[first];
    for (int r = first; r < last; ++r) rows_[r] = rows_[r + 1];
    rows_[last] = top;
  }
  void RotateDown(int first, int last) {
    ScreenRow* bottom = rows_[last];
    for (int r = last; r > first; --r) rows_[r] = rows_[r - 1];
    rows_[first] = bottom;
  }

  // The whole screen, row after row, to or from a plain array.
  void CopyTo(Cell (&out)[kScreenRows][kScreenCols]) const {
    for (int r = 0; r < kScreenRows; ++r) std::memcpy(out[r], rows_[r], sizeof out[r]);
  }
  void CopyFrom(const Cell (&in)[kScreenRows][kScreenCols]) {
    for (int r = 0; r < kScreenRows; ++r) std::memcpy(rows_[r], in[r], sizeof in[r]);
  }

  class Iterator {
   public:
    explicit Iterator(ScreenRow* const* p) : p_(p) {}
    ScreenRow& operator*() const { return **p_; }
    Iterator& operator++() {
      ++p_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return p_ != o.p_; }

   private:
    ScreenRow* const* p_;
  };
  Iterator begin() { return Iterator(rows_); }
  Iterator end() { return Iterator(rows_ + kScreenRows); }

 private:
  ScreenRow cells_[kScreenRows];
  ScreenRow* rows_[kScreenRows];
};

extern ScreenRows Screen;
// Hardware cursor, 0-based screen position.
extern int CursorCol;
extern int CursorRow;
extern bool CursorVisible;

}  // namespace moxi
