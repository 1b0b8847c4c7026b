// A real terminal emulator (libvterm) for end-to-end tests: feed it what a
// caller's terminal or the sysop's pty receives, then read the screen back.
// Only available when MOXI_HAVE_VTERM is defined.
#pragma once

#include <cstdint>
#include <string>

#ifdef MOXI_HAVE_VTERM

struct VTerm;
struct VTermScreen;

namespace moxi::test {

class VTerminal {
 public:
  explicit VTerminal(int rows = 25, int cols = 80);
  ~VTerminal();
  VTerminal(const VTerminal&) = delete;
  VTerminal& operator=(const VTerminal&) = delete;

  // A BBS caller's bytes: code page 437 characters (0x80-0xFF) become UTF-8,
  // control bytes and escape sequences pass unchanged.
  void FeedCp437(const std::string& bytes);
  // Bytes that are UTF-8 already (ncurses output read from a pty).
  void FeedUtf8(const std::string& bytes);

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  // Row 0-based, as UTF-8, trailing blanks kept (a full row of cols cells).
  std::string RowUtf8(int row) const;
  // Row 0-based, every cell mapped back to code page 437 ('?' when it has no
  // such character); full width.
  std::string RowCp437(int row) const;
  // len cells from (col, row), 0-based, in code page 437.
  std::string TextAt(int col, int row, int len) const;
  // Whole screen in code page 437, rows joined by '\n', trailing blanks cut.
  std::string DumpCp437() const;

  // The cell's colour as a PC text attribute (default colours count as
  // light grey on black; bold or a bright colour sets the intensity bit).
  uint8_t PcAttr(int col, int row) const;

  // Cursor, 0-based.
  int CursorCol() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }

 private:
  static int SetTermProp(int prop, const void* val, void* user);
  char32_t CellChar(int col, int row) const;

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
};

}  // namespace moxi::test

#endif  // MOXI_HAVE_VTERM
