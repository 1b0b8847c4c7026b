// What the door takes from the BBS's configuration, with the values it uses
// where the BBS gives none. One instance, `TheSettings`; the RemoteAccess
// adapter fills it from CONFIG.RA and MODEM.RA where they hold the field.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

struct BbsSettings {
  // The log; the start makes it MOXI.LOG beside the program until the BBS names one.
  std::string LogFileName;
  bool NoLog = false;  // the sysop named no log: nothing is written
  bool LogIsHostPath = false;  // named on the command line: taken as it is, no DOS path
  uint8_t LogStyle = 0;  // 0 the full line layout, else the short one
  uint8_t StatusForeground = 0;
  uint8_t StatusBackground = 7;
  uint8_t ChatForeground = 7;
  uint8_t ChatBackground = 0;
  bool MultiLine = false;
  bool ControlXCommands = false;
  bool ShellSwap = false;
  std::string SystemDir;
  std::string TextFileDir;
  std::string MsgBaseDir;
  std::string SemaphoreDir;
  // Paging hours, "HH:MM", Sunday first.
  std::string PagingStart[7];
  std::string PagingEnd[7];
  // The command lines of ALT-F1..ALT-F10.
  std::string SysopKeyCommands[10];
  // The modem's.
  bool SendBreak = false;
  std::string ErrorFreeSuffix;
};

extern BbsSettings TheSettings;

}  // namespace moxi
