// The door's life cycle: kit start, door start-up, and the single exit path.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/data/record.h"

namespace moxi {

inline constexpr size_t kUserOnSize = 214;

namespace useron {
inline constexpr Field Name{"Name", 0, 36, FieldType::Str};
inline constexpr Field Handle{"Handle", 36, 36, FieldType::Str};
inline constexpr Field Line{"Line", 72, 1, FieldType::U8};
inline constexpr Field City{"City", 75, 26, FieldType::Str};
}  // namespace useron

extern const RecordFormat UserOnFormat;

extern std::string KitOptions;
extern std::string ProgramDir;
extern std::string StartDir;
extern std::string StartDirPlain;  // StartDir without the backslash, for the return at exit
extern std::string RaDir;
extern bool BbsFound;
extern uint8_t PortNumber;
extern uint8_t NodeNumber;
extern int32_t UserOnIndex;
extern bool UserOnFound;
extern uint8_t UserOnRecord[kUserOnSize];
extern bool DoorStarted;
extern bool LocalMode;
// The caller's node is known (USERON.BBS has been looked at): only then is the
// node's activity file ours to remove at exit.
extern bool NodeKnown;
// Prompt texts 72 and 73 wrapped in line ends, sent around the sysop's shell.
extern std::string ShellNoticeBefore;
extern std::string ShellNoticeAfter;

// What runs before the program's first statement.
void InitKit();
void KitInit();
void StartDoor();
void DetectBbs();
void ReadDorInfo();
void FindUserOnRecord();
void UpdateUserOn();
void DoorExitHandler();

// Test seam: the session state as a fresh process has it.
void ResetSessionState();

}  // namespace moxi
