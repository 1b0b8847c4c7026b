// What the door knows of the call: the caller, the node and line, the
// terminal. One instance, `TheSession`; a drop file's adapter fills it at the
// start and hands it back at the end. Every default is written here once.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/platform/host.h"

namespace moxi {

struct Session {
  // The caller.
  std::string UserName;
  std::string Handle;
  std::string Location;
  uint16_t SecurityLevel = 0;
  uint16_t TimeLeft = 0;  // minutes
  int16_t MinutesUsedToday = 0;
  int32_t UploadKb = 0;
  bool UploadKbKnown = true;  // false where the BBS hands over no upload total
  int32_t Uploads = 0;  // files
  int32_t DownloadKb = 0;
  int32_t Downloads = 0;
  int16_t UserRecordNo = 0;
  uint16_t DownloadLimit = 0;  // kilobytes a day
  uint8_t LanguageNo = 0;
  uint8_t DateFormat = 0;

  // The node and the line.
  uint8_t NodeNumber = 1;
  uint8_t PortNumber = 0;    // COM1 is 1; 0 for none
  uint16_t LineSpeed = 0;    // 0 is a local call
  bool LocalMode = false;
  // The caller's line as it was opened (kind, device or descriptor, telnet,
  // UTF-8); kept once closed, for the reopen after a command.
  LineDescription Line;

  // The caller's terminal.
  bool AnsiMode = false;
  bool AvatarMode = false;
  uint16_t ScreenLength = 0;  // rows
  uint16_t Columns = 80;
  uint8_t RipGraphics = 0;

  // The call's state the BBS keeps across doors.
  uint8_t StatusPage = 0;
  bool WantsChat = false;
  bool SysopNext = false;

  // The rest of the caller's record and of the system as the BBS tells them
  // (the ^F and ^K values, the status pages). Empty or zero where the BBS's
  // hand-off has no such field.
  std::string LastCaller;
  std::string AddressLine1;
  std::string AddressLine2;
  std::string AddressLine3;
  std::string Comment;
  std::string DataPhone;
  std::string VoicePhone;
  std::string LastCallTime;
  std::string LastCallDate;
  std::string FirstCallDate;
  std::string BirthDate;
  std::string SubscriptionDate;
  std::string ForwardTo;
  std::string EventStartTime;
  std::string EmsiText4;
  std::string EmsiText5;
  int32_t TotalCalls = 0;
  int32_t NetmailCredit = 0;
  int32_t HighRead = 0;
  int32_t TimesCalled = 0;
  uint16_t MsgsPosted = 0;
  uint16_t UserGroup = 0;
  uint16_t MsgArea = 0;
  uint16_t FileArea = 0;
  uint16_t MsgGroup = 0;
  uint16_t FileGroup = 0;
  uint16_t SysopPages = 0;
  uint8_t Attributes = 0;   // bit 3 ANSI, bit 1 clear screen, ...
  uint8_t Attributes2 = 0;  // bit 1 AVATAR, ...
  uint8_t FlagSetA = 0;
  uint8_t FlagSetB = 0;
  uint8_t FlagSetC = 0;
  uint8_t FlagSetD = 0;
  uint8_t Sex = 0;
  uint8_t DefaultProtocol = 0;
  uint8_t EventStatus = 0;
  uint8_t EventErrorlevel = 0;
  bool ErrorFreeConnect = false;
  bool EmsiSession = false;
};

extern Session TheSession;

}  // namespace moxi
