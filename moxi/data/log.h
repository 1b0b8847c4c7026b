// The door's lines in the BBS's log, in RemoteAccess's layout.
#pragma once

#include <string>

namespace moxi {

// Today's date as the log's full style writes it ("22-Dec"), with the month
// name from the language texts; the status line installs it at start-up.
extern std::string (*LogDate)();

void WriteLog(const std::string& text);

}  // namespace moxi
