// The ^F (the caller's record) and ^K (the system) value tables.
#include <cstring>

#include "moxi/data/dropfile.h"
#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/text/fields.h"
#include "moxi/text/language.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

constexpr long kUserRecordSize = 1016;
constexpr long kGroupRecordSize = 153;

std::string Part(const std::string& s, size_t pos, size_t n) { return pos < s.size() ? s.substr(pos, n) : std::string(); }

bool OpenShared(File& f, const std::string& path) { return FileOpen(f, path, OpenMode::Read, Share::DenyWrite) == 0; }

std::string MsgBasePath(const char* name) { return AddBackslash(TheSettings.MsgBaseDir) + name; }

// Word at `offset` of MSGINFO.BBS; "0" when the file does not open or is short.
std::string MsgInfoWord(int offset) {
  File f;
  if (!OpenShared(f, MsgBasePath("MSGINFO.BBS"))) return "0";
  uint8_t b[6];
  const long got = FileRead(f, b, sizeof b);
  FileClose(f);
  if (got != static_cast<long>(sizeof b)) return "0";
  return IntToStr(b[offset] | b[offset + 1] << 8);
}

std::string UserCount() {
  File f;
  if (!OpenShared(f, MsgBasePath("USERS.BBS"))) return "0";
  const long size = FileSize(f);
  FileClose(f);
  return size < 0 ? "0" : IntToStr(static_cast<int32_t>(size / kUserRecordSize));
}

// Name of group `n` in FGROUPS.RA or MGROUPS.RA (letter F or M).
std::string GroupName(char letter, uint16_t n) {
  const std::string name = std::string(1, letter) + "GROUPS.RA";
  File f;
  if (!CurrentDropFile().KeepsRemoteAccessFiles()) return "";
  if (!OpenShared(f, StartDir + name) && !OpenShared(f, RaFiles().RaDir + name)) return "";
  uint8_t rec[kGroupRecordSize];
  const bool ok = n >= 1 && FileSeek(f, (n - 1L) * kGroupRecordSize) && FileRead(f, rec, sizeof rec) == kGroupRecordSize;
  FileClose(f);
  if (!ok) return "";
  const size_t len = std::min<size_t>(rec[2], kGroupRecordSize - 3);
  return std::string(reinterpret_cast<const char*>(rec + 3), len);
}

std::string OnOff(bool on) { return GetPlainText(on ? 117 : 118); }
bool Bit(uint8_t bits, int bit) { return (bits >> bit & 1) != 0; }
std::string Num(int32_t n) { return IntToStr(n); }
// Whole quotient, the divisor at least 1 (a negative count cannot divide by 0).
std::string Ratio(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(b) + 1;
  return Num(static_cast<int32_t>(a / (d == 0 ? 1 : d)));
}
std::string WeekdayName() { return GetPlainText(static_cast<uint16_t>(251 + CurrentHost().Now().weekday)); }

std::string KValue(char code, bool& numeric) {
  numeric = std::strchr("12ACDEFHMORW", code) != nullptr;
  switch (code) {
    case '1': return Num(TheSession.MsgArea);
    case '2': return Num(TheSession.FileArea);
    case 'A': return Num(TheSession.TotalCalls);
    case 'B': return TheSession.LastCaller;
    case 'C': return MsgInfoWord(4);
    case 'D': return MsgInfoWord(0);
    case 'E': return MsgInfoWord(2);
    case 'F': return Num(TheSession.SysopPages);
    case 'G': return WeekdayName();
    case 'H': return UserCount();
    case 'I': return TimeStr(false, false);
    case 'J': return FormatDate(DateStr(), 0);
    case 'M': return Num(TheSession.MinutesUsedToday);
    case 'N': case 'P': return "00";
    case 'O': return Num(TheSession.TimeLeft);
    case 'R': return Num(TheSession.LineSpeed);
    case 'S': return WeekdayName().substr(0, 3);
    case 'V': return TheSession.EventStartTime;
    case 'W': return PadLeft(IntToStr(TheSession.NodeNumber), 2, '0');
    default: return "";
  }
}

std::string FValue(char code, bool& numeric) {
  numeric = std::strchr("*+?@LMNOPQRSTUV[", code) != nullptr;
  const std::string name = TheSession.UserName;
  switch (code) {
    case 'A': return name;
    case 'B': return TheSession.Location;
    case 'C': return "Unknown";
    case 'D': return TheSession.DataPhone;
    case 'E': return TheSession.VoicePhone;
    case 'F': return FormatDate(TheSession.LastCallDate, 0);
    case 'G': return TheSession.LastCallTime;
    case 'H': return FlagString(TheSession.FlagSetA);
    case 'I': return FlagString(TheSession.FlagSetB);
    case 'J': return FlagString(TheSession.FlagSetC);
    case 'K': return FlagString(TheSession.FlagSetD);
    case 'L': return Num(TheSession.NetmailCredit);
    case 'M': return Num(TheSession.MsgsPosted);
    case 'N': return Num(TheSession.HighRead);
    case 'O': return Num(TheSession.SecurityLevel);
    case 'P': return Num(TheSession.TimesCalled);
    case 'Q': return Num(TheSession.Uploads);
    case 'R': return Num(TheSession.UploadKb);
    case 'S': return Num(TheSession.Downloads);
    case 'T': return Num(TheSession.DownloadKb);
    case 'U': return Num(TheSession.MinutesUsedToday);
    case 'V': return Num(TheSession.ScreenLength);
    case 'W': return name.substr(0, name.find(' '));
    case 'X': return OnOff(Bit(TheSession.Attributes, 3));
    case 'Y': return OnOff(Bit(TheSession.Attributes, 2));
    case 'Z': return OnOff(Bit(TheSession.Attributes, 1));
    case '0': return OnOff(Bit(TheSession.Attributes, 6));
    case '1': return OnOff(Bit(TheSession.Attributes, 7));
    case '2': return OnOff(Bit(TheSession.Attributes2, 0));
    case '8': return OnOff(Bit(TheSession.Attributes2, 1));
    case ';': return OnOff(Bit(TheSession.Attributes2, 2));
    case '(': return OnOff(Bit(TheSession.Attributes2, 7));
    case '3': return TheSession.Handle;
    case '4': return FormatDate(TheSession.FirstCallDate, 0);
    case '5': return FormatDate(TheSession.BirthDate, 0);
    case '6': return FormatDate(TheSession.SubscriptionDate, 0);
    case '<': return GetPlainText(static_cast<uint16_t>(476 + TheSession.DateFormat));
    case '=': return OnOff(!TheSession.ForwardTo.empty());
    case '>': return TheSession.ForwardTo.empty() ? GetPlainText(489) : TheSession.ForwardTo;
    case '?': return Ratio(TheSession.Downloads, TheSession.Uploads);
    case '@': return Ratio(TheSession.DownloadKb, TheSession.UploadKb);
    case '[': return Num(TheSession.DownloadLimit);
    case '\\': return GetStr(LanguageRecord, lang::Name);
    case ']': return TheSession.Comment;
    case '$': return TheSession.AddressLine1;
    case '%': return TheSession.AddressLine2;
    case '&': return TheSession.AddressLine3;
    case '\'': return GetPlainText(static_cast<uint16_t>(651 + TheSession.Sex));
    case '!': return std::string(1, static_cast<char>(TheSession.DefaultProtocol));
    case '*': return Num(TheSession.FileGroup);
    case '+': return Num(TheSession.MsgGroup);
    case '#': return GroupName('F', TheSession.FileGroup);
    case ')': return GroupName('M', TheSession.MsgGroup);
    default: return "";
  }
}

}  // namespace

std::string ControlFieldValue(uint8_t kind, char code, bool& numeric) {
  // The values come from callers (names, cities, the last caller) and from
  // files other programs write: their control characters never act.
  return ShownText(kind == 11 ? KValue(code, numeric) : FValue(code, numeric));
}

std::string FormatDate(const std::string& mmddyy, uint8_t format) {
  std::string d = mmddyy.substr(0, 8);
  int32_t month = StrToInt(Part(d, 0, 2));
  int32_t day = StrToInt(Part(d, 3, 2));
  int32_t year = StrToInt(Part(d, 6, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) return "Invalid  ";
  if (format == 0) format = TheSession.DateFormat;
  if (format < 1 || format > 4) format = 4;
  std::string mm = Part(d, 0, 2), dd = Part(d, 3, 2), yy = Part(d, 6, 2);
  switch (format) {
    case 1: return dd + "-" + mm + "-" + yy + " ";
    case 2: return mm + "-" + dd + "-" + yy + " ";
    case 3: return yy + "-" + mm + "-" + dd + " ";
    default: return Part(d, 3, 3) + GetPlainText(static_cast<uint16_t>(383 + month)) + Part(d, 5, 3);
  }
}

std::string FlagString(uint8_t b) {
  std::string s;
  while (b != 0) {
    s += (b & 1) ? 'X' : '-';
    b = static_cast<uint8_t>(b >> 1);
  }
  if (s.size() < 8) s.append(8 - s.size(), '-');
  return s;
}

}  // namespace moxi
