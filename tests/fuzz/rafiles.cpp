// The RemoteAccess file readers: EXITINFO.BBS, CONFIG.RA, MODEM.RA,
// LANGUAGE.RA and its .RAL, LIMITS.RA, USERON.BBS, DORINFO1.DEF, PAGESTAT.RA
// and NODE1.RA written from the input into a scratch BBS directory and read
// the way a door start reads them.
//
// Input: a flags byte, then per file (in the order above) a 16-bit little-endian
// length L and L bytes.  L = 0xFFFF: the file is absent.  Bit 15 set on any
// other length: the bytes are a prefix padded with zeros to the record size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/services/timewatch.h"
#include "moxi/text/control.h"
#include "moxi/text/language.h"
#include "moxi/text/nodefiles.h"
#include "support/fake_host.h"

using namespace moxi;

namespace {

struct FileSlot {
  const char* name;
  size_t record;  // record size for padding; 0: free text
};
const FileSlot kFiles[] = {
    {"EXITINFO.BBS", kExitInfoSize}, {"CONFIG.RA", kConfigSize},   {"MODEM.RA", kModemSize},
    {"LANGUAGE.RA", kLanguageRecordSize}, {"TEST.RAL", 0},         {"LIMITS.RA", kLimitsSize},
    {"USERON.BBS", kUserOnSize},     {"DORINFO1.DEF", 0},          {"PAGESTAT.RA", 0},
    {"NODE1.RA", 0},
};

std::string Root() {
  static std::string root = [] {
    char tmpl[] = "/tmp/moxi-fuzz-ra-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    std::string r = tmpl;
    mkdir((r + "/start").c_str(), 0755);
    mkdir((r + "/ra").c_str(), 0755);
    if (chdir((r + "/start").c_str()) != 0) abort();
    static std::string gone = r;
    atexit([] { std::system(("rm -rf '" + gone + "'").c_str()); });
    return r;
  }();
  return root;
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void Step(void (*f)()) {
  try {
    f();
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string root = Root();
  const uint8_t flags = data[0];
  size_t at = 1;
  for (const FileSlot& s : kFiles) {
    // The language record's bare .RAL name resolves against the current directory.
    std::string ra = root + (std::strcmp(s.name, "TEST.RAL") == 0 ? "/start/" : "/ra/") + s.name;
    unlink(ra.c_str());
    if (at + 2 > size) continue;
    unsigned len = data[at] | (data[at + 1] << 8);
    at += 2;
    if (len == 0xFFFF) continue;
    bool pad = (len & 0x8000) != 0;
    len &= 0x7FFF;
    if (len > size - at) len = static_cast<unsigned>(size - at);
    std::string bytes(reinterpret_cast<const char*>(data + at), len);
    at += len;
    if (pad && s.record) {
      bytes.resize(((bytes.size() + s.record - 1) / s.record) * s.record, '\0');
      if (bytes.empty()) bytes.resize(s.record, '\0');
      // The language record names the .RAL written beside it.
      if (s.record == kLanguageRecordSize && !(flags & 0x40)) {
        bytes[22] = 8;
        std::memcpy(&bytes[23], "TEST.RAL", 8);
      }
    }
    Put(ra, bytes);
  }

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
  ForceClearScreen = true;
  BacktickCodes = true;
  StopKeys.clear();
  TheSession.NodeNumber = 1;
  StartDir = root + "/start/";
  StartDirPlain = root + "/start";
  RaFiles().RaDir = root + "/ra/";
  ProgramDir = root + "/ra/";
  BbsFound = true;
  TheSettings.LogFileName = root + "/ra/moxi.log";

  Step([] { ReadRaConfig(); });
  // The stored system directory cannot name this scratch directory: use ours.
  RaFiles().RaDir = root + "/ra/";
  RaFiles().ExitInfoPath = root + "/ra/EXITINFO.BBS";
  BbsFound = true;
  unlink((root + "/ra/moxi.log").c_str());
  TheSettings.LogFileName = root + "/ra/moxi.log";
  // Node files are read and deleted there: keep them in the scratch directory.
  TheSettings.SemaphoreDir = (flags & 8) ? root + "/ra" : std::string();
  Step(LoadExitInfo);
  TheSession.TimeLeft = 120;
  Step(ReadDorInfo);
  Step(FindUserOnRecord);

  TheSession.StatusPage = 10;
  TheSession.LocalMode = false;
  RemoteMuted = false;
  ResetCommState();
  SetPort(0);
  OpenPort();
  DoorStarted = true;
  InstallDoorDevice();
  LanguageWarnings = (flags & 1) != 0;
  try {
    LoadLanguage();
    for (unsigned n = 0; n <= 1100; ++n) {
      GetText(static_cast<uint16_t>(n));
      if ((n & 63) == 0) host->comm.TakeWritten();
    }
    GetText(65535);
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  try {
    SetSecurity(static_cast<uint16_t>(flags & 2 ? 65535 : TheSession.SecurityLevel));
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  try {
    ReadPagingMode();
    PagingAllowed();
    if (flags & 4) TheSettings.MultiLine = true;
    ShowNodeMessages();
  } catch (const FakeExit&) {
  } catch (const FakeStall&) {
  }
  if (CursorCol < 0 || CursorCol >= 80 || CursorRow < 0 || CursorRow >= 25) abort();

  DoorStarted = false;
  TheSession.AnsiMode = TheSession.AvatarMode = false;
  ClosePort();
  CloseLanguage();
  ResetLanguageState();
  ResetSessionState();
  ResetKitState();
  SetHost(nullptr);
  return 0;
}
