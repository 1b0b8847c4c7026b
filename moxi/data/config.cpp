// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/config.h"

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
const Field kConfigFields[] = {
    cfg::ConfigVersion,
    {"PagingStartSun", 595, 6, FieldType::Str},
    {"PagingStartMon", 601, 6, FieldType::Str},
    {"PagingStartTue", 607, 6, FieldType::Str},
    {"PagingStartWed", 613, 6, FieldType::Str},
    {"PagingStartThu", 619, 6, FieldType::Str},
    {"PagingStartFri", 625, 6, FieldType::Str},
    {"PagingStartSat", 631, 6, FieldType::Str},
    {"PagingEndSun", 637, 6, FieldType::Str},
    {"PagingEndMon", 643, 6, FieldType::Str},
    {"PagingEndTue", 649, 6, FieldType::Str},
    {"PagingEndWed", 655, 6, FieldType::Str},
    {"PagingEndThu", 661, 6, FieldType::Str},
    {"PagingEndFri", 667, 6, FieldType::Str},
    {"PagingEndSat", 673, 6, FieldType::Str},
    cfg::TextFileDir,
    cfg::MsgBaseDir,
    cfg::SystemDir,
    cfg::LogFileName,
    cfg::DirectScreen,
    cfg::SnowCheck,
    cfg::ControlXCommands,
    cfg::StatusForeground,
    cfg::StatusBackground,
    cfg::ChatForeground,
    cfg::ChatBackground,
    cfg::MultiLine,
    cfg::LogStyle,
    {"SysopKeyCommand1", 1552, 61, FieldType::Str},
    {"SysopKeyCommand2", 1613, 61, FieldType::Str},
    {"SysopKeyCommand3", 1674, 61, FieldType::Str},
    {"SysopKeyCommand4", 1735, 61, FieldType::Str},
    {"SysopKeyCommand5", 1796, 61, FieldType::Str},
    {"SysopKeyCommand6", 1857, 61, FieldType::Str},
    {"SysopKeyCommand7", 1918, 61, FieldType::Str},
    {"SysopKeyCommand8", 1979, 61, FieldType::Str},
    {"SysopKeyCommand9", 2040, 61, FieldType::Str},
    {"SysopKeyCommand10", 2101, 61, FieldType::Str},
    cfg::ShellSwap,
    cfg::SemaphoreDir,
};
const Field kModemFields[] = {modem::SendBreak, modem::ErrorFreeSuffix};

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
}  // namespace

const RecordFormat ConfigFormat{"CONFIG.RA", kConfigSize, kConfigFields,
                                sizeof(kConfigFields) / sizeof(kConfigFields[0])};
const RecordFormat ModemFormat{"MODEM.RA", kModemSize, kModemFields,
                               sizeof(kModemFields) / sizeof(kModemFields[0])};

void ReadRaConfig() {
  File f;
  if (OpenShared(f, "CONFIG.RA") != 0) {
    NoticeWrite(std::string(" ") + static_cast<char>(254) + " Error opening CONFIG.RA!");
    NoticeWriteLn();
  } else {
    // Read over the settings as they stand: a file that ends early keeps
    // the defaults of the fields past its end.
    EachConfigField(TheSettings, [](const Field& fd, const auto& v) { StoreField(RaFiles().ConfigImage, fd, v); });
    ReadInto(f, RaFiles().ConfigImage, kConfigSize);
    EachConfigField(TheSettings, [](const Field& fd, auto& v) { ReadField(RaFiles().ConfigImage, fd, v); });
    RaFiles().ConfigLoaded = true;
  }
  RaFiles().RaDir = AddBackslash(TheSettings.SystemDir);
  if (!TheSettings.MultiLine) RaFiles().ExitInfoPath = AbsolutePath(RaFiles().RaDir + "EXITINFO.BBS");
  if (GetU16(RaFiles().ConfigImage, cfg::ConfigVersion) < 0x0200) {
    BbsFound = false;
    return;
  }
  BbsFound = true;
  if (OpenShared(f, "MODEM.RA") != 0) {
    NoticeWrite(std::string(1, static_cast<char>(254)));
    NoticeWriteLn(" Error opening MODEM.RA");
    return;
  }
  ReadInto(f, RaFiles().ModemImage, kModemSize);
  TheSettings.SendBreak = GetU8(RaFiles().ModemImage, modem::SendBreak) != 0;
  TheSettings.ErrorFreeSuffix = GetStr(RaFiles().ModemImage, modem::ErrorFreeSuffix);
}

}  // namespace moxi
