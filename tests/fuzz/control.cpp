// Control codes on the output path: bytes as DoorWrite chunks on a started
// door whose session values come from the input, with a coloured language,
// display files for ^K ! (one that shows itself), the files the ^K and ^F
// codes read, and Ctrl-X commands run on the fake host (which starts
// nothing). Then the same bytes straight into the interpreter: a result is
// at most 255 characters, the string-free path at most kTranslateMax bytes.
// The local cursor must stay on screen.
//
// Input: a flags byte (1 ANSI, 2 AVATAR, 4 backtick codes, 8 Ctrl-X commands
// allowed, 16 local mode, 32 control codes, 64 paging for ^K !, 128 RIP), a
// seed for the chunk sizes, a 16-bit little-endian EXITINFO.BBS offset and a
// length byte (at most 48) with that many bytes written over the session
// there, then the text. Slashes and backslashes in the text become
// underscores, so a ^K ! name never leaves the scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/services/timewatch.h"
#include "moxi/session/door.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/control.h"
#include "moxi/text/display.h"
#include "moxi/text/language.h"
#include "support/fake_host.h"

using namespace moxi;

namespace {

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string Word(uint16_t w) { return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)}; }

// A .RAL image: text n of `texts` (colour, characters) is number n + 1.
std::string Ral(const std::vector<std::pair<uint8_t, std::string>>& texts) {
  std::string head = Word(static_cast<uint16_t>(texts.size())), body;
  const uint32_t start = 2 + 2 * static_cast<uint32_t>(texts.size());
  for (const auto& t : texts) {
    head += Word(RalStoredValue(start + static_cast<uint32_t>(body.size())));
    body += static_cast<char>(t.first);
    body += t.second;
  }
  return head + body;
}

// The scratch BBS, made once: start directory (the language, EXITINFO.BBS,
// the group files), the language's text directory and the message base.
std::string Root() {
  static std::string root = [] {
    char tmpl[] = "/tmp/moxi-fuzz-control-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    std::string r = tmpl;
    for (const char* d : {"/start", "/text", "/msg"}) mkdir((r + d).c_str(), 0755);
    if (chdir((r + "/start").c_str()) != 0) abort();
    std::vector<std::pair<uint8_t, std::string>> texts(120);
    texts[0] = {0, "Y Yes"};
    texts[4] = {14, "Self \x0b]005 and `A12: codes"};
    texts[66] = {14, "You are about to be disconnected for inactivity!"};
    texts[67] = {11, "YN= Continue? [Yes/no/=]\xFF\xFF"};
    texts[116] = {10, "ON "};
    texts[117] = {12, "OFF\xFF"};
    Put(r + "/start/LIST.RAL", Ral(texts));
    std::string rec(kLanguageRecordSize, '\0');
    SetStr(reinterpret_cast<uint8_t*>(rec.data()), lang::RalFile, "LIST.RAL");
    Put(r + "/start/LANGUAGE.RA", rec);
    Put(r + "/text/A.ASC", "A shows A: \x0b!A|done\r\n");
    Put(r + "/text/B.ANS", "\x1b[1;31mB\x06" "A\x0b]068\r\n\x1b[2J");
    Put(r + "/text/B.ASC", "B plain \x18x *F|\r\n");
    Put(r + "/msg/MsgInfo.Bbs", "\x01\x02\x03");  // short: no value
    Put(r + "/msg/Users.Bbs", std::string(2 * 1016 + 5, 'u'));
    std::string groups(2 * 153, '\0');
    groups[2] = 5;
    std::memcpy(&groups[3], "Files", 5);
    groups[153 + 2] = static_cast<char>(200);  // longer than the record holds
    Put(r + "/start/FGROUPS.RA", groups);
    static std::string gone = r;
    atexit([] { std::system(("rm -rf '" + gone + "'").c_str()); });
    return r;
  }();
  return root;
}

void CheckCursor() {
  if (CursorCol < 0 || CursorCol >= kScreenCols || CursorRow < 0 || CursorRow >= kScreenRows) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const std::string root = Root();
  const uint8_t flags = data[0];
  unsigned seed = data[1];
  const size_t patchAt = (data[2] | data[3] << 8) % kExitInfoSize;
  size_t patchLen = data[4] > 48 ? 48 : data[4];
  size_t at = 5;
  if (patchLen > size - at) patchLen = size - at;
  if (patchLen > kExitInfoSize - patchAt) patchLen = kExitInfoSize - patchAt;
  std::string text(reinterpret_cast<const char*>(data + at + patchLen), size - at - patchLen);
  for (char& c : text)
    if (c == '/' || c == '\\') c = '_';

  auto host = std::make_unique<FakeHost>();
  host->releaseLimit = 20000;
  SetHost(host.get());
  seam::InstallKitHooks();
  ResetKitState();
  ResetSessionState();
  ResetConsole();
  ResetOutputState();
  ResetKeyState();
  ResetWatchState();
  ResetLanguageState();
  ResetControlState();
  ResetDisplayState();
  ForceClearScreen = true;
  StopKeys.clear();
  EmptyKeyQueues();
  TheSession.NodeNumber = 3;
  TheSession.PortNumber = 1;
  StartDir = root + "/start/";
  StartDirPlain = root + "/start";
  RaFiles().RaDir = root + "/start/";
  ProgramDir = root + "/start/";
  RaFiles().ExitInfoPath = root + "/start/EXITINFO.BBS";
  RaFiles().ExitInfoLoaded = false;
  TheSettings = BbsSettings{};
  TheSettings.LogFileName = root + "/start/moxi.log";
  TheSettings.MsgBaseDir = root + "/msg";
  TheSettings.ControlXCommands = (flags & 8) != 0;
  std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSession.UserName = "Jan Jansen";
  TheSession.LineSpeed = 19200;
  TheSession.TimeLeft = 120;
  TheSession.ScreenLength = 24;
  TheSession.LanguageNo = 1;
  TheSession.FileGroup = 1;
  TheSession.MsgGroup = 2;
  std::memcpy(RaFiles().ExitInfo + patchAt, data + at, patchLen);
  TheSession.StatusPage = 10;
  TheSession.RipGraphics = (flags & 128) ? 1 : 0;
  LoadLanguage();
  SetStr(LanguageRecord, lang::DisplayDir, root + "/text");
  BacktickCodes = (flags & 4) != 0;
  ControlCodes = (flags & 32) != 0;
  DefaultDisplayPaging = (flags & 64) ? 1 : 0;
  TheSession.LocalMode = (flags & 16) != 0;
  RemoteMuted = false;
  TheSession.AnsiMode = (flags & 1) != 0;
  TheSession.AvatarMode = (flags & 2) != 0;
  ResetCommState();
  SetPort(0);
  OpenPort();
  DoorStarted = true;
  InstallDoorDevice();
  // Enter for every Ctrl-A and More prompt that waits.
  host->PushKeys(std::string(32, '\r'));
  try {
    size_t i = 0;
    while (i < text.size()) {
      seed = seed * 1103515245u + 12345u;
      size_t n = 1 + (seed >> 16) % 29;
      if (n > text.size() - i) n = text.size() - i;
      DoorWrite(std::string_view(text.data() + i, n));
      CheckCursor();
      if ((seed >> 8) % 5 == 0) host->comm.TakeWritten();
      i += n;
    }
    FlushDoorOutput();
    CheckCursor();
    // The interpreter alone, as the output path calls it.
    for (char c : text) {
      char out[kTranslateMax];
      const int n = TranslateCharInto(static_cast<uint8_t>(c), out);
      if (n > kTranslateMax) abort();
      if (n < 0 && TranslateChar(static_cast<uint8_t>(c)).size() > 255) abort();
      CheckCursor();
    }
    host->comm.TakeWritten();
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  CheckCursor();
  DoorStarted = false;
  TheSession.AnsiMode = TheSession.AvatarMode = false;
  ClosePort();
  ResetControlState();
  ResetDisplayState();
  ResetLanguageState();
  ResetKitState();
  SetHost(nullptr);
  return 0;
}
