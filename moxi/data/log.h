// The door's lines in the BBS's log, in RemoteAccess's layout.
#pragma once

#include <string>

namespace moxi {

void WriteLog(const std::string& text);

}  // namespace moxi
