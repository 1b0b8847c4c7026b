// Built for size: a door runs this once a call, never on its output path.
#include <cstring>

#include "moxi/platform/console.h"
#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/fileimage.h"
#include "moxi/data/log.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "moxi/text/language.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

// The caller, the sysop's log and standard error hear why; nothing of the
// other door's is touched.
[[noreturn]] void RefuseSecondDoor() {
  const std::string text = std::string(" ") + static_cast<char>(254) + " Another door is running on this node, halting !";
  WriteLog("Another door is running on this node (" + CurrentDropFile().NodeDirectory() + "), door not started.");
  InstallDoorDevice();
  DoorWriteLn(text);
  CurrentHost().ConsoleEcho(text + "\r\n");
  DoorExit(0);
}

}  // namespace

void StartDoor() {
  // Asked to stop while the kit started: nothing is read, so nothing is
  // written back or changed.
  ServiceSignals();
  ConsoleEchoActive = true;
  IgnoreBreak();
  RemoteMuted = false;
  StatusLocked = false;
  BeginRemoteAccess(StartDir + "EXITINFO.BBS");
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSettings = BbsSettings{};
  TheSettings.LogFileName = ProgramDir + "MOXI.LOG";
  // The drop files lie in one or two directories: each is listed once for
  // the names that are not there in the spelling asked for.
  KeepDirectoryListings(true);
  seam::DetectBbs();
  // DirectScreen and SnowCheck choose how DOS wrote video memory; the cell
  // array is written directly either way.
  if (DoorStarted) return;
  DoorStarted = true;
  TextAttr = 7;
  RemoteAttr = 7;
  ClrScr();
  // The node is this door's for the session: a second door on it would hand
  // the BBS its own copy of the session over this one's.
  DropFileAdapter& bbs = CurrentDropFile();
  const bool nodeHeld = HoldDirectory(bbs.NodeDirectory());
  if (BbsFound) bbs.Read(nodeHeld);
  NodeKnown = nodeHeld;  // the node's files are the other door's
  // Without RemoteAccess's files the built-in texts serve, unannounced.
  if (!bbs.KeepsRemoteAccessFiles()) LanguageWarnings = false;
  LoadLanguage();
  TheSession.LocalMode = TheSession.LineSpeed == 0;
  LineDescription line;
  if (bbs.DescribeLine(line)) {
    OpenLine(line);
  } else if (!TheSession.LocalMode && !TheSession.UserName.empty()) {
    SetPort(static_cast<uint16_t>(TheSession.PortNumber - 1));
    OpenPort();
  }
  if (!nodeHeld) RefuseSecondDoor();
  // Nobody could ever type a key: without this the door would wait for the inactivity limit.
  if (TheSession.LocalMode && CurrentHost().Headless()) {
    DoorWrite(std::string(" ") + static_cast<char>(254) + " Local call without a terminal to type on, halting !");
    DoorWriteLn();
    DoorExit(0);
  }
  InstallDoorDevice();
  TimeWatch();
  seam::InstallLineHooks();
  // The window keeps clear of the status rows from now on; the rows
  // themselves (the paging file and the local time among them) are drawn
  // once the caller has the first byte, before anything else is shown.
  const uint8_t pageBefore = TheSession.StatusPage;
  const uint8_t statusPage = PlaceStatusWindow(static_cast<uint8_t>(pageBefore + 10));
  TimeWarningHook = DefaultTimeWarning;
  InactivityHook = DefaultInactivity;
  PublishActivity("Using a door created with MOXI v3.00");
  const bool lineOn = ClearDoorScreen();
  if (statusPage != 0) DrawStatusRows(statusPage, pageBefore);
  if (lineOn && seam::ScreenServices.nodeMessages != nullptr) seam::ScreenServices.nodeMessages();
  // Texts only a shell shows, read once the caller has the first byte.
  GetTextPair(72, ShellNoticeBefore, ShellNoticeAfter);
  // The drop files are read: the directories' names are not kept beyond them.
  KeepDirectoryListings(false);
  // The sysop's console, for a door that has no terminal of its own. Its
  // socket comes at the door's first wait, after the caller's first screen;
  // a viewer gets the whole screen whenever it attaches.
  CurrentHost().OfferConsole(TheSession.NodeNumber, NodeDir());
}

void seam::DetectBbs() {
  std::string why;
  if (CurrentDropFile().Find(why)) return;
  DoorWrite(std::string(" ") + static_cast<char>(254) + why);
  DoorWriteLn();
  DoorExit(0);
}

}  // namespace moxi
