// The local ANSI interpreter: what the caller's ANSI terminal would show,
// carried out on the local console (ANSI.SYS rules, not VT ones).
#include <cstring>

#include "moxi/platform/console.h"
#include "moxi/platform/screen.h"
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

// SGR: one attribute parameter applied to TextAttr.
void ApplyAttribute(uint8_t p) {
  uint8_t a = TextAttr;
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
      if (p >= 30 && p <= 37) {
        a = static_cast<uint8_t>((a & 0xF8) | ColourMap[p - 30]);
      } else if (p >= 40 && p <= 47) {
        a = static_cast<uint8_t>((a & 0x8F) | (ColourMap[p - 40] << 4));
      }
      break;
  }
  TextAttr = a;
}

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
// Returns where it stopped. A parameter is cleared when it is opened: only
// those below the count are ever read, and clearing all of them per sequence
// is most of its cost.
size_t EscapeRun(const char* s, size_t i, size_t n) {
  uint8_t count = AnsiParamCount;
  while (i < n) {
    const uint8_t ch = static_cast<uint8_t>(s[i++]);
    if (ch >= '0' && ch <= '9') {
      if (count == 0) {
        AnsiParams[0] = 0;
        count = 1;
      }
      if (count > kAnsiMaxParams) continue;  // beyond the table: ignored
      uint8_t& p = AnsiParams[count - 1];
      const uint8_t digit = static_cast<uint8_t>(ch - '0');
      if (p < 25 || (p == 25 && digit < 6)) {
        p = static_cast<uint8_t>(p * 10 + digit);
        continue;
      }
      AnsiInEscape = false;  // values never pass 255
      break;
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
    RunFinal(ch);
    return i;
  }
  AnsiParamCount = count;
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
    i += ConsoleWriteText(s + i, n - i);
    if (i < n) {  // at an ESC
      AnsiInEscape = true;
      i = EscapeRun(s, i + 1, n);
    }
  }
}

void ResetAnsiState() {
  AnsiInEscape = false;
  std::memset(AnsiParams, 0, sizeof AnsiParams);
  AnsiParamCount = 0;
  AnsiSavedCursor[0] = AnsiSavedCursor[1] = 1;
}

}  // namespace moxi
