#include "moxi/terminal/hooks.h"

#include "moxi/data/notice.h"
#include "moxi/terminal/output.h"

namespace moxi {

void InstallTerminalHooks() {
  Notices = {[](std::string_view s) { DoorWrite(s); }, [](std::string_view s) { DoorWriteLn(s); },
             [] { FlushDoorOutput(); }};
}

}  // namespace moxi
