// Shared set-up for the text tests: a fake host, a temporary BBS layout
// (start, RA and program directories) and the kit's state reset around it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/platform/console.h"
#include "moxi/platform/files.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/terminal/output.h"
#include "moxi/text/control.h"
#include "moxi/text/language.h"
#include "support/bbsdir.h"
#include "support/fake_host.h"

namespace moxi::test {

class TextTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    ResetConsole();
    ResetOutputState();
    ResetKeyState();
    ResetLanguageState();
    ResetControlState();
    std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
    SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
    TheSettings = BbsSettings{};
    DoorStarted = false;
    TheSession.AnsiMode = TheSession.AvatarMode = false;
    ForceClearScreen = true;
    BacktickCodes = true;
    StopKeys.clear();
    TheSession.NodeNumber = 1;
    root_ = MakeTempDir("moxi-text");
    for (const char* d : {"/start", "/ra", "/prog"}) ASSERT_TRUE(MakeDir(root_ + d));
    StartDir = root_ + "/start/";
    RaFiles().RaDir = root_ + "/ra/";
    ProgramDir = root_ + "/prog/";
    // Bare names resolve against the current directory: make it one we own.
    savedCwd_ = CurrentDir();
    ASSERT_TRUE(ChangeDir(root_ + "/start"));
    TheSettings.LogFileName = root_ + "/ra/moxi.log";
  }
  void TearDown() override {
    if (started_) {
      DoorStarted = false;
      TheSession.AnsiMode = TheSession.AvatarMode = false;
      ClosePort();
      ResetOutputState();
    }
    ResetLanguageState();
    ChangeDir(savedCwd_);
    RemoveTree(root_);
    FakeHostTest::TearDown();
  }

  // A started door with a caller on the fake port (plain terminal unless set).
  void StartDoorOnFakePort() {
    std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
    SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
    TheSession.TimeLeft = 120;
    TheSession.StatusPage = 10;  // no status line: the window is the whole screen
    TheSession.LocalMode = false;
    RemoteMuted = false;
    SetPort(0);
    OpenPort();
    DoorStarted = true;
    InstallDoorDevice();
    host.comm.TakeWritten();
    started_ = true;
  }
  std::string Caller() { return host.comm.TakeWritten(); }

  // The caller's language from a text list ("NUMBER COLOUR TEXT" lines),
  // compiled by ratool into a .RAL file.
  void UseTextList(const std::string& list) {
    Write(root_ + "/texts.txt", list);
    ASSERT_EQ(Ratool({"ral", "make", root_ + "/texts.txt", root_ + "/start/LIST.RAL"}), 0);
    std::string rec(kLanguageRecordSize, '\0');
    SetStr(reinterpret_cast<uint8_t*>(rec.data()), lang::RalFile, "LIST.RAL");
    Write(root_ + "/start/LANGUAGE.RA", rec);
    TheSession.LanguageNo = 1;
    LoadLanguage();
    ASSERT_GT(TextCount, 0);
  }

  static bool MakeDir(const std::string& p);
  void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size())) << path;
  }
  std::string Read(const std::string& path) {
    std::vector<uint8_t> b;
    if (!ReadWholeFile(path, b)) return {};
    return std::string(b.begin(), b.end());
  }
  // Rows of the local screen from the top, trailing blanks cut.
  std::string ScreenLines(int rows = 25) {
    std::string out;
    for (int r = 0; r < rows; ++r) {
      std::string line = ScreenText(r);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out;
  }

  std::string root_, savedCwd_;
  bool started_ = false;
};

inline bool TextTest::MakeDir(const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }

}  // namespace moxi::test
