// The kit's rooms connected: every hook a higher room installs in a lower one.
// A door author's hooks (UserCodeHook, TimeWarningHook, InactivityHook,
// SendHook, ShellSwapHook, SysopKeyTable) are not set here.
#include "moxi/data/log.h"
#include "moxi/data/notice.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/services/runcmd.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "moxi/session/door.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/strings.h"

namespace moxi::seam {

void InstallKitHooks() {
  // A refused symbolic link is logged.
  LinkRefusedHook = LogRefusedLink;
  // The file readers' messages go out through the door device.
  Notices = {[](std::string_view s) { DoorWrite(s); }, [](std::string_view s) { DoorWriteLn(s); },
             [] { FlushDoorOutput(); }};
  // Control codes on the output path; node messages after a clear screen.
  InstallControlCodes();
  ScreenServices.nodeMessages = ShowNodeMessages;
  // The key poll runs the time watch and the status line's page keys; a
  // restored screen redraws the status line; Ctrl-X runs its command.
  Watch = {TimeWatchAt, [](uint8_t page) {
             if (!StatusLocked) ShowStatusPage(page);
           },
           TicksUntilDue};
  LogDate = [] { return FormatDate(DateStr(), 4).substr(0, 6); };
  ScreenServices.statusPage = ShowStatusPage;
  RunCommandHook = RunCommand;
}

void InstallLineHooks() {
  // A write that waits for a slow caller keeps the time limit too.
  LineWaitHook = TimeWatch;
}

}  // namespace moxi::seam
