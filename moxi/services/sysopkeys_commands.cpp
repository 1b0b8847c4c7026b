// The sysop keys that show a file or run a program: ALT-L, ALT-J and
// ALT-F1 .. ALT-F10.
#include <string>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/data/state.h"
#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/spawn.h"
#include "moxi/services/runcmd.h"
#include "moxi/services/status.h"
#include "moxi/services/sysopkeys.h"
#include "moxi/services/timewatch.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/display.h"
#include "moxi/text/language.h"
#include "moxi/util/strings.h"

namespace moxi {

void LockOut() {
  TheSession.SecurityLevel = 0;
  if (!TheSession.LocalMode) PurgeOutput();
  SetStopKeys("");
  // Attribute 255, then 7: the caller's screen gets light grey on black afresh.
  DoorWrite("`a255:`a7:");
  DoorClrScr();
  if (DisplayFile("LockOut", "", 0) != kDisplayDone) DoorWriteLn(GetText(37));
  WriteLog("User disconnected after lockout message.");
  if (!TheSession.LocalMode) WaitOutputSent();
  // Every minute left moves to the minutes used; AdjustTime takes 16 signed bits.
  while (TheSession.TimeLeft > 0) {
    const uint16_t left = TheSession.TimeLeft;
    AdjustTime(static_cast<int16_t>(-(left > 32767 ? 32767 : left)));
  }
  SetDtr(false);
  DoorExit(0);
}

void DosShellKey() {
  const bool muted = RemoteMuted;
  RemoteMuted = false;
  // The screen is kept before the notice: it comes back without it.
  SavedScreen* screen = SaveScreen(1, 1, 80, 25);
  if (!ShellNoticeBefore.empty()) WriteAside(ShellNoticeBefore);
  ShowStatusPage(10);
  ClrScr();  // the local screen only
  SpawnShellOnTerminal = true;
  DosShell();
  SpawnShellOnTerminal = false;
  RestoreScreen(screen);  // a whole screen: its status page comes back too
  RepaintCallerScreen();
  if (!ShellNoticeAfter.empty()) WriteAside(ShellNoticeAfter);
  RemoteMuted = muted;
}

void SysopCommand(int n) {
  if (n < 1 || n > 10) return;
  const std::string command = Trim(TheSettings.SysopKeyCommands[n - 1]);
  if (command.empty() || command[0] == '?') return;
  // Both screens come back as they were: the door goes on where it stood.
  SavedScreen* screen = SaveScreen(1, 1, 80, 25);
  if (command[0] == '#') {
    DisplayFile(command.substr(1), "sS", 1);
  } else {
    DoorClrScr();
    DoorWriteLn(GetText(473));
    RunCommand(command);
  }
  RestoreScreen(screen);
  RepaintCallerScreen();
}

}  // namespace moxi
