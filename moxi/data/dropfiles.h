// The text drop files other BBSes hand a door: DOOR32.SYS, DOOR.SYS (GAP),
// DORINFOn.DEF (RBBS) and CHAIN.TXT (WWIV), read into one neutral hand-off.
// DOOR.SYS line 14 is the caller's password: it is stepped over, never copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moxi {

enum class DropFormat : uint8_t { Door32Sys, DoorSys, DorInfo, ChainTxt };
inline constexpr int kDropFormats = 4;

// The file name a format is known by (upper case; DORINFO with its digit 1).
const char* DropFormatName(DropFormat f);

// The caller's terminal as the drop files rank it.
enum class DropTerminal : uint8_t { Ascii, Ansi, Avatar, Rip };

// What one or more drop files said. A field no file gave stays empty.
struct Handoff {
  // Where each format was read from; empty where it was not.
  std::string path[kDropFormats];
  std::string BbsId;       // the BBS software and version (DOOR32.SYS line 4)
  std::string SystemName;  // the board's own name
  std::string UserName;
  std::string Handle;
  std::string Location;
  std::string LastCallDate;  // MM-DD-YY
  std::string BirthDate;     // MM-DD-YY
  std::optional<uint16_t> SecurityLevel;
  std::optional<uint16_t> MinutesLeft;
  std::optional<int32_t> UploadKb;
  std::optional<int32_t> Uploads;
  std::optional<int32_t> DownloadKb;
  std::optional<int32_t> Downloads;
  std::optional<int32_t> UserRecord;
  std::optional<uint16_t> ScreenLines;
  std::optional<int32_t> TimesCalled;
  std::optional<uint8_t> Node;
  std::optional<uint8_t> ComPort;  // 0 is a local call
  std::optional<int32_t> LineSpeed;
  std::optional<DropTerminal> Terminal;
  // DOOR32.SYS lines 1 and 2: 0 local, 1 serial, 2 telnet; the handle.
  std::optional<uint8_t> CommType;
  std::optional<int32_t> CommHandle;

  // Files of a directory that could not be read while others could: why.
  std::vector<std::string> PassedOver;

  bool Has(DropFormat f) const { return !path[static_cast<int>(f)].empty(); }
};

// Parses one file's text (CRLF, LF or CR line ends) into h; the file's name
// or path is used in the message. False with a message saying what is wrong.
bool ParseDropFile(DropFormat f, const std::string& text, const std::string& name, Handoff& h,
                   std::string& error);

// Fills every field of `into` that is empty from `from`.
void MergeHandoff(Handoff& into, const Handoff& from);

// Reads PATH, a drop file (its format known by its name, any case) or a
// directory holding drop files, where every format found is read and each
// field comes from the richest file that has it (the line from DOOR32.SYS,
// uploads from DOOR.SYS or CHAIN.TXT). `node` picks DORINFOn.DEF where the
// directory holds several. False with a message.
bool ReadDropFiles(const std::string& path, std::optional<uint8_t> node, Handoff& h, std::string& error);

// The text of a drop file, bounded; the buffer is wiped once parsed, since
// DOOR.SYS holds the caller's password.
bool ReadDropText(const std::string& path, std::string& text, std::string& error);
void WipeText(std::string& text);

}  // namespace moxi
