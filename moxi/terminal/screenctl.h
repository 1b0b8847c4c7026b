// Screen control: each request changes the local screen and sends the
// caller the cheapest code its terminal knows (AVATAR, ANSI or plain).
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

// What the screen operations show of the rooms above, installed at start-up:
// the node's messages after a clear screen, the status line after a restore.
namespace seam {
struct ScreenHooks {
  void (*nodeMessages)();
  void (*statusPage)(uint8_t page);
};
extern ScreenHooks ScreenServices;
}  // namespace seam

// Clear the screen even for callers who did not ask for it.
extern bool ForceClearScreen;

void SetForeground(uint8_t c);
void SetBackground(uint8_t c);
void LowIntensity();
void HighIntensity();
void SendColour();
void DoorGotoXY(uint8_t x, uint8_t y);
void DoorClrScr();
// DoorClrScr without the node messages it shows after: false when there is
// no caller's line, and so no messages to show.
bool ClearDoorScreen();
void DoorClrEol();
void SendRepeated(char ch, uint8_t n);

struct SavedScreen;
SavedScreen* SaveScreen(uint8_t left, uint8_t top, uint8_t w, uint8_t h);
// Puts the cells back and frees the block.
void RestoreScreen(SavedScreen* block);
// The caller's screen drawn afresh from the local cells above the status
// rows, colours and cursor as they are, after something else wrote on it.
// A terminal without ANSI or AVATAR cannot be put back: it gets nothing.
void RepaintCallerScreen();
// The caller's cursor put on a fresh line below the last row in use.
void EndCallerScreen();
// A notice that must not land inside what the door drew at the cursor: on the
// window's last row for a caller whose cursor can go there (the cursor then
// put back), on a line of its own for a plain caller.
void WriteAside(const std::string& text);

}  // namespace moxi
