// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/exitinfo.h"

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/state.h"
#include "moxi/data/fileimage.h"
#include "moxi/data/log.h"
#include "moxi/data/notice.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {
// One line per field of the session the image holds.
template <class S, class F>
void EachField(S& s, F&& f) {
  f(ei::LineSpeed, s.LineSpeed);
  f(ei::TotalCalls, s.TotalCalls);
  f(ei::LastCaller, s.LastCaller);
  f(ei::UserName, s.UserName);
  f(ei::Location, s.Location);
  f(ei::AddressLine1, s.AddressLine1);
  f(ei::AddressLine2, s.AddressLine2);
  f(ei::AddressLine3, s.AddressLine3);
  f(ei::Handle, s.Handle);
  f(ei::Comment, s.Comment);
  f(ei::DataPhone, s.DataPhone);
  f(ei::VoicePhone, s.VoicePhone);
  f(ei::LastCallTime, s.LastCallTime);
  f(ei::LastCallDate, s.LastCallDate);
  f(ei::Attributes, s.Attributes);
  f(ei::Attributes2, s.Attributes2);
  f(ei::FlagSetA, s.FlagSetA);
  f(ei::FlagSetB, s.FlagSetB);
  f(ei::FlagSetC, s.FlagSetC);
  f(ei::FlagSetD, s.FlagSetD);
  f(ei::NetmailCredit, s.NetmailCredit);
  f(ei::MsgsPosted, s.MsgsPosted);
  f(ei::SecurityLevel, s.SecurityLevel);
  f(ei::HighRead, s.HighRead);
  f(ei::TimesCalled, s.TimesCalled);
  f(ei::Uploads, s.Uploads);
  f(ei::Downloads, s.Downloads);
  f(ei::UploadKb, s.UploadKb);
  f(ei::DownloadKb, s.DownloadKb);
  f(ei::MinutesUsedToday, s.MinutesUsedToday);
  f(ei::ScreenLength, s.ScreenLength);
  f(ei::UserGroup, s.UserGroup);
  f(ei::FirstCallDate, s.FirstCallDate);
  f(ei::BirthDate, s.BirthDate);
  f(ei::SubscriptionDate, s.SubscriptionDate);
  f(ei::LanguageNo, s.LanguageNo);
  f(ei::DateFormat, s.DateFormat);
  f(ei::ForwardTo, s.ForwardTo);
  f(ei::MsgArea, s.MsgArea);
  f(ei::FileArea, s.FileArea);
  f(ei::DefaultProtocol, s.DefaultProtocol);
  f(ei::FileGroup, s.FileGroup);
  f(ei::Sex, s.Sex);
  f(ei::MsgGroup, s.MsgGroup);
  f(ei::EventStatus, s.EventStatus);
  f(ei::EventStartTime, s.EventStartTime);
  f(ei::EventErrorlevel, s.EventErrorlevel);
  f(ei::TimeLeft, s.TimeLeft);
  f(ei::UserRecordNo, s.UserRecordNo);
  f(ei::SysopPages, s.SysopPages);
  f(ei::DownloadLimit, s.DownloadLimit);
  f(ei::WantsChat, s.WantsChat);
  f(ei::ErrorFreeConnect, s.ErrorFreeConnect);
  f(ei::SysopNext, s.SysopNext);
  f(ei::EmsiSession, s.EmsiSession);
  f(ei::EmsiText4, s.EmsiText4);
  f(ei::EmsiText5, s.EmsiText5);
  f(ei::StatusPage, s.StatusPage);
  f(ei::RipGraphics, s.RipGraphics);
}

}  // namespace

void SessionFromExitInfo(const uint8_t* img, Session& s) {
  EachField(s, [img](const Field& f, auto& v) { ReadField(img, f, v); });
  s.AnsiMode = (s.Attributes & 8) != 0;
  s.AvatarMode = (s.Attributes2 & 2) != 0;
}

void SessionIntoExitInfo(const Session& s, uint8_t* img) {
  EachField(s, [img](const Field& f, const auto& v) { StoreField(img, f, v); });
}

void LoadExitInfo() {
  if (!BbsFound && !RaFiles().ExitInfoSaved) return;
  File f;
  // Opened for writing too where it can be, under the same sharing: the
  // start then knows it can hand the session back without a second open.
  RaFiles().ExitInfoWritable = FileOpen(f, RaFiles().ExitInfoPath, OpenMode::ReadWrite, Share::DenyWrite) == 0;
  if (!RaFiles().ExitInfoWritable && FileOpen(f, RaFiles().ExitInfoPath, OpenMode::Read, Share::DenyWrite) != 0) {
    NoticeWrite(std::string(1, static_cast<char>(254)));
    NoticeWriteLn(" Error opening EXITINFO.BBS! (READ)");
    DoorExit(0);
  }
  long got = ReadImage(f, RaFiles().ExitInfo, kExitInfoSize);
  FileClose(f);
  if (got < 0) RunError(kFaultDiskRead);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  if (TheSession.TimeLeft == 0) TheSession.TimeLeft = 1;
  RaFiles().ExitInfoLoaded = true;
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
  NoticeWriteLn("Error while opening: " + RaFiles().ExitInfoPath + " (Write)");
  NoticeWriteLn("Please check this out and run again.");
  NoticeWrite("\a\a\a");
}

void SaveExitInfo(bool toDisk) {
  if (!RaFiles().ExitInfoLoaded) return;
  File f;
  // Never created here: RemoteAccess owns the file.
  if (FileOpen(f, RaFiles().ExitInfoPath, OpenMode::ReadWrite, Share::DenyAll) != 0) {
    RaFiles().ExitInfoLoaded = false;  // said once: the exit handler does not try again
    ReportFailedWriteBack("Error while opening: " + RaFiles().ExitInfoPath + " (Write)");
    ShowExitInfoUnwritable();
    NoticeFlush();
    CurrentHost().Present(true);  // the sysop must see why the session was not handed back
    DoorExit(0);
  }
  SessionIntoExitInfo(TheSession, RaFiles().ExitInfo);
  SetStr(RaFiles().ExitInfo, ei::TimeOfCreation, TimeStr(false, false));
  // Room first: a full disk or a size limit then fails before a byte of the
  // file is changed, and RemoteAccess finds the session as it left it.
  // One write within the first page: a process killed meanwhile leaves the
  // file as it was or whole.
  bool ok = FileReserve(f, kExitInfoSize) && FileSeek(f, 0) && FileWrite(f, RaFiles().ExitInfo, kExitInfoSize) &&
            (!toDisk || FileSync(f));
  FileClose(f);
  if (!ok) {
    RaFiles().ExitInfoLoaded = false;
    // The exit handler logs faults before it gets here: this one it would miss.
    if (ExitInProgress()) {
      NoteFaultLocation();
      ReportFailedWriteBack("Runtime error " + IntToStr(kFaultDiskWrite) + " at " + ErrorAddrText() +
                            " within door, back to the BBS.");
    }
    RunError(kFaultDiskWrite);
  }
  RaFiles().ExitInfoSaved = true;
}

}  // namespace moxi
