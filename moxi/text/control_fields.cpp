// The ^F (the caller's record) and ^K (the system) value tables.
#include <cstring>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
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

std::string MsgBasePath(const char* name) { return AddBackslash(GetStr(ConfigImage, cfg::MsgBaseDir)) + name; }

// Word at `offset` of MSGINFO.BBS; "0" when the file does not open or is short.
std::string MsgInfoWord(int offset) {
  File f;
  if (!OpenShared(f, MsgBasePath("MsgInfo.Bbs"))) return "0";
  uint8_t b[6];
  const long got = FileRead(f, b, sizeof b);
  FileClose(f);
  if (got != static_cast<long>(sizeof b)) return "0";
  return IntToStr(b[offset] | b[offset + 1] << 8);
}

std::string UserCount() {
  File f;
  if (!OpenShared(f, MsgBasePath("Users.Bbs"))) return "0";
  const long size = FileSize(f);
  FileClose(f);
  return size < 0 ? "0" : IntToStr(static_cast<int32_t>(size / kUserRecordSize));
}

// Name of group `n` in FGROUPS.RA or MGROUPS.RA (letter F or M).
std::string GroupName(char letter, uint16_t n) {
  const std::string name = std::string(1, letter) + "GROUPS.RA";
  File f;
  if (!OpenShared(f, StartDir + name) && !OpenShared(f, RaDir + name)) return "";
  uint8_t rec[kGroupRecordSize];
  const bool ok = n >= 1 && FileSeek(f, (n - 1L) * kGroupRecordSize) && FileRead(f, rec, sizeof rec) == kGroupRecordSize;
  FileClose(f);
  if (!ok) return "";
  const size_t len = std::min<size_t>(rec[2], kGroupRecordSize - 3);
  return std::string(reinterpret_cast<const char*>(rec + 3), len);
}

std::string OnOff(bool on) { return GetPlainText(on ? 117 : 118); }
bool Bit(const Field& f, int bit) { return (ExU8(f) >> bit & 1) != 0; }
std::string Num(int32_t n) { return IntToStr(n); }
// Whole quotient, the divisor at least 1 (a negative count cannot divide by 0).
std::string Ratio(const Field& a, const Field& b) {
  const int64_t d = static_cast<int64_t>(ExS32(b)) + 1;
  return Num(static_cast<int32_t>(ExS32(a) / (d == 0 ? 1 : d)));
}
std::string WeekdayName() { return GetPlainText(static_cast<uint16_t>(251 + CurrentHost().Now().weekday)); }

std::string KValue(char code, bool& numeric) {
  numeric = std::strchr("12ACDEFHMORW", code) != nullptr;
  switch (code) {
    case '1': return Num(ExU16(ei::MsgArea));
    case '2': return Num(ExU16(ei::FileArea));
    case 'A': return Num(ExS32(ei::TotalCalls));
    case 'B': return ExStr(ei::LastCaller);
    case 'C': return MsgInfoWord(4);
    case 'D': return MsgInfoWord(0);
    case 'E': return MsgInfoWord(2);
    case 'F': return Num(ExU16(ei::SysopPages));
    case 'G': return WeekdayName();
    case 'H': return UserCount();
    case 'I': return TimeStr(false, false);
    case 'J': return FormatDate(DateStr(), 0);
    case 'M': return Num(ExS16(ei::MinutesUsedToday));
    case 'N': case 'P': return "00";
    case 'O': return Num(ExU16(ei::TimeLeft));
    case 'R': return Num(ExU16(ei::LineSpeed));
    case 'S': return WeekdayName().substr(0, 3);
    case 'V': return ExStr(ei::EventStartTime);
    case 'W': return PadLeft(IntToStr(NodeNumber), 2, '0');
    default: return "";
  }
}

std::string FValue(char code, bool& numeric) {
  numeric = std::strchr("*+?@LMNOPQRSTUV[", code) != nullptr;
  const std::string name = ExStr(ei::UserName);
  switch (code) {
    case 'A': return name;
    case 'B': return ExStr(ei::Location);
    case 'C': return "Unknown";
    case 'D': return ExStr(ei::DataPhone);
    case 'E': return ExStr(ei::VoicePhone);
    case 'F': return FormatDate(ExStr(ei::LastCallDate), 0);
    case 'G': return ExStr(ei::LastCallTime);
    case 'H': return FlagString(ExU8(ei::FlagSetA));
    case 'I': return FlagString(ExU8(ei::FlagSetB));
    case 'J': return FlagString(ExU8(ei::FlagSetC));
    case 'K': return FlagString(ExU8(ei::FlagSetD));
    case 'L': return Num(ExS32(ei::NetmailCredit));
    case 'M': return Num(ExU16(ei::MsgsPosted));
    case 'N': return Num(ExS32(ei::HighRead));
    case 'O': return Num(ExU16(ei::SecurityLevel));
    case 'P': return Num(ExS32(ei::TimesCalled));
    case 'Q': return Num(ExS32(ei::Uploads));
    case 'R': return Num(ExS32(ei::UploadKb));
    case 'S': return Num(ExS32(ei::Downloads));
    case 'T': return Num(ExS32(ei::DownloadKb));
    case 'U': return Num(ExS16(ei::MinutesUsedToday));
    case 'V': return Num(ExU16(ei::ScreenLength));
    case 'W': return name.substr(0, name.find(' '));
    case 'X': return OnOff(Bit(ei::Attributes, 3));
    case 'Y': return OnOff(Bit(ei::Attributes, 2));
    case 'Z': return OnOff(Bit(ei::Attributes, 1));
    case '0': return OnOff(Bit(ei::Attributes, 6));
    case '1': return OnOff(Bit(ei::Attributes, 7));
    case '2': return OnOff(Bit(ei::Attributes2, 0));
    case '8': return OnOff(Bit(ei::Attributes2, 1));
    case ';': return OnOff(Bit(ei::Attributes2, 2));
    case '(': return OnOff(Bit(ei::Attributes2, 7));
    case '3': return ExStr(ei::Handle);
    case '4': return FormatDate(ExStr(ei::FirstCallDate), 0);
    case '5': return FormatDate(ExStr(ei::BirthDate), 0);
    case '6': return FormatDate(ExStr(ei::SubscriptionDate), 0);
    case '<': return GetPlainText(static_cast<uint16_t>(476 + ExU8(ei::DateFormat)));
    case '=': return OnOff(!ExStr(ei::ForwardTo).empty());
    case '>': return ExStr(ei::ForwardTo).empty() ? GetPlainText(489) : ExStr(ei::ForwardTo);
    case '?': return Ratio(ei::Downloads, ei::Uploads);
    case '@': return Ratio(ei::DownloadKb, ei::UploadKb);
    case '[': return Num(ExU16(ei::DownloadLimit));
    case '\\': return GetStr(LanguageRecord, lang::Name);
    case ']': return ExStr(ei::Comment);
    case '$': return ExStr(ei::AddressLine1);
    case '%': return ExStr(ei::AddressLine2);
    case '&': return ExStr(ei::AddressLine3);
    case '\'': return GetPlainText(static_cast<uint16_t>(651 + ExU8(ei::Sex)));
    case '!': return std::string(1, static_cast<char>(ExU8(ei::DefaultProtocol)));
    case '*': return Num(ExU16(ei::FileGroup));
    case '+': return Num(ExU16(ei::MsgGroup));
    case '#': return GroupName('F', ExU16(ei::FileGroup));
    case ')': return GroupName('M', ExU16(ei::MsgGroup));
    default: return "";
  }
}

}  // namespace

std::string ControlFieldValue(uint8_t kind, char code, bool& numeric) {
  return kind == 11 ? KValue(code, numeric) : FValue(code, numeric);
}

std::string FormatDate(const std::string& mmddyy, uint8_t format) {
  std::string d = mmddyy.substr(0, 8);
  int32_t month = StrToInt(Part(d, 0, 2));
  int32_t day = StrToInt(Part(d, 3, 2));
  int32_t year = StrToInt(Part(d, 6, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) return "Invalid  ";
  if (format == 0) format = ExU8(ei::DateFormat);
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
