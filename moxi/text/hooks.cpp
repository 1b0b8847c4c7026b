/*
 * Connects control codes and node messages to the terminal code through installed handlers.
 */
#include "moxi/text/hooks.h"

#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "moxi/text/nodefiles.h"

namespace moxi {

void InstallTextHooks() {
  InstallControlCodes();
  ScreenServices.nodeMessages = ShowNodeMessages;
}

}  // namespace moxi
