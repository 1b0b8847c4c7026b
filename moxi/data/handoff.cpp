// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/handoff.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "moxi/platform/comm_posix.h"
#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/data/log.h"
#include "moxi/data/notice.h"
#include "moxi/data/session.h"
#include "moxi/data/settings.h"
#include "moxi/data/state.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

std::string DirOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
}

// The first file read, for where MODUSER.DAT goes and the node's directory.
std::string FirstPath(const Handoff& h) {
  for (const std::string& p : h.path)
    if (!p.empty()) return p;
  return "";
}

// The drop files' own line ends, for a file written beside them.
bool UsesCrLf(const Handoff& h) {
  std::string text, error;
  const std::string p = FirstPath(h);
  if (p.empty() || !ReadDropText(p, text, error)) return false;
  const bool crlf = text.find('\r') != std::string::npos;
  WipeText(text);
  return crlf;
}

// The caller's window on a pty: its size as it is now.
void FollowCallerWindow() {
  int rows = 0, cols = 0;
  TerminalSize(STDOUT_FILENO, rows, cols);
  if (rows > 0) TheSession.ScreenLength = static_cast<uint16_t>(rows);
  if (cols > 0) TheSession.Columns = static_cast<uint16_t>(cols);
}

class HandoffAdapter final : public DropFileAdapter {
 public:
  void Use(const HandoffOptions& o) {
    opts_ = o;
    error_.clear();
    readOk_ = ReadDropFiles(o.dropFile, o.node, h_, error_);
    if (readOk_) {
      lineOk_ = DescribeHandoffLine(h_, o, EnvSet("SBBSNODE"), line_, error_);
      if (!lineOk_) readOk_ = false;
    }
    // Until the line is known, nothing is drawn on a terminal that may be the caller's.
    SetCallerOnStdio(!readOk_ || line_.kind == LineDescription::Kind::Stdio);
  }

  bool Find(std::string& why) override {
    TheSettings.NoLog = opts_.logFile.empty();
    TheSettings.LogFileName = opts_.logFile;
    TheSettings.LogIsHostPath = true;
    if (!readOk_) {
      why = " " + error_;
      WriteLog("Door not started: " + error_);
      return false;
    }
    for (const std::string& passed : h_.PassedOver) WriteLog("Drop file passed over: " + passed);
    BbsFound = true;
    return true;
  }

  void Read(bool handBack) override {
    handBack_ = handBack;
    SessionFromHandoff(h_, opts_, TheSession);
    written_ = TheSession.SecurityLevel;
    if (readOk_ && line_.kind == LineDescription::Kind::Stdio && KindOfDescriptor(STDOUT_FILENO) == DescriptorKind::Tty)
      FollowWindowSize(FollowCallerWindow);
  }

  WriteBackWay CanWriteBack(std::string& why) override {
    if (!handBack_) {
      why = "another door holds the node";
      return WriteBackWay::None;
    }
    why = WriteBackProblem(opts_.writeBack, h_);
    if (!why.empty()) return WriteBackWay::None;
    switch (opts_.writeBack.kind) {
      case LevelWriteBack::Kind::DropFile: return WriteBackWay::DoorSysLine;
      case LevelWriteBack::Kind::ModUser: return WriteBackWay::ModUser;
      case LevelWriteBack::Kind::Command: return WriteBackWay::Command;
      case LevelWriteBack::Kind::None: break;
    }
    return WriteBackWay::None;
  }

  // Only a changed level goes back, once: the end of the door does not run
  // the sysop's command again.
  void WriteBack(bool toDisk) override {
    (void)toDisk;  // each way below is on the disk (or done) when it returns
    const uint16_t level = TheSession.SecurityLevel;
    if (!readOk_ || !handBack_ || level == written_) return;
    std::string why;
    if (CanWriteBack(why) == WriteBackWay::None) {
      Refuse("Level " + IntToStr(level) + " not handed back: " + why);
    }
    std::string error;
    bool ok = false;
    switch (opts_.writeBack.kind) {
      case LevelWriteBack::Kind::DropFile:
        ok = RewriteDoorSysLevel(h_.path[static_cast<int>(DropFormat::DoorSys)], level, error) &&
             SyncFile(h_.path[static_cast<int>(DropFormat::DoorSys)], error);
        break;
      case LevelWriteBack::Kind::ModUser: ok = WriteModUser(DirOf(FirstPath(h_)), level, UsesCrLf(h_), error); break;
      case LevelWriteBack::Kind::Command: ok = RunCommand(level, error); break;
      case LevelWriteBack::Kind::None: break;
    }
    if (!ok) Refuse("Level " + IntToStr(level) + " not handed back: " + error);
    WriteLog("Level " + IntToStr(written_) + " raised to " + IntToStr(level) + ", handed back to the BBS.");
    written_ = level;
  }

  void ReadBack() override {}
  void WriteOnline() override {}

  std::string NodeDirectory() override {
    const std::string p = FirstPath(h_);
    return p.empty() ? std::string(".") : DirOf(p);
  }

  bool DescribeLine(LineDescription& line) override {
    line = line_;
    return true;
  }

  uint16_t HighestLevel(std::string& bbs) override { return BbsLevelLimit(h_, EnvSet("SBBSNODE"), &bbs); }
  bool KeepsRemoteAccessFiles() const override { return false; }

 private:
  // The level stays as the BBS has it: the caller hears why, the sysop
  // reads it in the log, and the end of the door tries nothing more.
  [[noreturn]] void Refuse(const std::string& text) {
    TheSession.SecurityLevel = written_;
    WriteLog(text);
    NoticeWriteLn(std::string(" ") + static_cast<char>(254) + " The new level could not be handed back to the BBS: it is unchanged.");
    NoticeFlush();
    if (!CurrentHost().Headless()) CurrentHost().Present(true);
    std::fprintf(stderr, "%s\n", text.c_str());
    DoorExit(0);
  }

  static bool SyncFile(const std::string& path, std::string& error) {
    File f;
    if (FileOpen(f, path, OpenMode::ReadWrite, Share::DenyNone) != 0) {
      error = path + " could not be opened again";
      return false;
    }
    const bool ok = FileSync(f);
    FileClose(f);
    if (!ok) error = path + " could not be written to the disk";
    return ok;
  }

  bool RunCommand(uint16_t level, std::string& error) {
    std::vector<std::string> args;
    if (!OnLevelArguments(opts_.writeBack.command, h_, TheSession.UserName, written_, level, args, error))
      return false;
    std::string why;
    const int status = CurrentHost().RunHelper(args[0], args, why);
    if (status < 0) {
      error = "--on-level " + args[0] + " could not be started: " + why;
      return false;
    }
    if (status != 0) {
      error = "--on-level " + args[0] + " ended with exit code " + IntToStr(status);
      return false;
    }
    return true;
  }

  HandoffOptions opts_;
  Handoff h_;
  LineDescription line_;
  std::string error_;
  bool readOk_ = false, lineOk_ = false, handBack_ = false;
  uint16_t written_ = 0;
};

HandoffAdapter TheHandoffAdapter;

}  // namespace

bool DescribeHandoffLine(const Handoff& h, const HandoffOptions& o, bool sbbsnode, LineDescription& line,
                         std::string& error) {
  line = LineDescription{};
  line.utf8 = o.utf8;
  std::string bbs;
  BbsLevelLimit(h, sbbsnode, &bbs);
  // Synchronet relays the caller through a socket pair of its own, telnet
  // already taken off; ENiGMA's connect-back is plain bytes too.
  bool telnet = bbs != "Synchronet" && o.connect.empty();
  int fd = -1;
  if (!o.connect.empty()) {
    fd = ConnectLoopback(o.connect, error);
    if (fd < 0) return false;
    line.origin = "--connect";
  } else if (o.fd) {
    fd = *o.fd;
    line.origin = "--fd";
  } else if (h.CommHandle) {
    fd = *h.CommHandle;
    line.origin = "DOOR32.SYS line 2";
  }
  const DescriptorKind kind = fd > 0 ? KindOfDescriptor(fd) : DescriptorKind::Other;
  if (fd > 0 && kind == DescriptorKind::Closed) {
    error = line.origin + " names descriptor " + std::to_string(fd) + ", which is not open";
    return false;
  }
  if (kind == DescriptorKind::Socket) {
    line.kind = LineDescription::Kind::Descriptor;
    line.fd = fd;
    line.device = "fd:" + std::to_string(fd);
  } else {
    // 0, -1, or a descriptor that is no socket: the caller is on standard
    // input and output (a pty or plain pipes).
    line.kind = LineDescription::Kind::Stdio;
    line.device = "stdio";
    line.origin = "standard input and output";
    telnet = false;
  }
  if (o.telnet == HandoffOptions::Telnet::On) telnet = true;
  if (o.telnet == HandoffOptions::Telnet::Off) telnet = false;
  line.telnet = telnet;
  return true;
}

void SessionFromHandoff(const Handoff& h, const HandoffOptions& o, Session& s) {
  s.UserName = h.UserName.empty() ? h.Handle : h.UserName;
  s.Handle = h.Handle;
  s.Location = h.Location;
  s.SecurityLevel = h.SecurityLevel.value_or(0);
  s.TimeLeft = h.MinutesLeft.value_or(0);
  s.UploadKbKnown = h.UploadKb.has_value();
  s.UploadKb = h.UploadKb.value_or(0);
  s.Uploads = h.Uploads.value_or(0);
  s.DownloadKb = h.DownloadKb.value_or(0);
  s.Downloads = h.Downloads.value_or(0);
  s.UserRecordNo = static_cast<int16_t>(h.UserRecord.value_or(0));
  s.TimesCalled = h.TimesCalled.value_or(0);
  s.LastCallDate = h.LastCallDate;
  s.BirthDate = h.BirthDate;
  s.NodeNumber = o.node ? *o.node : h.Node.value_or(1);
  if (s.NodeNumber == 0) s.NodeNumber = 1;
  // Never a local call: the caller is on the line the BBS handed over.
  s.PortNumber = 1;
  s.LineSpeed = h.LineSpeed && *h.LineSpeed > 0 ? static_cast<uint16_t>(std::min<int32_t>(*h.LineSpeed, 65535))
                                                 : uint16_t{38400};
  const DropTerminal t = h.Terminal.value_or(DropTerminal::Ascii);
  s.AnsiMode = t != DropTerminal::Ascii;
  s.AvatarMode = t == DropTerminal::Avatar;
  s.RipGraphics = t == DropTerminal::Rip ? 1 : 0;
  s.Attributes = static_cast<uint8_t>(0x02 | (s.AnsiMode ? 0x08 : 0));
  s.Attributes2 = static_cast<uint8_t>(s.AvatarMode ? 0x02 : 0);
  s.ScreenLength = h.ScreenLines.value_or(0);
  int rows = 0, cols = 0;
  if (CallerOnStdio()) TerminalSize(STDOUT_FILENO, rows, cols);
  if (s.ScreenLength == 0) s.ScreenLength = static_cast<uint16_t>(rows > 0 ? rows : 24);
  if (cols > 0) s.Columns = static_cast<uint16_t>(cols);
}

void UseHandoff(const HandoffOptions& o) {
  TheHandoffAdapter.Use(o);
  SetDropFile(&TheHandoffAdapter);
}

DropFileAdapter& HandoffDropFile() { return TheHandoffAdapter; }

}  // namespace moxi
