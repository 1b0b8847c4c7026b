#include "moxi/data/log.h"

#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/config.h"
#include "moxi/data/state.h"
#include "moxi/util/strings.h"

namespace moxi {

std::string (*seam::LogDate)() = nullptr;

void WriteLog(const std::string& text) {
  if (TheSettings.NoLog) return;
  std::string name = TheSettings.LogFileName;
  // The default beside the program may be longer than the field holds: use it
  // whole (it also survives a CONFIG.RA that ends before the log name).
  std::string fallback = ProgramDir + "MOXI.LOG";
  if (name == fallback.substr(0, cfg::LogFileName.size - 1u)) name = fallback;
  std::string path = TheSettings.LogIsHostPath ? name : UpCaseStr(name);
  size_t star = path.find("*N");
  if (star != std::string::npos) path.replace(star, 2, IntToStr(TheSession.NodeNumber));

  bool full = TheSettings.LogStyle == 0;
  std::string line = "> ";
  if (full) line += (seam::LogDate != nullptr ? seam::LogDate() : DateStr().substr(0, 5)) + " ";
  line += TimeStr(true, false) + " ";
  line += full ? "RA" + PadLeft(IntToStr(TheSession.NodeNumber), 2, '0') + " " : " ";
  // A caller's value in the text can neither start a line of its own nor
  // reach the terminal of whoever reads the log.
  line += ShownText(text) + "\r\n";

  // Several nodes share the log: each line goes to the end in one write,
  // whole or not at all (a full disk takes back what did not fit).
  File f;
  bool ok = FileOpenAppend(f, path, Share::DenyNone) == 0;
  ok = ok && FileWrite(f, line.data(), line.size());
  FileClose(f);
  // A log that cannot be written never stops the door; without a console
  // the line goes to standard error, so that the event is not lost unseen.
  if (!ok && CurrentHost().Headless()) {
    const std::string where = HostPath(path);
    CurrentHost().ConsoleEcho("Log " + (where.empty() ? path : where) + " not written: " + line);
  }
}

void LogRefusedLink(const std::string& hostPath) {
  // The log itself may be the link: its refusal must not come back here.
  static bool logging = false;
  if (logging || !BbsFound) return;
  logging = true;
  WriteLog(hostPath + " is a symbolic link: not followed.");
  logging = false;
}

}  // namespace moxi
