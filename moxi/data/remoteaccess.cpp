// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/remoteaccess.h"

#include <cstring>

#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/fileimage.h"
#include "moxi/data/log.h"
#include "moxi/data/state.h"
#include "moxi/data/useron.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

// RemoteAccess hands the session over in EXITINFO.BBS and takes it back from
// there; the image read is kept whole, so the write-back changes only the
// fields the door changed.
class RemoteAccessAdapter final : public DropFileAdapter {
 public:
  bool Find(std::string& why) override {
    if (KitOptions.find("NORA") == std::string::npos) {
      std::string ra = AddBackslash(GetEnv("RA"));
      // The start directory's file opened is the one found there, in one
      // look; one that does not open is looked for as a name.
      File config;
      const bool opened = FileOpen(config, StartDir + "CONFIG.RA", OpenMode::Read, Share::DenyWrite) == 0;
      if (opened || FileExists("CONFIG.RA") || FileExists(ra + "CONFIG.RA")) {
        RaFiles().RaDir = ra;
        ReadRaConfig(opened ? &config : nullptr);
      }
    }
    if (BbsFound) return true;
    why = RaFiles().ConfigLoaded ? " Incompatible Remote Access version" : " No BBS system detected, halting !";
    return false;
  }

  void Read(bool handBack) override {
    LoadExitInfo();
    if (handBack) {
      CheckExitInfoWritable();
    } else {
      RaFiles().ExitInfoLoaded = false;
    }
    ReadDorInfo();
    FindUserOnRecord();
  }

  WriteBackWay CanWriteBack(std::string& why) override {
    if (RaFiles().ExitInfoLoaded) return WriteBackWay::DropImage;
    why = "EXITINFO.BBS was not read";
    return WriteBackWay::None;
  }

  void WriteBack(bool toDisk) override { SaveExitInfo(toDisk); }

  void ReadBack() override {
    if (RaFiles().ExitInfoLoaded) LoadExitInfo();
  }

  void WriteOnline() override { UpdateUserOn(); }

  RemoteAccessFiles files;

  // The directory whose EXITINFO.BBS this door hands back.
  std::string NodeDirectory() override {
    const size_t cut = RaFiles().ExitInfoPath.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : RaFiles().ExitInfoPath.substr(0, cut == 0 ? 1 : cut);
  }
};

RemoteAccessAdapter TheRemoteAccessAdapter;
DropFileAdapter* ActiveAdapter = nullptr;

}  // namespace

RemoteAccessFiles& RaFiles() { return TheRemoteAccessAdapter.files; }

void BeginRemoteAccess(const std::string& exitInfoPath) {
  RemoteAccessFiles& ra = RaFiles();
  ra.ConfigLoaded = false;
  ra.ExitInfoLoaded = false;
  ra.ExitInfoAsked.clear();
  LocateExitInfo(exitInfoPath);
  std::memset(ra.ExitInfo, 0, sizeof ra.ExitInfo);
}

void LocateExitInfo(const std::string& name) {
  RemoteAccessFiles& ra = RaFiles();
  // CONFIG.RA most often names the start's own directory again.
  if (!ra.ExitInfoAsked.empty() && name == ra.ExitInfoAsked && ra.ExitInfoPath == ra.ExitInfoResolved) return;
  ra.ExitInfoPath = AbsolutePath(name);
  ra.ExitInfoAsked = name;
  ra.ExitInfoResolved = ra.ExitInfoPath;
}

DropFileAdapter& RemoteAccessDropFile() { return TheRemoteAccessAdapter; }
DropFileAdapter& CurrentDropFile() { return ActiveAdapter != nullptr ? *ActiveAdapter : TheRemoteAccessAdapter; }
void SetDropFile(DropFileAdapter* adapter) { ActiveAdapter = adapter; }

// The session goes back to the BBS only through EXITINFO.BBS: a file that
// cannot be written is found now, before the caller is promised anything.
// Opened for writing and closed again; nothing in it changes.
void CheckExitInfoWritable() {
  if (RaFiles().ExitInfoLoaded && RaFiles().ExitInfoWritable) return;  // the load opened it for writing
  File f;
  if (FileOpen(f, RaFiles().ExitInfoPath, OpenMode::ReadWrite, Share::DenyNone) == 0) {
    FileClose(f);
    return;
  }
  RaFiles().ExitInfoLoaded = false;  // nothing of this call is written back over it
  WriteLog("EXITINFO.BBS cannot be written (" + RaFiles().ExitInfoPath + "), door not started.");
  ShowExitInfoUnwritable();
  DoorExit(0);
}

void ReadDorInfo() {
  if (!BbsFound) return;
  File f;
  std::string dir = TheSettings.MultiLine ? StartDir : RaFiles().RaDir;
  if (FileOpen(f, dir + "DORINFO1.DEF", OpenMode::Read, Share::DenyWrite) != 0) return;
  // Lines are cut at 80 characters but read to their end, as far as the
  // first kDorInfoMaxBytes bytes of the file go.
  constexpr long kDorInfoMaxBytes = 65536;
  uint8_t buf[512];
  std::string line;
  int lineNo = 0;
  bool pendingCr = false;
  for (long read = 0; lineNo < 4; read += static_cast<long>(sizeof buf)) {
    if (read == kDorInfoMaxBytes) {
      WriteLog("DorInfo1.Def has no COM port line in its first " + IntToStr(kDorInfoMaxBytes) + " bytes.");
      break;
    }
    long got = ReadImage(f, buf, sizeof buf);
    if (got < 0) {
      FileClose(f);
      RunError(kFaultDiskRead);
    }
    for (long i = 0; i < got && lineNo < 4; ++i) {
      char c = static_cast<char>(buf[i]);
      if (pendingCr && c == '\n') {
        pendingCr = false;
        continue;
      }
      pendingCr = c == '\r';
      if (c == '\r' || c == '\n') {
        if (++lineNo < 4) line.clear();
      } else if (line.size() < 80) {
        line += c;
      }
    }
    if (got < static_cast<long>(sizeof buf)) break;
  }
  FileClose(f);
  // The last line may end without a line end.
  if (lineNo == 3 && !line.empty()) lineNo = 4;
  if (lineNo < 4 || line.size() < 4 || line[3] < '0' || line[3] > '9') return;
  TheSession.PortNumber = static_cast<uint8_t>(line[3] - '0');
}

}  // namespace moxi
