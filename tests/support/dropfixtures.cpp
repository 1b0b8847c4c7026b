#include "support/dropfixtures.h"

#include <cctype>

namespace moxi::test {

std::string Joined(const std::vector<std::string>& lines, const char* end) {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

const DropFile* FindDrop(const std::vector<DropFile>& files, const std::string& name) {
  for (const DropFile& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

namespace {

std::string S(int n) { return std::to_string(n); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string First(const std::string& name) { return name.substr(0, name.find(' ')); }
std::string Last(const std::string& name) {
  size_t sp = name.find(' ');
  return sp == std::string::npos ? "" : name.substr(sp + 1);
}

// The GAP layout's 52 lines; `com` is line 1 as the BBS spells it.
std::vector<std::string> GapLines(const DropCaller& c, const std::string& com, const std::string& date,
                                  const std::string& name) {
  return {com, "38400", "8", S(c.node), "38400", "Y", "N", "Y", "Y", name, c.city, "030-1234567",
          "030-7654321", c.password, S(c.level), "17", date, S(c.minutes * 60), S(c.minutes), "GR",
          S(c.rows), "N", "", "0", "12/31/99", "2", "Z", "3", "41", "0", "99999", "01/01/70",
          "/sbbs/data/", "/sbbs/data/", "Sysop", c.alias, "00:00", "Y", "N", "Y", "7", "0", date,
          "12:34", "12:00", "100", "0", S(c.uploadKb), "2048", "", "0", "0"};
}

}  // namespace

std::vector<DropFile> SynchronetDoor32(const DropCaller& c, bool socket) {
  // Native doors get LF; a stdio door gets comm type 0 and INVALID_SOCKET.
  return {{"DOOR32.SYS", Joined({socket ? "2" : "0", socket ? S(c.handle) : "-1", "38400",
                                 "Synchronet BBS for Linux  Version 3.22a", "2", c.name, c.alias,
                                 S(c.level), S(c.minutes), "1", S(c.node)},
                                "\n")}};
}

std::vector<DropFile> SynchronetDoorSys(const DropCaller& c) {
  return {{"DOOR.SYS", Joined(GapLines(c, "COM1:", "11/05/25", c.name), "\n")}};
}

std::vector<DropFile> SynchronetDorInfo(const DropCaller& c) {
  // With the RBBS type Synchronet adds a QuickBBS-layout EXITINFO.BBS of 702
  // bytes; its level word sits at offset 373.
  std::string exitinfo(702, '\0');
  exitinfo[373] = static_cast<char>(c.level & 0xff);
  exitinfo[374] = static_cast<char>(c.level >> 8);
  return {{"DORINFO1.DEF", Joined({"Test BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0", Upper(First(c.name)),
                                   Upper(Last(c.name)), c.city, "1", S(c.level), S(c.minutes)},
                                  "\n")},
          {"EXITINFO.BBS", exitinfo}};
}

std::vector<DropFile> MysticFiles(const DropCaller& c) {
  // A stdio door: comm type 2 with handle 0. Dates with four-digit years.
  return {{"door32.sys", Joined({"2", "0", "38400", "Mystic 1.12 A48", "1", c.name, c.alias, S(c.level),
                                 S(c.minutes), "1", S(c.node)},
                                "\n")},
          {"door.sys", Joined(GapLines(c, "COM1:", "11-05-2025", c.name), "\n")}};
}

std::vector<DropFile> EnigmaFiles(const DropCaller& c) {
  // CRLF throughout; a fixed 546 minutes; DOOR32.SYS line 2 is -1; DORINFO
  // repeats the first word of the user name as the last.
  std::vector<std::string> gap = GapLines(c, "COM1:", "11/05/25", c.name);
  gap[13] = "NOPE";
  gap[17] = "15360";
  gap[18] = "256";
  return {{"DOOR.SYS", Joined(gap, "\r\n")},
          {"DOOR32.SYS", Joined({"2", "-1", "57600", "Test BBS", "1", c.name, c.alias, S(c.level), "546", "1",
                                 S(c.node)},
                                "\r\n")},
          {"DORINFO1.DEF", Joined({"Test BBS", "sysop", "sysop", "COM1", "57600", "0", First(c.alias),
                                   First(c.alias), c.city, "1", S(c.level), "546", "-1"},
                                  "\r\n")}};
}

std::vector<DropFile> WwivFiles(const DropCaller& c) {
  // "COM0" without a colon for a local or socket call; DOOR32.SYS line 9 in
  // seconds; CHAIN.TXT with decimals and its six lines past the 31st.
  std::vector<std::string> gap = GapLines(c, "COM0", "11/05/25", c.name);
  gap[13] = "X";
  std::vector<std::string> chain = {"2", c.alias, c.name, "", "33", "M", "      0.00", "11/05/25", "80",
                                    S(c.rows), S(c.level), "0", "0", "1", "1",
                                    "   " + S(c.minutes * 60) + ".00", "/wwiv/gfiles/", "/wwiv/data/",
                                    "temp1.log", "KB", "0", "Test BBS", "Sysop", "45296", "120",
                                    S(c.uploadKb), "3", "2048", "41", "8N1", "38400", "1", "N", "N", "N",
                                    "0", "0"};
  return {{"chain.txt", Joined(chain, "\n")},
          {"door.sys", Joined(gap, "\n")},
          {"dorinfo1.def", Joined({"Test BBS", "Sysop", "", "COM0", "0 BAUD,N,8,1", "0", c.alias, "", c.city,
                                   "1", S(c.level), S(c.minutes)},
                                  "\n")},
          {"door32.sys", Joined({"0", "0", "38400", "WWIV 5.7", "2", c.name, c.alias, S(c.level),
                                 S(c.minutes * 60), "1", S(c.node)},
                                "\n")}};
}

std::vector<DropFile> MaximusFiles(const DropCaller& c) {
  // On Unix Maximus puts the socket's descriptor where the COM number goes;
  // its Door.Sys stops at line 31, its Chain.Txt is a 29-line layout of its
  // own, door32.sys names the emulation.
  std::vector<std::string> gap = GapLines(c, "COM" + S(c.handle) + ":", "01/01/90", c.name);
  gap.resize(31);
  return {{"Dorinfo1.Def", Joined({"Test BBS", "Sysop", "", "COM" + S(c.handle), "38400 BAUD,N,8,1", " 0",
                                   Upper(First(c.name)), Upper(Last(c.name)), c.city, "1", S(c.level),
                                   S(c.minutes), "-1"},
                                  "\n")},
          {"Door.Sys", Joined(gap, "\n")},
          {"Chain.Txt", Joined({"2", First(c.name), Last(c.name), "", S(c.level), S(c.minutes), "1", S(c.node),
                                S(c.handle), "38400", "Test BBS", "Sysop", "NLN", "", "00:00", "N", "N", "Y", "7",
                                "17", "01/01/90", S(c.minutes * 60), "9999", "0", S(c.uploadKb), "0", "8", "0", "0"},
                               "\n")},
          {"door32.sys", Joined({"2", S(c.handle), "38400", "Test BBS", "2", c.name, c.name, S(c.level),
                                 S(c.minutes), "ANSI", S(c.node)},
                                "\n")}};
}

std::vector<DropFile> MagickaDoor32(const DropCaller& c) {
  return {{"door32.sys", Joined({"2", S(c.handle), "38400", "Magicka BBS v0.15", "2", c.name, c.alias,
                                 S(c.level), S(c.minutes), "1", S(c.node)},
                                "\r\n")}};
}

}  // namespace moxi::test
