// Remote key translation: the caller's bytes on the fake line, polled and
// read until nothing is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "moxi/platform/console.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/services/status.h"
#include "moxi/services/sysopkeys.h"
#include "moxi/services/timewatch.h"
#include "moxi/text/language.h"
#include "support/fake_host.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  auto host = std::make_unique<FakeHost>();
  host->releaseLimit = 200000;
  SetHost(host.get());
  seam::InstallKitHooks();
  ResetKitState();
  ResetKeyState();
  ResetWatchState();
  ResetOutputState();
  ResetLanguageState();
  FillSysopKeyTable();
  StatusLocked = false;
  std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSettings = BbsSettings{};
  TheSettings.LogFileName = "/dev/null";
  TheSession.AnsiMode = TheSession.AvatarMode = false;
  TheSession.NodeNumber = 1;
  ResetConsole();
  TheSession.LineSpeed = 2400;
  TheSession.TimeLeft = 1000;
  TheSession.LocalMode = false;
  DoorStarted = true;
  IdleCounting = true;
  ResetCommState();
  SetPort(0);
  OpenPort();
  InstallDoorDevice();
  TimeWatch();
  for (size_t i = 0; i < size; ++i) host->comm.Push(data[i]);
  try {
    // Each poll takes at least one byte from the line; twice that bounds it.
    size_t polls = 0;
    // An odd last byte: poll without reading first, so the queue fills up.
    if (size > 0 && (data[size - 1] & 1))
      for (int i = 0; i < 400; ++i) PollKeys();
    while (PollKeys()) {
      GetKey();
      if (++polls > 4 * size + 1024) abort();
    }
    if (!host->comm.input.empty()) abort();
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  DoorStarted = false;
  ClosePort();
  ResetKitState();
  SetHost(nullptr);
  return 0;
}
