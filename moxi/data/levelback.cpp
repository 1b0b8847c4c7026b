// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/levelback.h"

#include "moxi/platform/files.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

bool IsCode(const std::string& arg) { return arg == "%u" || arg == "%n" || arg == "%o" || arg == "%l"; }

std::string DirOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
}

// Where the line `n` (1-based) starts and its end, in bytes.
bool FindLine(const std::string& text, int n, size_t& start, size_t& end) {
  size_t at = 0;
  for (int line = 1; line < n; ++line) {
    size_t e = text.find_first_of("\r\n", at);
    if (e == std::string::npos) return false;
    at = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
  }
  if (at >= text.size()) return false;
  start = at;
  end = text.find_first_of("\r\n", at);
  if (end == std::string::npos) end = text.size();
  return true;
}

}  // namespace

bool ParseWriteLevel(const std::string& value, LevelWriteBack& wb, std::string& error) {
  std::string v = UpCaseStr(value);
  if (v == "DROPFILE") wb.kind = LevelWriteBack::Kind::DropFile;
  else if (v == "MODUSER") wb.kind = LevelWriteBack::Kind::ModUser;
  else {
    error = "--write-level takes dropfile or moduser, not \"" + value + "\"";
    return false;
  }
  wb.command.clear();
  return true;
}

bool ParseOnLevel(const std::string& value, LevelWriteBack& wb, std::string& error) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false;
  char quote = 0;
  for (char c : value) {
    if (quote) {
      if (c == quote) quote = 0;
      else cur += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      inArg = true;
    } else if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (quote) {
    error = "--on-level has an unclosed quote";
    return false;
  }
  if (inArg) args.push_back(cur);
  if (args.empty()) {
    error = "--on-level names no program";
    return false;
  }
  if (IsCode(args[0])) {
    error = "--on-level must name its program first, not " + args[0];
    return false;
  }
  for (const std::string& a : args) {
    if (IsCode(a)) continue;
    for (const char* code : {"%u", "%n", "%o", "%l"})
      if (a.find(code) != std::string::npos) {
        error = std::string("--on-level: ") + code + " must stand alone as an argument, not in \"" + a + "\"";
        return false;
      }
  }
  wb.kind = LevelWriteBack::Kind::Command;
  wb.command = args;
  return true;
}

std::string WriteBackProblem(const LevelWriteBack& wb, const Handoff& h) {
  switch (wb.kind) {
    case LevelWriteBack::Kind::None:
      return "the door was not told how a new level goes back to the BBS (--write-level or --on-level)";
    case LevelWriteBack::Kind::DropFile: {
      if (!h.Has(DropFormat::DoorSys)) return "--write-level dropfile needs DOOR.SYS, and the BBS handed over none";
      const std::string& p = h.path[static_cast<int>(DropFormat::DoorSys)];
      File f;
      if (FileOpen(f, p, OpenMode::ReadWrite, Share::DenyNone) != 0) return p + " cannot be written";
      FileClose(f);
      return "";
    }
    case LevelWriteBack::Kind::ModUser: {
      std::string dir;
      for (const std::string& p : h.path)
        if (!p.empty()) dir = DirOf(p);
      if (dir.empty()) return "--write-level moduser: no drop file says where MODUSER.DAT goes";
      if (!DirWritable(dir)) return "MODUSER.DAT cannot be made in " + dir;
      return "";
    }
    case LevelWriteBack::Kind::Command: return "";
  }
  return "";
}

uint16_t BbsLevelLimit(const Handoff& h, bool sbbsnode, std::string* bbs) {
  if (sbbsnode || UpCaseStr(h.BbsId).rfind("SYNCHRONET", 0) == 0) {
    if (bbs) *bbs = "Synchronet";
    return 89;
  }
  if (bbs) bbs->clear();
  return 65535;
}

bool OnLevelArguments(const std::vector<std::string>& command, const Handoff& h, const std::string& name,
                      uint16_t oldLevel, uint16_t newLevel, std::vector<std::string>& args, std::string& error) {
  args.clear();
  for (const std::string& a : command) {
    if (a == "%u") args.push_back(h.UserRecord ? std::to_string(*h.UserRecord) : "0");
    else if (a == "%o") args.push_back(std::to_string(oldLevel));
    else if (a == "%l") args.push_back(std::to_string(newLevel));
    else if (a == "%n") {
      // A whole argument still reads as an option when it starts with '-'.
      if (!name.empty() && name[0] == '-') {
        error = "the caller's name starts with '-': it is not handed to the command";
        return false;
      }
      args.push_back(name);
    } else {
      args.push_back(a);
    }
  }
  return true;
}

bool RewriteDoorSysLevel(const std::string& path, uint16_t level, std::string& error) {
  std::string text;
  if (!ReadDropText(path, text, error)) return false;
  size_t start = 0, end = 0;
  if (!FindLine(text, 15, start, end)) {
    WipeText(text);
    error = path + " has no line 15 to take the level";
    return false;
  }
  // Only the tail from line 15 on is written again, over the same bytes.
  std::string tail = std::to_string(level) + text.substr(end);
  size_t newSize = start + tail.size();
  WipeText(text);
  File f;
  int rc = FileOpen(f, path, OpenMode::ReadWrite, Share::DenyAll);
  bool ok = rc == 0 && FileReserve(f, static_cast<long>(newSize)) && FileSeek(f, static_cast<long>(start)) &&
            FileWrite(f, tail.data(), tail.size()) && FileTruncate(f, static_cast<long>(newSize));
  if (rc == 0) FileClose(f);
  WipeText(tail);
  if (!ok) error = path + " could not be written";
  return ok;
}

bool WriteModUser(const std::string& dir, uint16_t level, bool crlf, std::string& error) {
  const char* eol = crlf ? "\r\n" : "\n";
  std::string text = std::string("0") + eol + std::to_string(level) + eol;
  std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + "MODUSER.DAT";
  if (!WriteWholeFile(path, text.data(), text.size())) {
    error = path + " could not be written";
    return false;
  }
  return true;
}

}  // namespace moxi
