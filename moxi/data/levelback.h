// How a raised security level goes back to a BBS that hands the door text
// drop files: DOOR.SYS line 15 rewritten in place, Synchronet's MODUSER.DAT,
// or a command of the sysop's. The door cannot see whether the BBS reads it;
// the sysop says which, and without that no level is raised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moxi/data/dropfiles.h"

namespace moxi {

struct LevelWriteBack {
  enum class Kind : uint8_t { None, DropFile, ModUser, Command };
  Kind kind = Kind::None;
  // Command: the argument vector, program first, its %-codes not yet filled in.
  std::vector<std::string> command;
};

// `--write-level dropfile|moduser`.
bool ParseWriteLevel(const std::string& value, LevelWriteBack& wb, std::string& error);
// `--on-level 'PROGRAM ARG...'`: blanks separate the arguments, quotes group
// them, nothing else is special (no shell ever sees it). %u, %n, %o and %l
// must each stand as a whole argument.
bool ParseOnLevel(const std::string& value, LevelWriteBack& wb, std::string& error);

// Why a level raised now could not go back to the BBS; empty when it can.
std::string WriteBackProblem(const LevelWriteBack& wb, const Handoff& h);

// The highest level the BBS takes back, and its name where it sets one
// (Synchronet: below 90; it names itself on DOOR32.SYS line 4 and sets
// SBBSNODE).
uint16_t BbsLevelLimit(const Handoff& h, bool sbbsnode, std::string* bbs = nullptr);

// The command's arguments for this upgrade: each code one whole argument.
// False (with a reason) for a caller's name that a program could take for
// an option.
bool OnLevelArguments(const std::vector<std::string>& command, const Handoff& h, const std::string& name,
                      uint16_t oldLevel, uint16_t newLevel, std::vector<std::string>& args, std::string& error);

// DOOR.SYS line 15 set to `level`; every other byte of the file as it was.
bool RewriteDoorSysLevel(const std::string& path, uint16_t level, std::string& error);
// MODUSER.DAT in `dir`: no credit change, then the level, with the drop
// file's line ends.
bool WriteModUser(const std::string& dir, uint16_t level, bool crlf, std::string& error);

}  // namespace moxi
