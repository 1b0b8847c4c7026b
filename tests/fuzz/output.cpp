// The output path: bytes as DoorWrite chunks through the ANSI interpreter,
// the AVATAR filter and local AVATAR execution, control codes and centring,
// on a started door with a fake line.  The local cursor must stay on screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "support/fake_host.h"

using namespace moxi;

namespace {
void CheckCursor() {
  if (CursorCol < 0 || CursorCol >= kScreenCols || CursorRow < 0 || CursorRow >= kScreenRows) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto host = std::make_unique<FakeHost>();
  host->releaseLimit = 20000;
  SetHost(host.get());
  seam::InstallKitHooks();
  ResetKitState();
  ResetConsole();
  ResetOutputState();
  ResetControlState();
  ForceClearScreen = true;
  BacktickCodes = (data[0] & 4) != 0;
  StopKeys.clear();
  EmptyKeyQueues();
  std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSession.TimeLeft = 120;
  TheSession.StatusPage = (data[0] & 8) ? 1 : 10;
  TheSession.LocalMode = (data[0] & 16) != 0;
  RemoteMuted = false;
  TheSession.AnsiMode = (data[0] & 1) != 0;
  TheSession.AvatarMode = (data[0] & 2) != 0;
  ResetCommState();
  SetPort(0);
  OpenPort();
  DoorStarted = true;
  InstallDoorDevice();
  unsigned seed = data[1];
  data += 2;
  size -= 2;
  try {
    size_t at = 0;
    while (at < size) {
      seed = seed * 1103515245u + 12345u;
      size_t n = 1 + (seed >> 16) % 23;
      if (n > size - at) n = size - at;
      std::string_view chunk(reinterpret_cast<const char*>(data + at), n);
      if (seed & 0x80000000u) DoorWrite(chunk);
      else
        for (char c : chunk) DoorWrite(c);
      CheckCursor();
      if ((seed >> 8) % 7 == 0) {
        FlushDoorOutput();
        host->comm.TakeWritten();
      }
      at += n;
    }
    FlushDoorOutput();
    CheckCursor();
    // The same bytes straight through the local interpreter and the filter.
    for (size_t i = 0; i < size; ++i) {
      ShowLocal(data[i]);
      CheckCursor();
    }
    for (size_t i = 0; i < size; ++i) {
      std::string s = FilterAvatar(data[i]);
      if (s.size() > 4096) abort();
    }
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  CheckCursor();
  DoorStarted = false;
  TheSession.AnsiMode = TheSession.AvatarMode = false;
  ClosePort();
  ResetKitState();
  SetHost(nullptr);
  return 0;
}
