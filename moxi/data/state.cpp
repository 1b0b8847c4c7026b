#include "moxi/data/state.h"

#include <cstring>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/settings.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/platform/host.h"

namespace moxi {

std::string KitOptions;
std::string ProgramDir;
std::string StartDir;
std::string StartDirPlain;
bool BbsFound = false;
bool DoorStarted = false;
bool NodeKnown = false;
std::string ShellNoticeBefore;
std::string ShellNoticeAfter;

void ResetSessionState() {
  KitOptions.clear();
  ProgramDir.clear();
  StartDir.clear();
  StartDirPlain.clear();
  BbsFound = false;
  DoorStarted = false;
  seam::LineWaitHook = nullptr;
  NodeKnown = false;
  ShellNoticeBefore.clear();
  ShellNoticeAfter.clear();
  TheSession = Session{};
  TheSettings = BbsSettings{};
  RaFiles() = RemoteAccessFiles{};
}

}  // namespace moxi
