// The output path: bytes as DoorWrite chunks through the ANSI interpreter,
// the AVATAR filter and local AVATAR execution, control codes and centring,
// on a started door with a fake line.  The local cursor must stay on screen,
// and the interpreter fed runs cut anywhere must leave the screen and its
// sequence state as it does fed one byte at a time.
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
#include "moxi/terminal/output_local.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "support/fake_host.h"

using namespace moxi;

namespace {
void CheckCursor() {
  if (CursorCol < 0 || CursorCol >= kScreenCols || CursorRow < 0 || CursorRow >= kScreenRows) abort();
}
// The screen, cursor, colours and sequence state the interpreter leaves.
struct Shown {
  Cell cells[kScreenRows][kScreenCols];
  int col, row;
  uint8_t attr, remote, count, saved[2];
  bool escape, insert;
  uint8_t params[kAnsiMaxParams];

  void Take() {
    std::memset(this, 0, sizeof *this);
    Screen.CopyTo(cells);
    col = CursorCol;
    row = CursorRow;
    attr = TextAttr;
    remote = RemoteAttr;
    count = AnsiParamCount;
    saved[0] = AnsiSavedCursor[0];
    saved[1] = AnsiSavedCursor[1];
    escape = AnsiInEscape;
    insert = AvatarInsert;
    std::memcpy(params, AnsiParams, count < kAnsiMaxParams ? count : kAnsiMaxParams);  // only these are read
  }
};

// The bytes through ShowLocal one at a time and through ShowLocalRun, in
// one run and in runs cut where seed says, from the same start (in AVATAR
// insert mode too): the same screen and state.
void CompareRunWithBytes(const uint8_t* data, size_t size, unsigned seed) {
  const int left = 1 + static_cast<int>(seed % 30), top = 1 + static_cast<int>((seed >> 5) % 10);
  const int right = left + static_cast<int>((seed >> 9) % (81 - left)), bottom = top + static_cast<int>((seed >> 16) % (26 - top));
  for (const bool cut : {false, true}) {
    auto start = [&] {
      ResetConsole();
      ResetOutputState();
      for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenCols; ++c) Screen[r][c] = Cell{static_cast<uint8_t>('A' + (r + c) % 26), 7};
      SetWindow(left, top, right, bottom);
      CursorCol = static_cast<int>((seed >> 3) % kScreenCols);  // may lie outside the window
      CursorRow = static_cast<int>((seed >> 11) % kScreenRows);
      TextAttr = RemoteAttr = static_cast<uint8_t>(seed >> 20);
      AvatarInsert = cut && (seed & 0x40000000u) != 0;
    };
    start();
    for (size_t i = 0; i < size; ++i) ShowLocal(data[i]);
    static Shown bytes, runs;
    bytes.Take();
    start();
    unsigned s = seed;
    for (size_t at = 0; at < size;) {
      s = s * 1103515245u + 12345u;
      size_t n = cut ? 1 + (s >> 16) % 97 : size;
      if (n > size - at) n = size - at;
      ShowLocalRun(reinterpret_cast<const char*>(data + at), n);
      at += n;
    }
    runs.Take();
    if (std::memcmp(&bytes, &runs, sizeof bytes) != 0) abort();
  }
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
    CompareRunWithBytes(data, size, seed);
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
