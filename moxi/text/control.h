// Control codes on the output path: backtick codes and RemoteAccess
// control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "moxi/terminal/translate.h"

namespace moxi {

// Colours chosen by the backtick P code; the kit never fills it.
extern uint8_t ColourPalette[256];
// Called by the backtick U code with the text after the letter.
extern void (*UserCodeHook)(const std::string& text);
// Stop keys and paging mode the ^K ! code gives DisplayFile.
extern std::string DefaultDisplayKeys;
extern uint8_t DefaultDisplayPaging;
// Runs a command line collected after Ctrl-X (installed by the session
// services; unset, the command is dropped).
namespace seam {
extern void (*RunCommandHook)(const std::string& line);
}

// The text to send and show in place of ch (possibly empty).
std::string TranslateChar(uint8_t ch);

// TranslateChar for the output path without a string: writes the result to
// out (room for kTranslateMax bytes) and returns its length, or returns -1,
// having done nothing, when ch needs TranslateChar itself (a code that may
// act on the screen or write output of its own).
int TranslateCharInto(uint8_t ch, char* out);

// Nothing is being collected.
bool TranslateIdle();

// The value a ^F (6) or ^K (11) code shows, without acting and without
// touching the interpreter's state (a dot gives a dot).
std::string ControlCodeValue(uint8_t kind, uint8_t ch);

// Writes text to the door output with the backtick and ^F/^K codes off:
// its bytes go out as they stand, control characters included.
void WriteWithoutCodes(std::string_view s);
// Writes text that came from a caller or another node (a node message, a
// value of the caller's record, a typed line): shown, never carried out.
// No code in it runs and its control characters are shown as '?'
// (ShownText), on the caller's terminal and on the local screen alike.
void WriteCallerText(std::string_view s);

void ResetControlState();
// Plugs the interpreter into the output channel.
namespace seam {
void InstallControlCodes();
}

}  // namespace moxi
