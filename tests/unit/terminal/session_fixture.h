// A started door session on the fake host: remote line open, nothing loaded.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

namespace moxi::test {

class SessionTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    ResetKeyState();
    ResetWatchState();
    ResetOutputState();
    ResetLanguageState();
    FillSysopKeyTable();
    StatusLocked = false;
    std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
    SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
    TheSettings = BbsSettings{};
    TheSession.AnsiMode = TheSession.AvatarMode = false;
    TheSession.NodeNumber = 1;
    ResetConsole();

    char tmpl[] = "/tmp/moxi_keys_XXXXXX";
    dir_ = mkdtemp(tmpl);
    StartDir = RaFiles().RaDir = dir_ + "/";
    TheSettings.LogFileName = dir_ + "/MOXI.LOG";

    TheSession.LineSpeed = 2400;
    TheSession.TimeLeft = 100;
    TheSession.LocalMode = false;
    DoorStarted = true;
    IdleCounting = true;
    // The last test's line may sit at this host's address: open a new one.
    ResetCommState();
    SetPort(0);
    OpenPort();
    InstallDoorDevice();
    TimeWatch();  // the first call only takes the tick count
    host.comm.TakeWritten();
  }

  void TearDown() override {
    DoorStarted = false;
    TheSession.LocalMode = false;
    std::filesystem::remove_all(dir_);
    FakeHostTest::TearDown();
  }

  // Polls and reads until no key is left: what the program would see.
  std::vector<int> ReadAll() {
    std::vector<int> keys;
    while (PollKeys()) keys.push_back(GetKey());
    return keys;
  }

  std::string Log() {
    std::ifstream in(dir_ + "/MOXI.LOG", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  static uint8_t Queued(const KeyQueue& q) { return static_cast<uint8_t>(q.tail - q.head); }

  std::string dir_;
};

}  // namespace moxi::test
