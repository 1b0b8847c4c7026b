// The door's lines in the BBS's log, in RemoteAccess's layout.
#pragma once

#include <string>

namespace moxi {

// Today's date as the log's full style writes it ("22-Dec"), with the month
// name from the language texts; the status line installs it at start-up.
namespace seam {
extern std::string (*LogDate)();
}

// A line that cannot be written is shown on standard error when no console
// shows the door (headless); it never stops the door.
void WriteLog(const std::string& text);

// A file not opened because its name is a symbolic link, logged
// (files.h's seam::LinkRefusedHook, installed at the kit's start).
void LogRefusedLink(const std::string& hostPath);

}  // namespace moxi
