// Built for size: a door runs this once a call, never on its output path.
#include <cstring>

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/util/strings.h"
#include "moxi/data/remoteaccess.h"

namespace moxi {

namespace {
const Field kUserOnFields[] = {useron::Name, useron::Handle, useron::Line, useron::City};
}
const RecordFormat UserOnFormat{"USERON.BBS", kUserOnSize, kUserOnFields,
                                sizeof(kUserOnFields) / sizeof(kUserOnFields[0])};

void FindUserOnRecord() {
  if (!BbsFound) return;
  File f;
  if (FileOpen(f, RaFiles().RaDir + "USERON.BBS", OpenMode::Read, Share::DenyNone) != 0) return;
  const std::string name = TheSession.UserName;
  uint8_t rec[kUserOnSize];
  // Only whole records count: a partial one at the end is a line being written.
  for (int32_t i = 0;; ++i) {
    if (i == kUserOnMaxRecords) {
      if (FileSize(f) > static_cast<long>(kUserOnMaxRecords * kUserOnSize))
        WriteLog("UserOn.BBS holds more than " + IntToStr(kUserOnMaxRecords) + " records: the rest are not read.");
      break;
    }
    size_t got = 0;
    while (got < kUserOnSize) {
      long r = FileRead(f, rec + got, kUserOnSize - got);
      if (r < 0) {
        FileClose(f);
        RunError(kFaultDiskRead);
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < kUserOnSize) break;
    if (GetStr(rec, useron::Name) == name) {
      TheSession.NodeNumber = GetU8(rec, useron::Line);
      RaFiles().UserOnIndex = i;
      std::memcpy(RaFiles().UserOnRecord, rec, kUserOnSize);
      RaFiles().UserOnFound = true;
    }
  }
  FileClose(f);
}

void UpdateUserOn() {
  if (!BbsFound || !RaFiles().UserOnFound) return;
  SetStr(RaFiles().UserOnRecord, useron::Name, TheSession.UserName);
  SetStr(RaFiles().UserOnRecord, useron::Handle, TheSession.Handle);
  SetStr(RaFiles().UserOnRecord, useron::City, TheSession.Location);
  File f;
  if (FileOpen(f, RaFiles().RaDir + "USERON.BBS", OpenMode::ReadWrite, Share::DenyNone) != 0) return;
  bool ok = FileSeek(f, static_cast<long>(RaFiles().UserOnIndex) * static_cast<long>(kUserOnSize)) &&
            FileWrite(f, RaFiles().UserOnRecord, kUserOnSize);
  FileClose(f);
  if (!ok) RunError(kFaultDiskWrite);
}

}  // namespace moxi
