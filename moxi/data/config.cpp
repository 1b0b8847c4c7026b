// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/config.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/fileimage.h"
#include "moxi/data/notice.h"
#include "moxi/data/settings.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {
// The start directory's copy first, then the RemoteAccess directory's.
int OpenShared(File& f, const std::string& name) {
  int rc = FileOpen(f, StartDir + name, OpenMode::Read, Share::DenyWrite);
  if (rc != 0) rc = FileOpen(f, RaFiles().RaDir + name, OpenMode::Read, Share::DenyWrite);
  return rc;
}

// One line per setting CONFIG.RA holds.
template <class S, class F>
void EachConfigField(S& s, F&& f) {
  for (int day = 0; day < 7; ++day) {
    f(cfg::PagingStartDay(day), s.PagingStart[day]);
    f(cfg::PagingEndDay(day), s.PagingEnd[day]);
  }
  f(cfg::TextFileDir, s.TextFileDir);
  f(cfg::MsgBaseDir, s.MsgBaseDir);
  f(cfg::SystemDir, s.SystemDir);
  f(cfg::LogFileName, s.LogFileName);
  f(cfg::ControlXCommands, s.ControlXCommands);
  f(cfg::StatusForeground, s.StatusForeground);
  f(cfg::StatusBackground, s.StatusBackground);
  f(cfg::ChatForeground, s.ChatForeground);
  f(cfg::ChatBackground, s.ChatBackground);
  f(cfg::MultiLine, s.MultiLine);
  f(cfg::LogStyle, s.LogStyle);
  for (int n = 0; n < 10; ++n) f(cfg::SysopKeyCommand(n), s.SysopKeyCommands[n]);
  f(cfg::ShellSwap, s.ShellSwap);
  f(cfg::SemaphoreDir, s.SemaphoreDir);
}

void ReadInto(File& f, uint8_t* img, size_t n) {
  long got = ReadImage(f, img, n);
  FileClose(f);
  if (got < 0) RunError(kFaultDiskRead);
}

// The settings lie in the first bytes of each file: only these are read, into
// a buffer of the call. Nothing else of either file is used, written back or
// shown, so neither image is kept. The CONFIG.RA bytes read end where the
// furthest field EachConfigField visits ends.
size_t ConfigFieldsEnd() {
  size_t end = cfg::ConfigVersion.offset + cfg::ConfigVersion.size;
  EachConfigField(TheSettings, [&end](const Field& f, const auto&) { end = std::max<size_t>(end, f.offset + f.size); });
  return end;
}
constexpr size_t kModemUsed = modem::ErrorFreeSuffix.offset + modem::ErrorFreeSuffix.size;
static_assert(modem::SendBreak.offset < kModemUsed && kModemUsed <= kModemSize);
}  // namespace

void ReadRaConfig(File* config) {
  // On the heap: a door keeps the deepest stack it ever reached for as long
  // as it waits.
  const size_t configUsed = ConfigFieldsEnd();
  std::vector<uint8_t> buf(std::max(configUsed, kModemUsed));
  uint8_t* img = buf.data();
  File f;
  if (config != nullptr) f = std::move(*config);
  if (!FileIsOpen(f) && OpenShared(f, "CONFIG.RA") != 0) {
    NoticeWrite(std::string(" ") + static_cast<char>(254) + " Error opening CONFIG.RA!");
    NoticeWriteLn();
  } else {
    // Read over the settings as they stand: a file that ends early keeps
    // the defaults of the fields past its end.
    EachConfigField(TheSettings, [img](const Field& fd, const auto& v) { StoreField(img, fd, v); });
    ReadInto(f, img, configUsed);
    EachConfigField(TheSettings, [img](const Field& fd, auto& v) { ReadField(img, fd, v); });
    RaFiles().ConfigLoaded = true;
  }
  RaFiles().RaDir = AddBackslash(TheSettings.SystemDir);
  if (!TheSettings.MultiLine) LocateExitInfo(RaFiles().RaDir + "EXITINFO.BBS");
  if (GetU16(img, cfg::ConfigVersion) < 0x0200) {
    BbsFound = false;
    return;
  }
  BbsFound = true;
  if (OpenShared(f, "MODEM.RA") != 0) {
    NoticeWrite(std::string(1, static_cast<char>(254)));
    NoticeWriteLn(" Error opening MODEM.RA");
    return;
  }
  std::memset(img, 0, kModemUsed);
  ReadInto(f, img, kModemUsed);
  TheSettings.SendBreak = GetU8(img, modem::SendBreak) != 0;
  TheSettings.ErrorFreeSuffix = GetStr(img, modem::ErrorFreeSuffix);
}

}  // namespace moxi
