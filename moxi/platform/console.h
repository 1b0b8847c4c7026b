// The local console: a text window over the cell array, with the rules of a
// PC text screen (BEL, BS, CR, LF, wrap and scroll). Pure: no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

// Colour in which the local screen writes (PC text attribute).
extern uint8_t TextAttr;

// Window bounds are 1-based absolute screen positions.
void SetWindow(int left, int top, int right, int bottom);
int WindowTop();
int WindowBottom();
int WindowLeft();
int WindowRight();

// The window in 0-based absolute screen positions, inclusive: for writers
// that keep the cursor in locals over a run of text. The cursor may lie
// outside a window set after it moved; writing text first moves it to the
// nearest cell inside.
struct ConsoleBounds {
  int left, top, right, bottom;
};
ConsoleBounds ConsoleWindow();

// Cursor, 1-based and relative to the window.
int WhereX();
int WhereY();
// A position outside the window is ignored.
void GotoXY(int x, int y);

void ClrScr();
void ClrEol();
void InsLine();
void DelLine();

void ConsoleWrite(uint8_t ch);
void ConsoleWrite(const std::string& s);
// Same, for a run of bytes: ordinary characters go in one pass.
void ConsoleWrite(const char* s, size_t n);

// Scrolls the window up by one line (new line blank in TextAttr).
void ScrollWindowUp();

// Full screen window, TextAttr 7, cursor home (tests and start-up).
void ResetConsole();

}  // namespace moxi
