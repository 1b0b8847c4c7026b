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
  // Several records a read: a read that comes back short has met the end,
  // so a file of a few records is read in one call.
  constexpr int32_t kPerRead = 16;
  static_assert(kUserOnMaxRecords % kPerRead == 0);
  uint8_t recs[kPerRead * kUserOnSize];
  // Only whole records count: a partial one at the end is a line being written.
  for (int32_t first = 0;; first += kPerRead) {
    if (first == kUserOnMaxRecords) {
      if (FileSize(f) > static_cast<long>(kUserOnMaxRecords * kUserOnSize))
        WriteLog("UserOn.BBS holds more than " + IntToStr(kUserOnMaxRecords) + " records: the rest are not read.");
      break;
    }
    const long got = FileRead(f, recs, sizeof recs);
    if (got < 0) {
      FileClose(f);
      RunError(kFaultDiskRead);
    }
    const int32_t whole = static_cast<int32_t>(static_cast<size_t>(got) / kUserOnSize);
    for (int32_t k = 0; k < whole; ++k) {
      const uint8_t* rec = recs + static_cast<size_t>(k) * kUserOnSize;
      if (GetStr(rec, useron::Name) == name) {
        TheSession.NodeNumber = GetU8(rec, useron::Line);
        RaFiles().UserOnIndex = first + k;
        std::memcpy(RaFiles().UserOnRecord, rec, kUserOnSize);
        RaFiles().UserOnFound = true;
      }
    }
    if (whole < kPerRead) break;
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
