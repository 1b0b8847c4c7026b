// Built for size: a door runs this once a call, never on its output path.
#include "moxi/data/dropfiles.h"

#include <string_view>
#include <vector>

#include "moxi/platform/files.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

// A drop file is a page of text; anything much larger is not one.
constexpr long kMaxDropFile = 64 * 1024;

const char* const kNames[kDropFormats] = {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT"};

// Lines end in CR LF, LF or CR; a last line without an end counts, a DOS
// end-of-file mark ends the text.
std::vector<std::string_view> SplitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view t(text);
  size_t eof = t.find('\x1a');
  if (eof != std::string_view::npos) t = t.substr(0, eof);
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r' && t[i] != '\n') continue;
    lines.push_back(t.substr(start, i - start));
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < t.size()) lines.push_back(t.substr(start));
  return lines;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole number; with `fraction`, a decimal part (CHAIN.TXT's "3540.00") is
// allowed and dropped.
bool ParseNumber(std::string_view s, bool fraction, int64_t& out) {
  s = TrimView(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 0x7fffffffLL) return false;
  }
  if (i == 0) return false;
  if (i < s.size()) {
    if (!fraction || s[i] != '.') return false;
    for (++i; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  out = negative ? -v : v;
  return true;
}

std::string Shown(std::string_view s) {
  // Only printable ASCII of the caller's file goes into a message.
  std::string out;
  for (char c : s.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
  return out;
}

// Reads the fields of one file's lines, remembering the first fault.
class Lines {
 public:
  Lines(const std::string& text, const std::string& name) : lines_(SplitLines(text)), name_(name) {}

  size_t Count() const { return lines_.size(); }
  bool Need(size_t n) {
    if (lines_.size() >= n) return true;
    Fail(name_ + " has " + std::to_string(lines_.size()) + (lines_.size() == 1 ? " line" : " lines") +
         ", at least " + std::to_string(n) + " are needed");
    return false;
  }
  std::string Text(size_t n) const { return n <= lines_.size() ? std::string(TrimView(lines_[n - 1])) : ""; }
  std::string_view Raw(size_t n) const { return n <= lines_.size() ? lines_[n - 1] : std::string_view(); }

  // A number the door relies on: text there, or one outside [lo, hi], is a fault.
  std::optional<int64_t> Number(size_t n, const char* what, int64_t lo, int64_t hi, bool fraction = false) {
    int64_t v = 0;
    if (!ParseNumber(Raw(n), fraction, v)) {
      Fail(name_ + " line " + std::to_string(n) + " (" + what + ") is \"" + Shown(Raw(n)) + "\", not a number");
      return std::nullopt;
    }
    if (v < lo || v > hi) {
      Fail(name_ + " line " + std::to_string(n) + " (" + what + ") is " + std::to_string(v) + ", outside " +
           std::to_string(lo) + "-" + std::to_string(hi));
      return std::nullopt;
    }
    return v;
  }
  // A number the door only shows: anything else leaves the field empty.
  std::optional<int32_t> Loose(size_t n) const {
    int64_t v = 0;
    if (!ParseNumber(Raw(n), false, v)) return std::nullopt;
    return static_cast<int32_t>(v);
  }

  void Fail(const std::string& e) {
    if (error_.empty()) error_ = e;
  }
  bool Ok(std::string& error) const {
    if (error_.empty()) return true;
    error = error_;
    return false;
  }

 private:
  std::vector<std::string_view> lines_;
  std::string name_;
  std::string error_;
};

template <typename T>
void Put(std::optional<T>& field, std::optional<int64_t> v) {
  if (v) field = static_cast<T>(*v);
}

// Minutes are kept as the session holds them: negative is none, more than a
// 16-bit count is as good as unlimited.
std::optional<uint16_t> Minutes(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  if (*v < 0) return 0;
  return static_cast<uint16_t>(*v > 65535 ? 65535 : *v);
}

// MM/DD/YY, MM-DD-YY, MM/DD/YYYY or MM-DD-YYYY, as MM-DD-YY; else empty.
std::string Date(std::string_view s) {
  s = TrimView(s);
  auto digits = [&](size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  if (!digits(0, 2) || !digits(3, 2) || (s.size() != 8 && s.size() != 10)) return "";
  if ((s[2] != '/' && s[2] != '-') || s[5] != s[2] || !digits(6, s.size() - 6)) return "";
  std::string out(s.substr(0, 2));
  out += '-';
  out += s.substr(3, 2);
  out += '-';
  out += s.substr(s.size() - 2);
  return out;
}

// "COM1:", "COM0" (local), "COM2"; empty when it says no port.
std::optional<uint8_t> ComPort(std::string_view s) {
  s = TrimView(s);
  if (s.size() < 4 || UpCaseStr(std::string(s.substr(0, 3))) != "COM") return std::nullopt;
  s.remove_prefix(3);
  if (!s.empty() && s.back() == ':') s.remove_suffix(1);
  int64_t v = 0;
  if (!ParseNumber(s, false, v) || v < 0 || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  std::string p(prefix);
  return s.size() >= p.size() && UpCaseStr(s.substr(0, p.size())) == p;
}

void ParseDoor32(Lines& l, Handoff& h) {
  if (!l.Need(11)) return;
  Put(h.CommType, l.Number(1, "comm type", 0, 2));
  Put(h.CommHandle, l.Number(2, "comm handle", -1, 0x7fffffff));
  h.LineSpeed = l.Loose(3);
  h.BbsId = l.Text(4);
  h.UserRecord = l.Loose(5);
  h.UserName = l.Text(6);
  h.Handle = l.Text(7);
  Put(h.SecurityLevel, l.Number(8, "security level", 0, 65535));
  // WWIV counts the time left in seconds here.
  std::optional<int64_t> left = l.Number(9, "time left", -0x7fffffffLL, 0x7fffffff);
  if (left && StartsWithNoCase(h.BbsId, "WWIV")) *left /= 60;
  h.MinutesLeft = Minutes(left);
  // A number 0-4, or (Maximus) the emulation's name.
  std::string emu = UpCaseStr(l.Text(10));
  if (emu == "0" || emu == "ASCII" || emu == "TTY") h.Terminal = DropTerminal::Ascii;
  else if (emu == "1" || emu == "4" || emu == "ANSI") h.Terminal = DropTerminal::Ansi;
  else if (emu == "2" || emu == "AVATAR" || emu == "AVT") h.Terminal = DropTerminal::Avatar;
  else if (emu == "3" || emu == "RIP") h.Terminal = DropTerminal::Rip;
  else l.Fail(std::string("line 10 (emulation) is \"") + Shown(emu) + "\", not 0-4");
  Put(h.Node, l.Number(11, "node", 0, 255));
}

void ParseDoorSys(Lines& l, Handoff& h) {
  // 52 lines in the full layout; some BBSes stop after line 31.
  if (!l.Need(31)) return;
  h.ComPort = ComPort(l.Raw(1));
  if (!h.ComPort) l.Fail("line 1 (comm port) is \"" + Shown(l.Raw(1)) + "\", not COMn");
  h.LineSpeed = l.Loose(2);
  Put(h.Node, l.Number(4, "node", 0, 255));
  h.UserName = l.Text(10);
  h.Location = l.Text(11);
  // Line 14, the password, is never looked at.
  Put(h.SecurityLevel, l.Number(15, "security level", 0, 65535));
  h.TimesCalled = l.Loose(16);
  h.LastCallDate = Date(l.Raw(17));
  h.MinutesLeft = Minutes(l.Number(19, "minutes left", -0x7fffffffLL, 0x7fffffff));
  std::string gr = UpCaseStr(l.Text(20));
  h.Terminal = gr == "GR" ? DropTerminal::Ansi : DropTerminal::Ascii;
  if (auto rows = l.Loose(21); rows && *rows > 0 && *rows < 256) h.ScreenLines = static_cast<uint16_t>(*rows);
  h.UserRecord = l.Loose(26);
  h.Uploads = l.Loose(28);
  h.Downloads = l.Loose(29);
  h.BirthDate = Date(l.Raw(32));
  if (l.Count() >= 49) {
    h.Handle = l.Text(36);
    Put(h.UploadKb, l.Number(48, "kilobytes uploaded", 0, 0x7fffffff));
    h.DownloadKb = l.Loose(49);
  }
}

void ParseDorInfo(Lines& l, Handoff& h) {
  // 13 lines where the BBS adds the FOSSIL flag, 12 otherwise.
  if (!l.Need(12)) return;
  h.SystemName = l.Text(1);
  h.ComPort = ComPort(l.Raw(4));
  if (!h.ComPort) l.Fail("line 4 (comm port) is \"" + Shown(l.Raw(4)) + "\", not COMn");
  int64_t speed = 0;
  std::string_view sp = TrimView(l.Raw(5));
  if (ParseNumber(sp.substr(0, sp.find(' ')), false, speed)) h.LineSpeed = static_cast<int32_t>(speed);
  // A one-word name comes as the first name alone, or repeated as the last.
  std::string first = l.Text(7);
  std::string last = l.Text(8);
  h.UserName = last.empty() || UpCaseStr(last) == UpCaseStr(first) ? first : first + " " + last;
  h.Location = l.Text(9);
  std::optional<int64_t> graphics = l.Number(10, "graphics", 0, 3);
  if (graphics) h.Terminal = *graphics == 0 ? DropTerminal::Ascii : DropTerminal::Ansi;
  Put(h.SecurityLevel, l.Number(11, "security level", 0, 65535));
  h.MinutesLeft = Minutes(l.Number(12, "minutes left", -0x7fffffffLL, 0x7fffffff));
}

void ParseChain(Lines& l, Handoff& h) {
  if (!l.Need(31)) return;
  h.UserRecord = l.Loose(1);
  h.Handle = l.Text(2);
  h.UserName = l.Text(3);
  if (h.UserName.empty()) h.UserName = h.Handle;
  h.LastCallDate = Date(l.Raw(8));
  if (auto rows = l.Loose(10); rows && *rows > 0 && *rows < 256) h.ScreenLines = static_cast<uint16_t>(*rows);
  Put(h.SecurityLevel, l.Number(11, "security level", 0, 65535));
  std::optional<int64_t> ansi = l.Number(14, "ANSI", 0, 1);
  if (ansi) h.Terminal = *ansi ? DropTerminal::Ansi : DropTerminal::Ascii;
  std::optional<int64_t> seconds = l.Number(16, "seconds left", -0x7fffffffLL, 0x7fffffff, true);
  if (seconds) h.MinutesLeft = Minutes(*seconds / 60);
  // "KB" is a local call.
  if (UpCaseStr(l.Text(20)) == "KB") h.ComPort = 0;
  else h.LineSpeed = l.Loose(20);
  h.SystemName = l.Text(22);
  Put(h.UploadKb, l.Number(26, "kilobytes uploaded", 0, 0x7fffffff));
  h.Uploads = l.Loose(27);
  h.DownloadKb = l.Loose(28);
  h.Downloads = l.Loose(29);
}

template <typename T>
void Fill(T& into, const T& from) {
  if (!into) into = from;
}
void Fill(std::string& into, const std::string& from) {
  if (into.empty()) into = from;
}

}  // namespace

const char* DropFormatName(DropFormat f) { return kNames[static_cast<int>(f)]; }

void WipeText(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

bool ParseDropFile(DropFormat f, const std::string& text, const std::string& name, Handoff& h,
                   std::string& error) {
  Lines l(text, name);
  Handoff got;
  switch (f) {
    case DropFormat::Door32Sys: ParseDoor32(l, got); break;
    case DropFormat::DoorSys: ParseDoorSys(l, got); break;
    case DropFormat::DorInfo: ParseDorInfo(l, got); break;
    case DropFormat::ChainTxt: ParseChain(l, got); break;
  }
  if (!l.Ok(error)) {
    // Every message names the file.
    if (error.rfind(name, 0) != 0) error = name + " " + error;
    return false;
  }
  got.path[static_cast<int>(f)] = name;
  h = got;
  return true;
}

void MergeHandoff(Handoff& into, const Handoff& from) {
  for (int i = 0; i < kDropFormats; ++i) Fill(into.path[i], from.path[i]);
  Fill(into.BbsId, from.BbsId);
  Fill(into.SystemName, from.SystemName);
  Fill(into.UserName, from.UserName);
  Fill(into.Handle, from.Handle);
  Fill(into.Location, from.Location);
  Fill(into.LastCallDate, from.LastCallDate);
  Fill(into.BirthDate, from.BirthDate);
  Fill(into.SecurityLevel, from.SecurityLevel);
  Fill(into.MinutesLeft, from.MinutesLeft);
  Fill(into.UploadKb, from.UploadKb);
  Fill(into.Uploads, from.Uploads);
  Fill(into.DownloadKb, from.DownloadKb);
  Fill(into.Downloads, from.Downloads);
  Fill(into.UserRecord, from.UserRecord);
  Fill(into.ScreenLines, from.ScreenLines);
  Fill(into.TimesCalled, from.TimesCalled);
  Fill(into.Node, from.Node);
  Fill(into.ComPort, from.ComPort);
  Fill(into.LineSpeed, from.LineSpeed);
  Fill(into.Terminal, from.Terminal);
  Fill(into.CommType, from.CommType);
  Fill(into.CommHandle, from.CommHandle);
}

bool ReadDropText(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  File f;
  if (FileOpen(f, path, OpenMode::Read, Share::DenyNone) != 0) {
    error = path + " cannot be opened";
    return false;
  }
  text.resize(kMaxDropFile + 1);
  long got = FileRead(f, text.data(), text.size());
  FileClose(f);
  if (got < 0) {
    WipeText(text);
    error = path + " cannot be read";
    return false;
  }
  text.resize(static_cast<size_t>(got));
  if (got > kMaxDropFile) {
    WipeText(text);
    error = path + " is larger than a drop file can be";
    return false;
  }
  return true;
}

namespace {

// The format a file's name says, any case: DORINFOn.DEF with n 0-9 or A-Z.
std::optional<DropFormat> FormatOfName(const std::string& path) {
  size_t cut = path.find_last_of('/');
  std::string name = UpCaseStr(cut == std::string::npos ? path : path.substr(cut + 1));
  if (name == "DOOR32.SYS") return DropFormat::Door32Sys;
  if (name == "DOOR.SYS") return DropFormat::DoorSys;
  if (name == "CHAIN.TXT") return DropFormat::ChainTxt;
  if (name.size() == 12 && name.rfind("DORINFO", 0) == 0 && name.substr(8) == ".DEF") {
    char c = name[7];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return DropFormat::DorInfo;
  }
  return std::nullopt;
}

bool ReadOne(DropFormat f, const std::string& path, Handoff& h, std::string& error) {
  std::string text;
  if (!ReadDropText(path, text, error)) return false;
  bool ok = ParseDropFile(f, text, path, h, error);
  WipeText(text);
  return ok;
}

// RemoteAccess's EXITINFO.BBS is 2363 bytes; QuickBBS's layout, which
// Synchronet writes beside DORINFOn.DEF, is far shorter and is no
// RemoteAccess session.
std::string ExitInfoRefusal(const std::string& path) {
  File f;
  long size = -1;
  if (FileOpen(f, path, OpenMode::Read, Share::DenyNone) == 0) {
    size = FileSize(f);
    FileClose(f);
  }
  if (size == 2363)
    return path + " is RemoteAccess's EXITINFO.BBS: start the door without --dropfile to use it";
  return path + " is an EXITINFO.BBS in QuickBBS's layout (" + std::to_string(size) +
         " bytes), not RemoteAccess's: choose DOOR.SYS or DOOR32.SYS in the BBS's door set-up";
}

char DorInfoDigit(uint8_t node) {
  // Synchronet writes the node in hexadecimal, ENiGMA in letters from 11 on;
  // both agree up to 9, and 0 stands for node 10 with ENiGMA.
  if (node < 10) return static_cast<char>('0' + node);
  if (node == 10) return '0';
  return node <= 36 ? static_cast<char>('A' + node - 11) : '1';
}

}  // namespace

bool ReadDropFiles(const std::string& path, std::optional<uint8_t> node, Handoff& h, std::string& error) {
  h = Handoff{};
  std::string host = HostPath(path);
  if (host.empty()) host = path;
  if (!DirExists(host)) {
    if (!FileExists(host)) {
      error = path + ": no such drop file";
      return false;
    }
    size_t cut = host.find_last_of('/');
    std::string name = UpCaseStr(cut == std::string::npos ? host : host.substr(cut + 1));
    if (name == "EXITINFO.BBS") {
      error = ExitInfoRefusal(host);
      return false;
    }
    std::optional<DropFormat> f = FormatOfName(host);
    if (!f) {
      error = path + " is no drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT)";
      return false;
    }
    return ReadOne(*f, host, h, error);
  }
  std::string dir = host.back() == '/' ? host : host + "/";
  // Richest first: each field is taken from the first file that has it,
  // except the terminal, which DOOR32.SYS tells more exactly.
  const DropFormat order[] = {DropFormat::DoorSys, DropFormat::ChainTxt, DropFormat::Door32Sys,
                              DropFormat::DorInfo};
  bool any = false;
  std::string firstError;
  Handoff door32;
  for (DropFormat f : order) {
    std::string found;
    if (f == DropFormat::DorInfo) {
      std::string digits = node ? std::string(1, DorInfoDigit(*node)) : std::string();
      digits += "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      for (char c : digits) {
        std::string p = HostPath(dir + "DORINFO" + c + ".DEF");
        if (!p.empty() && FileExists(p)) {
          found = p;
          break;
        }
      }
    } else {
      std::string p = HostPath(dir + DropFormatName(f));
      if (!p.empty() && FileExists(p)) found = p;
    }
    if (found.empty()) continue;
    Handoff one;
    std::string why;
    // Beside other files, one this door cannot read (Maximus's CHAIN.TXT is
    // not WWIV's) is passed over and said so; alone it is the error.
    if (!ReadOne(f, found, one, why)) {
      if (firstError.empty()) firstError = why;
      h.PassedOver.push_back(why);
      continue;
    }
    if (f == DropFormat::Door32Sys) door32 = one;
    MergeHandoff(h, one);
    any = true;
  }
  if (door32.Terminal) h.Terminal = door32.Terminal;
  if (any) return true;
  if (!firstError.empty()) {
    error = firstError;
    return false;
  }
  std::string exitinfo = HostPath(dir + "EXITINFO.BBS");
  if (!exitinfo.empty() && FileExists(exitinfo)) {
    error = ExitInfoRefusal(exitinfo);
    return false;
  }
  error = path + " holds no drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT)";
  return false;
}

}  // namespace moxi
