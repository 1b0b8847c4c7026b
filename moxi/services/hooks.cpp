/*
 * Stores the session services' functions in shared hook variables, through which other code
 * reaches them.
 */
#include "moxi/services/hooks.h"

#include "moxi/data/log.h"
#include "moxi/services/runcmd.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "moxi/util/strings.h"

namespace moxi {

void InstallServiceHooks() {
  // ShowStatusPage does not test StatusLocked itself, so the page key has to do it here.
  Watch = {TimeWatch, [](uint8_t page) {
             if (!StatusLocked) ShowStatusPage(page);
           },
           TicksUntilDue};
  LogDate = [] { return FormatDate(DateStr(), 4).substr(0, 6); };
  ScreenServices.statusPage = ShowStatusPage;
  RunCommandHook = RunCommand;
}

}  // namespace moxi
