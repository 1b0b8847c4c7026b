// Mirrors the cell array onto the host terminal with ncursesw.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

// Starts curses on the terminal of standard output; false when it cannot.
bool PresenterStart();
bool PresenterActive();
// The terminal is drawn in UTF-8 (the locale's, or C.UTF-8 in place of a
// locale without it), so its keys come in UTF-8 as well.
bool PresenterUtf8();
// The terminal changed size since the last frame: the next one redraws all.
bool PresenterResized();
// Draws the cells that changed since the last frame, and the cursor.
void PresenterDraw(bool full);
void PresenterBell();
// A line of the program's own (code page 437) shown below the screen when the
// terminal has the room, else over the right end of the top row; "" removes it.
void PresenterSetNote(const std::string& note);
bool PresenterNoteBelow();
// Leaves program mode with the last screen visible and the cursor where the
// screen had it; PresenterResume takes the terminal back.
void PresenterSuspend();
void PresenterResume();
void PresenterStop();

}  // namespace moxi
