// The session's shared state: who, where and how the door runs.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/data/session.h"

namespace moxi {

extern std::string KitOptions;
extern std::string ProgramDir;
extern std::string StartDir;
extern std::string StartDirPlain;  // StartDir without the backslash, for the return at exit
extern bool BbsFound;
extern bool DoorStarted;
// The caller's node is known (USERON.BBS has been looked at): only then is the
// node's activity file ours to remove at exit.
extern bool NodeKnown;
// Prompt texts 72 and 73 wrapped in line ends, sent around the sysop's shell.
extern std::string ShellNoticeBefore;
extern std::string ShellNoticeAfter;

// Test seam: the session state as a fresh process has it.
void ResetSessionState();

}  // namespace moxi
