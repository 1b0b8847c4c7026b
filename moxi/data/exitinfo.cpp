#include "moxi/data/exitinfo.h"

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/state.h"
#include "moxi/data/fileimage.h"
#include "moxi/data/log.h"
#include "moxi/data/notice.h"
#include "moxi/util/strings.h"

namespace moxi {

uint8_t ExitInfo[kExitInfoSize];
std::string ExitInfoPath;
bool ExitInfoLoaded = false;
bool ExitInfoSaved = false;
bool ExitInfoWritable = false;
bool AnsiMode = false;
bool AvatarMode = false;


void LoadExitInfo() {
  if (!BbsFound && !ExitInfoSaved) return;
  File f;
  // Opened for writing too where it can be, under the same sharing: the
  // start then knows it can hand the session back without a second open.
  ExitInfoWritable = FileOpen(f, ExitInfoPath, OpenMode::ReadWrite, Share::DenyWrite) == 0;
  if (!ExitInfoWritable && FileOpen(f, ExitInfoPath, OpenMode::Read, Share::DenyWrite) != 0) {
    NoticeWrite(std::string(1, static_cast<char>(254)));
    NoticeWriteLn(" Error opening EXITINFO.BBS! (READ)");
    DoorExit(0);
  }
  long got = ReadImage(f, ExitInfo, kExitInfoSize);
  FileClose(f);
  if (got < 0) RunError(kFaultDiskRead);
  if (ExU16(ei::TimeLeft) == 0) SetExU16(ei::TimeLeft, 1);
  AnsiMode = (ExU8(ei::Attributes) & 8) != 0;
  AvatarMode = (ExU8(ei::Attributes2) & 2) != 0;
  ExitInfoLoaded = true;
}

namespace {
// A write-back that failed at the end leaves a trace that outlives the
// screen: a line in the log and, without a console, on standard error.
void ReportFailedWriteBack(const std::string& text) {
  WriteLog(text);
  if (CurrentHost().Headless()) CurrentHost().ConsoleEcho(text + "\r\n");
}
}  // namespace

void ShowExitInfoUnwritable() {
  NoticeWriteLn("Error while opening: " + ExitInfoPath + " (Write)");
  NoticeWriteLn("Please check this out and run again.");
  NoticeWrite("\a\a\a");
}

void SaveExitInfo() {
  if (!ExitInfoLoaded) return;
  File f;
  // Never created here: RemoteAccess owns the file.
  if (FileOpen(f, ExitInfoPath, OpenMode::ReadWrite, Share::DenyAll) != 0) {
    ReportFailedWriteBack("Error while opening: " + ExitInfoPath + " (Write)");
    ShowExitInfoUnwritable();
    NoticeFlush();
    CurrentHost().Present(true);  // the sysop must see why the session was not handed back
    DoorExit(0);
  }
  SetStr(ExitInfo, ei::TimeOfCreation, TimeStr(false, false));
  // Room first: a full disk or a size limit then fails before a byte of the
  // file is changed, and RemoteAccess finds the session as it left it.
  bool ok = FileReserve(f, kExitInfoSize) && FileSeek(f, 0) && FileWrite(f, ExitInfo, kExitInfoSize);
  FileClose(f);
  if (!ok) {
    // The exit handler logs faults before it gets here: this one it would miss.
    if (ExitInProgress()) {
      NoteFaultLocation();
      ReportFailedWriteBack("Runtime error " + IntToStr(kFaultDiskWrite) + " at " + ErrorAddrText() +
                            " within door, back to the BBS.");
    }
    RunError(kFaultDiskWrite);
  }
  ExitInfoSaved = true;
}

}  // namespace moxi
