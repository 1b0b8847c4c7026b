#include "moxi/data/state.h"

#include <cstring>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/settings.h"
#include "moxi/platform/host.h"

namespace moxi {

std::string KitOptions;
std::string ProgramDir;
std::string StartDir;
std::string StartDirPlain;
std::string RaDir;
bool BbsFound = false;
int32_t UserOnIndex = 0;
bool UserOnFound = false;
uint8_t UserOnRecord[kUserOnSize];
bool DoorStarted = false;
bool NodeKnown = false;
std::string ShellNoticeBefore;
std::string ShellNoticeAfter;

void ResetSessionState() {
  KitOptions.clear();
  ProgramDir.clear();
  StartDir.clear();
  StartDirPlain.clear();
  RaDir.clear();
  BbsFound = false;
  UserOnIndex = 0;
  UserOnFound = false;
  std::memset(UserOnRecord, 0, sizeof UserOnRecord);
  DoorStarted = false;
  seam::LineWaitHook = nullptr;
  NodeKnown = false;
  ShellNoticeBefore.clear();
  ShellNoticeAfter.clear();
  TheSession = Session{};
  TheSettings = BbsSettings{};
  std::memset(ExitInfo, 0, sizeof ExitInfo);
  ExitInfoPath.clear();
  ExitInfoLoaded = false;
  ExitInfoSaved = false;
  ExitInfoWritable = false;
  std::memset(ConfigImage, 0, sizeof ConfigImage);
  std::memset(ModemImage, 0, sizeof ModemImage);
  ConfigLoaded = false;
}

}  // namespace moxi
