// Built for size: a door runs this once a call, never on its output path.
#include "moxi/text/nodefiles.h"

#include "moxi/text/control.h"

#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/data/state.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

constexpr size_t kActivityMax = 70;
constexpr size_t kNodeLineMax = 255;
// Messages from other nodes are a few lines; a file past this is shown this far.
constexpr long kNodeFileMax = 65536;

bool MultiLineSystem() { return TheSettings.MultiLine; }

std::string ActivityPath() { return NodeDir() + "UserDoes." + IntToStr(TheSession.NodeNumber); }

// Writes one line of a NODE file: Ctrl-A waits for Enter, the rest is shown.
void ShowNodeLine(const std::string& line) {
  size_t start = 0;
  for (;;) {
    size_t stop = line.find('\x01', start);
    if (stop == std::string::npos) break;
    // Other callers wrote these lines: shown, never carried out.
    if (stop > start) WriteCallerText(line.substr(start, stop - start));
    GetKeyFrom("\r");
    start = stop + 1;
  }
  WriteWithoutCodes(ShownText(line.substr(start)) + "\r\n");
}

// True when the file was shown (as far as kNodeFileMax); false on a read error.
bool ShowNodeFile(File& f, const std::string& name) {
  std::string line;
  bool cut = false;      // the rest of an overlong line is skipped
  bool lastCr = false;   // CR LF is one line end
  bool pending = false;  // characters since the last line end
  char buf[4096];
  static_assert(kNodeFileMax % sizeof buf == 0);
  for (long read = 0;; read += static_cast<long>(sizeof buf)) {
    if (read == kNodeFileMax) {
      if (FileSize(f) > kNodeFileMax)
        WriteLog(name + " is longer than " + IntToStr(kNodeFileMax) + " bytes: the rest is not shown.");
      break;
    }
    long got = FileRead(f, buf, sizeof buf);
    if (got < 0) return false;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      char c = buf[i];
      if (c == '\x1a') {  // DOS end-of-file mark
        if (pending) ShowNodeLine(line);
        return true;
      }
      if (c == '\n' && lastCr) {
        lastCr = false;
        continue;
      }
      lastCr = c == '\r';
      if (c == '\r' || c == '\n') {
        ShowNodeLine(line);
        line.clear();
        cut = pending = false;
        continue;
      }
      pending = true;
      if (cut) continue;
      if (line.size() < kNodeLineMax)
        line += c;
      else
        cut = true;
    }
  }
  if (pending) ShowNodeLine(line);
  return true;
}

}  // namespace

std::string NodeDir() {
  std::string sem = TheSettings.SemaphoreDir;
  return sem.empty() ? RaFiles().RaDir : AddBackslash(sem);
}

void PublishActivity(const std::string& text) {
  std::string line = text.substr(0, kActivityMax);
  // Console viewers listing the nodes read the same line.
  CurrentHost().DescribeCall(TheSession.UserName, line, MultiLineSystem() ? HostPath(ActivityPath()) : "");
  if (!MultiLineSystem()) return;
  File f;
  if (FileCreate(f, ActivityPath(), Share::DenyAll) != 0) return;
  line += "\r\n";
  FileWrite(f, line.data(), line.size());
  FileClose(f);
}

void RemoveActivity() { FileDelete(ActivityPath()); }

uint8_t ReadPagingMode() {
  if (!CurrentDropFile().KeepsRemoteAccessFiles()) return 1;
  File f;
  if (FileOpen(f, RaFiles().RaDir + "PAGESTAT.RA", OpenMode::Read, Share::DenyWrite) != 0) return 1;
  char buf[64];
  long got = FileRead(f, buf, sizeof buf);
  FileClose(f);
  if (got < 0) RunError(kFaultDiskRead);
  std::string line(buf, static_cast<size_t>(got));
  size_t end = line.find_first_of("\r\n\x1a");
  if (end != std::string::npos) line.resize(end);
  line = Trim(line);
  if (line.empty()) return 1;
  uint8_t mode = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return 1;
    mode = static_cast<uint8_t>(mode * 10 + (c - '0'));  // the low byte of the value
  }
  return mode;
}

void SetPagingMode(uint8_t mode) {
  if (!CurrentDropFile().KeepsRemoteAccessFiles()) return;  // no PAGESTAT.RA of RemoteAccess's to keep it
  File f;
  int err = FileCreate(f, RaFiles().RaDir + "PAGESTAT.RA", Share::DenyAll);
  // A link by that name is refused and logged; the door carries on without it.
  if (err != 0 && FileIsLink(RaFiles().RaDir + "PAGESTAT.RA")) return;
  if (err != 0) RunError(err);
  std::string line = IntToStr(mode) + "\r\n";
  bool ok = FileWrite(f, line.data(), line.size());
  FileClose(f);
  if (!ok) RunError(kFaultDiskWrite);
}

bool PagingAllowed() {
  uint8_t mode = ReadPagingMode();
  if (mode == 2) return false;
  if (mode == 3) return true;
  // Any other value pages by the hours, as a missing file does.
  int day = CurrentHost().Now().weekday;
  if (day < 0 || day > 6) day = 0;
  std::string start = TheSettings.PagingStart[day];
  std::string end = TheSettings.PagingEnd[day];
  std::string now = TimeStr(false, false);
  if (start < end) return start < now && now < end;
  return now > start || now < end;
}

void ShowNodeMessages() {
  // The clear screen at the end runs us again; that pass must not show anything.
  static bool showing = false;
  struct Guard {
    Guard() { showing = true; }
    ~Guard() { showing = false; }
  };
  if (showing || !MultiLineSystem()) return;
  const std::string name = "NODE" + IntToStr(TheSession.NodeNumber) + ".RA";
  const std::string path = NodeDir() + name;
  File f;
  // A link would show the caller whatever file it leads to; the link itself
  // goes, as the message file would, so it is not met at every clear screen.
  if (FileOpenNoLink(f, path, Share::DenyWrite) != 0) {
    if (FileIsLink(path)) FileDelete(path);
    return;
  }
  Guard guard;
  bool ok = ShowNodeFile(f, name);
  FileClose(f);
  if (!ok) RunError(kFaultDiskRead);
  // A file left behind would be shown again at every clear screen.
  if (!FileDelete(path) && FileExists(path)) RunError(kErrAccessDenied);
  DoorClrScr();
}

}  // namespace moxi
