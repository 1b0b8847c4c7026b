// On the output path: a write call runs this; built for speed, never for size.
// The local ANSI interpreter: what the caller's ANSI terminal would show,
// carried out on the local console (ANSI.SYS rules, not VT ones).
#include <algorithm>
#include <cstring>

#include "moxi/model/cells.h"
#include "moxi/platform/console.h"
#include "moxi/platform/host.h"
#include "moxi/model/screen.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/output_local.h"

namespace moxi {

bool AnsiInEscape = false;
uint8_t AnsiParams[kAnsiMaxParams];
uint8_t AnsiParamCount = 0;
uint8_t AnsiSavedCursor[2] = {1, 1};

namespace {

constexpr uint8_t kEsc = 27;
// Count past the last stored parameter: further ones are read and ignored.
constexpr uint8_t kParamOverflow = kAnsiMaxParams + 1;

uint8_t Param(int n) { return n <= AnsiParamCount && n <= kAnsiMaxParams ? AnsiParams[n - 1] : 0; }

// SGR: one attribute parameter applied to the attribute a.
[[gnu::always_inline]] inline uint8_t Attribute(uint8_t a, uint8_t p) {
  // Colours first: most parameters are one.
  if (static_cast<unsigned>(p - 30) < 8) return static_cast<uint8_t>((a & 0xF8) | ColourMap[p - 30]);
  if (static_cast<unsigned>(p - 40) < 8) return static_cast<uint8_t>((a & 0x8F) | (ColourMap[p - 40] << 4));
  switch (p) {
    case 0:
    case 27:
      a = 7;
      break;
    case 1:
      a |= 0x08;
      break;
    case 2:
    case 22:
      a &= 0xF7;
      break;
    case 4:
      a = static_cast<uint8_t>((a & 0x70) | 0x01);
      break;
    case 5:
      a |= 0x80;
      break;
    case 7:
      a = 0x70;
      break;
    case 8:
      a = 0x00;
      break;
    case 24:
      a = static_cast<uint8_t>((a & 0x70) | 0x07);
      break;
    case 25:
      a = static_cast<uint8_t>((a & 0x70) | (RemoteAttr & 0x0F));
      break;
    default:
      break;
  }
  return a;
}

void ApplyAttribute(uint8_t p) { TextAttr = Attribute(TextAttr, p); }

// Attribute() as a table, for the whole-sequence parser: parameter p turns a
// into (a & keep) | set | (RemoteAttr & remote).
struct SgrStep {
  uint8_t keep, set, remote;
};
struct SgrTable {
  SgrStep step[256];
};
constexpr SgrTable MakeSgrTable() {
  constexpr uint8_t kColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ColourMap, which is not constexpr
  SgrTable t{};
  for (int p = 0; p < 256; ++p) t.step[p] = {0xFF, 0, 0};
  t.step[0] = t.step[27] = {0, 7, 0};
  t.step[1] = {0xFF, 0x08, 0};
  t.step[2] = t.step[22] = {0xF7, 0, 0};
  t.step[4] = {0x70, 0x01, 0};
  t.step[5] = {0xFF, 0x80, 0};
  t.step[7] = {0, 0x70, 0};
  t.step[8] = {0, 0, 0};
  t.step[24] = {0x70, 0x07, 0};
  t.step[25] = {0x70, 0, 0x0F};
  for (int k = 0; k < 8; ++k) {
    t.step[30 + k] = {0xF8, kColours[k], 0};
    t.step[40 + k] = {0x8F, static_cast<uint8_t>(kColours[k] << 4), 0};
  }
  return t;
}
constexpr SgrTable kSgr = MakeSgrTable();

void RunFinal(uint8_t final) {
  const bool missing = AnsiParamCount == 0;
  const int p1 = Param(1), p2 = Param(2);
  const int n = missing ? 1 : p1;  // for finals whose missing p1 means 1
  switch (final) {
    case 'A':  // CUU
      if (n < WhereY()) GotoXY(WhereX(), WhereY() - n);
      break;
    case 'B':  // CUD
      GotoXY(WhereX(), WhereY() + n);
      break;
    case 'C':  // CUF
      GotoXY(WhereX() + n, WhereY());
      break;
    case 'D':  // CUB
      if (n < WhereX()) GotoXY(WhereX() - n, WhereY());
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      GotoXY(p2 == 0 ? 1 : p2, p1 == 0 ? 1 : p1);
      break;
    case 'J':  // ED: only the whole screen, which ANSI.SYS also homes
      if (p1 == 2) ClrScr();
      break;
    case 'K':  // EL
      ClrEol();
      break;
    case 'L':  // IL
      for (int i = 0, height = WindowBottom() - WindowTop() + 1; i < n && i < height; ++i) InsLine();
      break;
    case 'M':  // DL
      for (int i = 0, height = WindowBottom() - WindowTop() + 1; i < n && i < height; ++i) DelLine();
      break;
    case 'm': {  // SGR
      if (missing) {
        ApplyAttribute(0);
      } else {
        const int count = AnsiParamCount < kAnsiMaxParams ? AnsiParamCount : kAnsiMaxParams;
        for (int i = 0; i < count; ++i) ApplyAttribute(AnsiParams[i]);
      }
      RemoteAttr = TextAttr;
      break;
    }
    case 's':  // SCOSC
      AnsiSavedCursor[0] = static_cast<uint8_t>(WhereX());
      AnsiSavedCursor[1] = static_cast<uint8_t>(WhereY());
      break;
    case 'u':  // SCORC
      GotoXY(AnsiSavedCursor[0], AnsiSavedCursor[1]);
      break;
    default:  // n, R, P, h, l, @ and the rest: read and ignored
      break;
  }
}

// Inside an escape sequence: reads s[i, n) until the sequence ends, the
// count kept in a local; a second ESC only starts the sequence again.
// Returns the final byte with i past it, or -1 with i where it stopped (the
// sequence goes on in the next run, or was given up). A parameter is cleared
// when it is opened: only those below the count are ever read, and clearing
// all of them per sequence is most of its cost.
inline int ParseEscape(const char* s, size_t& i, size_t n) {
  uint8_t count = AnsiParamCount;
  while (i < n) {
    const uint8_t ch = static_cast<uint8_t>(s[i++]);
    unsigned digit = static_cast<unsigned>(ch) - '0';
    if (digit <= 9) {
      if (count == 0) {
        AnsiParams[0] = 0;
        count = 1;
      }
      if (count > kAnsiMaxParams) continue;  // beyond the table: ignored
      // The parameter's digits in a local, as far as they go in this run.
      unsigned p = AnsiParams[count - 1];
      for (;;) {
        const unsigned v = p * 10 + digit;
        if (v > 255) {
          AnsiParams[count - 1] = static_cast<uint8_t>(p);
          AnsiInEscape = false;  // values never pass 255
          AnsiParamCount = count;
          return -1;
        }
        p = v;
        if (i == n) break;
        digit = static_cast<unsigned>(static_cast<uint8_t>(s[i])) - '0';
        if (digit > 9) break;
        ++i;
      }
      AnsiParams[count - 1] = static_cast<uint8_t>(p);
      continue;
    }
    if (ch == ';') {
      if (count == 0) {
        AnsiParams[0] = 0;
        count = 1;
      }
      if (count < kParamOverflow) {
        if (count < kAnsiMaxParams) AnsiParams[count] = 0;
        ++count;
      }
      continue;
    }
    if (ch == '[') {
      count = 0;
      continue;
    }
    if (ch == kEsc) continue;
    AnsiInEscape = false;
    AnsiParamCount = count;
    return ch;
  }
  AnsiParamCount = count;
  return -1;
}

// A whole CSI sequence from s[i] (ESC) on, held in s[i, n): '[', parameters
// of digits and ';', a final byte. Leaves the count and the parameters as
// ParseEscape would, sets sgr to attr with them applied as SGR ones, and
// returns the final with i past it. Anything else returns -1 with i, the
// count and the flag untouched (slots past the count may be written, and
// nothing reads those): a sequence that goes on past the run, a value past
// 255, more parameters than the table, ESC or '[' inside, no '[' after ESC.
// ParseEscape takes those from the ESC on.
[[gnu::always_inline]] inline int ParseCsi(const char* s, size_t& i, size_t n, uint8_t& sgr) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s) + i + 1;
  const uint8_t* const end = reinterpret_cast<const uint8_t*>(s) + n;
  if (end - p < 2 || *p != '[') return -1;  // '[' and at least a final
  unsigned c = *++p;
  unsigned count = 0;
  uint8_t a = sgr;
  if (c - '0' <= 9 || c == ';') {
    const uint8_t remote = RemoteAttr;
    for (;;) {
      unsigned v = 0;
      for (unsigned d; (d = c - '0') <= 9;) {
        v = v * 10 + d;
        if (v > 255 || ++p == end) return -1;
        c = *p;
      }
      if (count == kAnsiMaxParams) return -1;
      AnsiParams[count++] = static_cast<uint8_t>(v);
      const SgrStep st = kSgr.step[v];
      a = static_cast<uint8_t>((a & st.keep) | st.set | (remote & st.remote));
      if (c != ';') break;
      if (++p == end) return -1;
      c = *p;
    }
  }
  if (c == kEsc || c == '[') return -1;
  AnsiParamCount = static_cast<uint8_t>(count);
  sgr = count == 0 ? Attribute(a, 0) : a;
  i = static_cast<size_t>(p + 1 - reinterpret_cast<const uint8_t*>(s));
  return static_cast<int>(c);
}

size_t EscapeRun(const char* s, size_t i, size_t n) {
  const int final = ParseEscape(s, i, n);
  if (final >= 0) RunFinal(static_cast<uint8_t>(final));
  return i;
}

void EscapeByte(uint8_t ch) {
  const char c = static_cast<char>(ch);
  EscapeRun(&c, 0, 1);
}

bool InsertSkips(uint8_t ch) { return ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13 || ch == kEsc; }

// AVATAR insert mode: the cells from the cursor on move one column right.
void OpenCellAtCursor() {
  Cell* row = Screen[CursorRow];
  const int last = kScreenCols - 1;
  if (CursorCol < last) std::memmove(&row[CursorCol + 1], &row[CursorCol], (last - CursorCol) * sizeof(Cell));
}

}  // namespace

void ShowLocal(uint8_t ch) {
  if (ch == kEsc) {
    AnsiInEscape = true;
    return;
  }
  if (AnsiInEscape) {
    EscapeByte(ch);
    return;
  }
  if (AvatarInsert && !InsertSkips(ch)) OpenCellAtCursor();
  ConsoleWrite(ch);
}

namespace {

// Text and ANSI sequences from s[i] on, in one pass with the cursor, the
// window and the colour in locals: the common finals are carried out here,
// the rest by RunFinal. Returns at the end, inside an unfinished sequence, or
// where a sequence was given up (AnsiInEscape tells which).
size_t AnsiTextRun(const char* s, size_t i, size_t n) {
  ConsoleBounds w = ConsoleWindow();
  int col = CursorCol, row = CursorRow;
  uint8_t attr = TextAttr;
  // Text moves a cursor that lies outside the window inside first, as every
  // console write does; a sequence alone leaves it where it is.
  bool inside = false;
  auto moveInside = [&] {
    col = std::clamp(col, w.left, w.right);
    row = std::clamp(row, w.top, w.bottom);
    inside = true;
  };
  // GotoXY on the locals: 1-based window positions, outside ones ignored.
  auto gotoXY = [&](int x, int y) {
    const int c = w.left + x - 1, r = w.top + y - 1;
    if (x < 1 || y < 1 || c > w.right || r > w.bottom) return;
    col = c;
    row = r;
  };
  auto store = [&] {
    CursorCol = col;
    CursorRow = row;
    TextAttr = attr;
  };
  auto load = [&] {
    w = ConsoleWindow();
    col = CursorCol;
    row = CursorRow;
    attr = TextAttr;
    inside = false;
  };
  auto lineFeed = [&] {
    if (row >= w.bottom) {
      TextAttr = attr;  // the new line is blank in the colour of the text
      ScrollWindowUp();
      row = w.bottom;
    } else {
      ++row;
    }
  };
  while (i < n) {
    const uint8_t ch = static_cast<uint8_t>(s[i]);
    if (ch == kEsc) {
      // A whole sequence in the run is parsed in one go; the rest byte by byte.
      uint8_t sgr = attr;
      int final = ParseCsi(s, i, n, sgr);
      const bool whole = final >= 0;
      if (!whole) {
        AnsiInEscape = true;
        ++i;
        final = ParseEscape(s, i, n);
        if (final < 0) break;  // unfinished, or given up: the caller goes on
      }
      const bool missing = AnsiParamCount == 0;
      if (final == 'm') {  // most sequences set colours: tested before the others
        if (whole) {
          attr = sgr;
        } else if (missing) {
          attr = Attribute(attr, 0);
        } else {
          const int count = AnsiParamCount < kAnsiMaxParams ? AnsiParamCount : kAnsiMaxParams;
          for (int k = 0; k < count; ++k) attr = Attribute(attr, AnsiParams[k]);
        }
        RemoteAttr = attr;
        if (AvatarInsert) break;
        continue;
      }
      const int p1 = Param(1);
      const int cnt = missing ? 1 : p1;
      switch (final) {
        case 'A': {
          const int y = row - w.top + 1;
          if (cnt < y) gotoXY(col - w.left + 1, y - cnt);
          break;
        }
        case 'B':
          gotoXY(col - w.left + 1, row - w.top + 1 + cnt);
          break;
        case 'C':
          gotoXY(col - w.left + 1 + cnt, row - w.top + 1);
          break;
        case 'D': {
          const int x = col - w.left + 1;
          if (cnt < x) gotoXY(x - cnt, row - w.top + 1);
          break;
        }
        case 'H':
        case 'f': {
          const int p2 = Param(2);
          gotoXY(p2 == 0 ? 1 : p2, p1 == 0 ? 1 : p1);
          break;
        }
        case 'K': {
          moveInside();
          if (col <= w.right) cells::Fill(&Screen[row][col], static_cast<size_t>(w.right - col + 1), Cell{' ', attr});
          break;
        }
        default:
          store();
          RunFinal(static_cast<uint8_t>(final));
          load();
          break;
      }
      if (AvatarInsert) break;  // not in ANSI, but the per-byte path owns it
      continue;
    }
    if (!inside) moveInside();
    if (cells::IsSpecial(ch)) {
      ++i;
      switch (ch) {
        case 7:
          store();
          CurrentHost().Bell();  // the host's code: nothing cached survives it
          load();
          break;
        case 8:
          if (col > w.left) --col;
          break;
        case 10:
          lineFeed();
          break;
        case 13:
          col = w.left;
          break;
      }
      continue;
    }
    // A run of ordinary characters: straight into the row up to the edge.
    const size_t room = static_cast<size_t>(w.right - col + 1);
    const size_t lim = n - i < room ? n : i + room;
    const size_t end = cells::PutOrdinaryRun(&Screen[row][col], s, i, lim, n, attr);
    col += static_cast<int>(end - i);
    i = end;
    if (col > w.right) {
      col = w.left;
      lineFeed();
    }
  }
  store();
  return i;
}

}  // namespace

void ShowLocalRun(const char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (AnsiInEscape) {
      i = EscapeRun(s, i, n);
      continue;
    }
    if (AvatarInsert) {
      ShowLocal(static_cast<uint8_t>(s[i++]));
      continue;
    }
    i = AnsiTextRun(s, i, n);
  }
}

void ResetAnsiState() {
  AnsiInEscape = false;
  std::memset(AnsiParams, 0, sizeof AnsiParams);
  AnsiParamCount = 0;
  AnsiSavedCursor[0] = AnsiSavedCursor[1] = 1;
}

}  // namespace moxi
