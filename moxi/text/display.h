// Display files: BBS screens shown to the caller and on the local screen,
// with the "More" prompt and stop keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

// A DisplayFile call is running (the ^K ! code shows nested files then).
extern bool DisplayInProgress;
// The paging argument of the DisplayFile call last entered.
extern uint8_t DisplayPaging;

// The file is taken from the system this many bytes at a time: a whole
// number of the 128-byte chunks it is shown in.
inline constexpr size_t kDisplayReadBlock = 65536;

// DisplayFile results besides a stop key.
inline constexpr char kDisplayDone = 0;
inline constexpr char kDisplayNotFound = 1;
inline constexpr char kDisplayStopped = 2;

// Shows the file `name`: with a directory or an extension as it stands,
// otherwise the richest variant the caller's terminal takes (.RIP, .AVT,
// .ANS, .ASC) from the language's text directory, the program directory, the
// current directory and the BBS's text directory, in that order. `paging` 0
// shows it without pauses. Answers kDisplayDone, kDisplayNotFound,
// kDisplayStopped (the More prompt's stop answer) or the key that ended it.
char DisplayFile(const std::string& name, const std::string& stopKeys, uint8_t paging);

// The host path DisplayFile would show for `name`, or "" when none opens.
std::string FindDisplayFile(const std::string& name);

// Test seam: no display running.
void ResetDisplayState();

}  // namespace moxi
