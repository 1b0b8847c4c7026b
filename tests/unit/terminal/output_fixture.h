// A started door on the fake host: the caller's bytes are read from the fake
// port, the local screen from the cell array.
#pragma once

#include <cstring>
#include <string>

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

namespace moxi::test {

inline void ResetOutputModule() {
  ResetConsole();
  ResetOutputState();
  ResetControlState();
  ForceClearScreen = true;
  BacktickCodes = true;
  StopKeys.clear();
}

struct Terminal {
  bool ansi = false, avatar = false;
};

class OutputTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    AddKitReset(&ResetOutputModule);
    ResetOutputModule();
    EmptyKeyQueues();
    std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
    SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
    TheSession.TimeLeft = 120;
    TheSession.StatusPage = 10;  // status line hidden: the window is the whole screen
    TheSession.LocalMode = false;
    RemoteMuted = false;
    TheSession.AnsiMode = false;
    TheSession.AvatarMode = false;
    SetPort(0);
    OpenPort();
    DoorStarted = true;
    InstallDoorDevice();
    host.comm.TakeWritten();
  }
  void TearDown() override {
    DoorStarted = false;
    TheSession.AnsiMode = TheSession.AvatarMode = false;
    StopKeys.clear();
    ClosePort();
    FakeHostTest::TearDown();
  }

  void Use(Terminal t) {
    TheSession.AnsiMode = t.ansi;
    TheSession.AvatarMode = t.avatar;
  }
  // What the caller received since the last call.
  std::string Caller() { return host.comm.TakeWritten(); }
  // Local cursor as (column, row), 1-based.
  std::pair<int, int> Cursor() const { return {CursorCol + 1, CursorRow + 1}; }
};

// Everything a write can change, to compare a whole write with the same
// bytes written one at a time.
struct Snapshot {
  Cell cells[kScreenRows][kScreenCols];
  int col, row;
  uint8_t text, remote;
  bool insert;
  std::string caller;

  static Snapshot Take(const std::string& caller) {
    Snapshot s;
    Screen.CopyTo(s.cells);
    s.col = CursorCol;
    s.row = CursorRow;
    s.text = TextAttr;
    s.remote = RemoteAttr;
    s.insert = AvatarInsert;
    s.caller = caller;
    return s;
  }
  bool SameAs(const Snapshot& o) const {
    return std::memcmp(cells, o.cells, sizeof cells) == 0 && col == o.col && row == o.row && text == o.text &&
           remote == o.remote && insert == o.insert && caller == o.caller;
  }
};

}  // namespace moxi::test
