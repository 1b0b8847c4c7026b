// Drop files as each BBS writes them (names, case, line ends, line counts),
// for one caller, following those BBSes' own writers.
#pragma once

#include <string>
#include <vector>

namespace moxi::test {

struct DropCaller {
  std::string name = "Test User";
  std::string alias = "TESTER";
  std::string city = "Utrecht";
  std::string password = "Zw0rdf1sh";
  int level = 50;
  int minutes = 239;
  int uploadKb = 600;
  int node = 1;
  int handle = 13;  // DOOR32.SYS line 2 for a socket door
  int rows = 24;
};

struct DropFile {
  std::string name;
  std::string bytes;
};

// The files one BBS leaves in the node's directory for a door of that type.
std::vector<DropFile> SynchronetDoor32(const DropCaller& c, bool socket);  // DOOR32.SYS, LF
std::vector<DropFile> SynchronetDoorSys(const DropCaller& c);              // DOOR.SYS, 52 lines, LF
std::vector<DropFile> SynchronetDorInfo(const DropCaller& c);  // DORINFO1.DEF, 12 lines + QuickBBS EXITINFO.BBS
std::vector<DropFile> MysticFiles(const DropCaller& c);    // door32.sys, door.sys, dorinfo1.def, chain.txt, LF
std::vector<DropFile> EnigmaFiles(const DropCaller& c);    // DOOR.SYS, DOOR32.SYS, DORINFO1.DEF, CRLF
std::vector<DropFile> WwivFiles(const DropCaller& c);      // chain.txt, door.sys, dorinfo1.def, door32.sys, LF
std::vector<DropFile> MaximusFiles(const DropCaller& c);   // Dorinfo1.Def, Door.Sys (31), Chain.Txt, door32.sys
std::vector<DropFile> MagickaDoor32(const DropCaller& c);  // door32.sys

std::string Joined(const std::vector<std::string>& lines, const char* end);
const DropFile* FindDrop(const std::vector<DropFile>& files, const std::string& name);

}  // namespace moxi::test
