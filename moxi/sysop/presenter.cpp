// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/sysop/presenter.h"

#include <langinfo.h>
#include <curses.h>
#include <term.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "moxi/codec/cp437.h"
#include "moxi/model/screen.h"

namespace moxi {

namespace {

SCREEN* g_screen = nullptr;
bool g_active = false;     // in program mode
bool g_suspended = false;  // handed to a child or ended
bool g_wide = false;       // 16-colour terminal: bright colours without bold
bool g_utf8 = true;        // drawn in UTF-8
// The cells as last drawn, made when the presenter starts: a door without a
// local screen never has them.
Cell (*g_last)[kScreenCols] = nullptr;
bool g_lastValid = false;
int g_lastCol = -1, g_lastRow = -1, g_lastVisible = -1;
int g_drawnLines = -1, g_drawnCols = -1;  // terminal size of the last frame
volatile sig_atomic_t g_resized = 0;
std::string g_note;          // a line of the program's own beside the screen
bool g_noteDrawn = false;    // the note as it stands is on the terminal
bool g_row0Covered = false;  // the note lies over the top row
bool g_noteEver = false;

void OnWinch(int) { g_resized = 1; }

// Curses only looks at a new size inside getch, which we never call: the
// presenter takes the size itself and redraws everything for it.
void TakeNewSize() {
  g_resized = 0;
  winsize ws{};
  if (ioctl(fileno(stdout), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
}

// PC colour number -> curses colour.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool Utf8Locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

short PairFor(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (g_wide) return static_cast<short>(1 + bg * 16 + fg);
  // Pair 0 is the terminal's white on black; 8-colour terminals often have only 64 pairs.
  return static_cast<short>(bg * 8 + (7 - (fg & 7)));
}

void InitPairs() {
  if (!has_colors()) return;
  start_color();
  g_wide = COLORS >= 16 && COLOR_PAIRS >= 129;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < (g_wide ? 16 : 8); ++fg) {
      short pair = PairFor(static_cast<uint8_t>(bg << 4 | fg));
      if (pair == 0) continue;
      short f = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
      init_pair(pair, f, kCursesColour[bg]);
    }
}

void DrawCell(int row, int col, Cell c) {
  attr_t a = A_NORMAL;
  if (!g_wide && (c.attr & 0x08)) a |= A_BOLD;
  if (c.attr & 0x80) a |= A_BLINK;
  if (!has_colors() && (c.attr & 0x70)) a |= A_REVERSE;
  wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.ch)), 0};
  cchar_t cc;
  setcchar(&cc, wc, a, has_colors() ? PairFor(c.attr) : 0, nullptr);
  mvadd_wch(row, col, &cc);
}

// Where the terminal cursor ends up once curses lets go: where the door had it.
void PlaceCursorAfterExit() {
  int row = CursorRow < 0 ? 0 : CursorRow >= kScreenRows ? kScreenRows - 1 : CursorRow;
  int col = CursorCol < 0 ? 0 : CursorCol >= kScreenCols ? kScreenCols - 1 : CursorCol;
  if (cursor_address) {
    putp(tiparm(cursor_address, row, col));
  }
  if (cursor_normal) putp(cursor_normal);
  std::fflush(stdout);
}

// The door's screen lives on the main screen, as on DOS, so that it stays visible
// after the program ends. Curses enters the alternate screen on start and on each
// resume; once that is out (refresh flushes it) we switch straight back.
void LeaveAlternateScreen() {
  clearok(curscr, TRUE);
  refresh();
  const char* leave = exit_ca_mode;
  if (leave && enter_ca_mode) {
    putp(leave);
    // Leaving puts the cursor back where it was before curses came; curses
    // still thinks it is where it left it, and draws relative to that.
    int y = 0, x = 0;
    getyx(curscr, y, x);
    if (cursor_address) putp(tiparm(cursor_address, y, x));
    std::fflush(stdout);
  }
  g_lastValid = false;
}

// At the end the prompt that follows goes on a fresh line below the last
// screen, not into its boxes: under the last row that shows anything.
void PlaceCursorBelowScreen() {
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int cols = COLS < kScreenCols ? COLS : kScreenCols;
  int last = -1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      Cell c = g_last[y][x];
      bool blank = (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0;
      if (!blank) last = y;
    }
  if (!cursor_address) return;
  if (last + 1 < LINES) {
    putp(tiparm(cursor_address, last + 1, 0));
  } else {
    putp(tiparm(cursor_address, LINES - 1, 0));
    std::fputs("\r\n", stdout);  // the screen is full: it moves up by a line
  }
  std::fflush(stdout);
}

// endwin sends rmcup; a few terminal types clear the screen in it.
bool RmcupErases() {
  const char* s = exit_ca_mode;
  if (!s) return false;
  const char* cl = clear_screen;
  return std::strstr(s, "2J") || std::strstr(s, "[J") || (cl && *cl && std::strstr(s, cl));
}

// Rows from `first` on of the last frame again, as plain SGR and UTF-8.
void RepaintPlain(int first) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out = "\x1b[0m";
  int attr = -1;
  for (int y = first < 0 ? 0 : first; y < kScreenRows && y < LINES; ++y) {
    out += "\x1b[" + std::to_string(y + 1) + ";1H";
    for (int x = 0; x < kScreenCols && x < COLS; ++x) {
      if (y == LINES - 1 && x == COLS - 1) break;  // the last cell would scroll
      Cell c = g_last[y][x];
      if (c.attr != attr) {
        attr = c.attr;
        out += "\x1b[0;" + std::string(attr & 8 ? "1;" : "") + (attr & 0x80 ? "5;" : "") + "3" +
               std::to_string(kAnsi[attr & 7]) + ";4" + std::to_string(kAnsi[(attr >> 4) & 7]) + "m";
      }
      AppendCp437Utf8(out, c.ch);
    }
  }
  out += "\x1b[0m";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Below the 80 x 25 screen when the terminal has a row to spare, else over
// the right end of the top row.
bool DrawNote(int rows, int cols) {
  if (g_noteDrawn) return false;
  g_noteDrawn = true;
  if (!g_noteEver) return false;  // a door's own console never has one
  if (LINES > kScreenRows) {
    for (int x = 0; x < cols; ++x) {
      uint8_t ch = x < static_cast<int>(g_note.size()) ? static_cast<uint8_t>(g_note[static_cast<size_t>(x)]) : ' ';
      DrawCell(kScreenRows, x, Cell{ch, static_cast<uint8_t>(g_note.empty() ? 0x07 : 0x70)});
    }
    return true;
  }
  if (g_note.empty() || rows < 1) return true;
  int len = static_cast<int>(g_note.size()) < cols ? static_cast<int>(g_note.size()) : cols;
  for (int i = 0; i < len; ++i)
    DrawCell(0, cols - len + i, Cell{static_cast<uint8_t>(g_note[static_cast<size_t>(i)]), 0x70});
  g_row0Covered = true;
  return true;
}

}  // namespace

void PresenterSetNote(const std::string& note) {
  if (note == g_note) return;
  g_note = note;
  g_noteDrawn = false;
  g_noteEver = true;
}

bool PresenterNoteBelow() { return PresenterActive() && LINES > kScreenRows; }

bool PresenterStart() {
  if (g_screen) return g_active;
  if (!std::setlocale(LC_CTYPE, "") || !Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  g_utf8 = Utf8Locale();
  // Ours before newterm: curses then leaves SIGWINCH alone.
  struct sigaction sa{};
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  g_screen = newterm(nullptr, stdout, stdin);
  if (!g_screen) return false;
  g_last = new Cell[kScreenRows][kScreenCols]();  // kept: the exit routines may still draw
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  InitPairs();
  LeaveAlternateScreen();
  g_active = true;
  g_lastValid = false;
  std::atexit(PresenterStop);
  return true;
}

bool PresenterActive() { return g_active && !g_suspended; }

bool PresenterUtf8() { return g_utf8; }

bool PresenterResized() { return g_resized != 0; }

void PresenterDraw(bool full) {
  if (!PresenterActive()) return;
  if (g_resized) TakeNewSize();
  // Cells outside a smaller terminal were never drawn, and a new size wipes them.
  if (LINES != g_drawnLines || COLS != g_drawnCols) {
    full = true;
    g_drawnLines = LINES;
    g_drawnCols = COLS;
  }
  if (full || !g_lastValid) {
    clearok(curscr, TRUE);
    g_lastValid = false;
    g_noteDrawn = false;
  }
  // The top row comes back from under a note that went away or moved.
  bool row0Stale = g_row0Covered && !g_noteDrawn;
  if (row0Stale) g_row0Covered = false;
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int cols = COLS < kScreenCols ? COLS : kScreenCols;
  bool changed = false;
  for (int y = 0; y < rows; ++y) {
    bool valid = g_lastValid && !(y == 0 && row0Stale);
    if (valid && std::memcmp(g_last[y], Screen[y], sizeof Screen[y]) == 0) continue;
    for (int x = 0; x < cols; ++x) {
      Cell c = Screen[y][x];
      if (valid && g_last[y][x].ch == c.ch && g_last[y][x].attr == c.attr) continue;
      DrawCell(y, x, c);
      g_last[y][x] = c;
      changed = true;
    }
  }
  g_lastValid = true;
  if (g_row0Covered && changed) g_noteDrawn = false;  // cells drawn over it: put it back on top
  if (DrawNote(rows, cols)) changed = true;
  int visible = CursorVisible ? 1 : 0;
  if (visible != g_lastVisible) {
    curs_set(visible);
    g_lastVisible = visible;
    changed = true;
  }
  if (changed || CursorCol != g_lastCol || CursorRow != g_lastRow) {
    int row = CursorRow < rows ? CursorRow : rows - 1;
    int col = CursorCol < cols ? CursorCol : cols - 1;
    move(row < 0 ? 0 : row, col < 0 ? 0 : col);
    g_lastCol = CursorCol;
    g_lastRow = CursorRow;
    refresh();
  }
}

void PresenterBell() {
  if (!PresenterActive()) return;
  beep();
}

void PresenterSuspend() {
  if (!PresenterActive()) return;
  PresenterDraw(false);
  endwin();
  // endwin clears the bottom line in the default colours, and some rmcup strings
  // clear everything: put back what they took.
  RepaintPlain(RmcupErases() ? 0 : LINES - 1);
  PlaceCursorAfterExit();
  g_suspended = true;
}

void PresenterResume() {
  if (!g_active || !g_suspended) return;
  g_suspended = false;
  reset_prog_mode();
  LeaveAlternateScreen();
  g_lastVisible = -1;
  PresenterDraw(true);
}

void PresenterStop() {
  if (!g_active) return;
  if (!g_suspended) {
    PresenterSuspend();
    PlaceCursorBelowScreen();
  }
  g_active = false;
}

}  // namespace moxi
