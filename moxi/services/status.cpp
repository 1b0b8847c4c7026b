// Built for size: a door runs this once a call, never on its output path.
#include "moxi/services/status.h"

#include "moxi/platform/console.h"
#include "moxi/platform/host.h"
#include "moxi/data/config.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/session.h"
#include "moxi/text/language.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/strings.h"
#include "moxi/version.h"

namespace moxi {

bool StatusLocked = false;

namespace {

constexpr size_t kWidth = 80;
constexpr int kStatusRow1 = 23;  // 0-based screen rows of the status line
constexpr int kStatusRow2 = 24;
constexpr uint8_t kPageOff = 10;
constexpr uint8_t kPageOffAttr = 7;

const char* const kPagingText[2] = {"OFF", "ON"};

// Wording of pages 6 and 7 of our own.
const char* const kAboutLine1 = "MOXI door kit " MOXI_VERSION;
const char* const kAboutLine2 = "A door library for RemoteAccess 2.x";
const char* const kNoEmsiText = "No EMSI session";
const char* const kEmsiLabel1 = "EMSI software: ";
const char* const kEmsiLabel2 = "EMSI version: ";

// Appends spaces up to n characters; never cuts.
void PadTo(std::string& s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
}
void CutTo(std::string& s, size_t n) {
  if (s.size() > n) s.resize(n);
}
// Every step of a page ends with its lines cut to the screen width.
void Add(std::string& s, const std::string& text) {
  s += text;
  CutTo(s, kWidth);
}
void AddAt(std::string& s, size_t col, const std::string& text) {
  PadTo(s, col);
  Add(s, text);
}

std::string Num(int32_t n) { return IntToStr(n); }

// Characters pos..pos+n-1 of s, short or empty past its end.
std::string Part(const std::string& s, size_t pos, size_t n) {
  return pos < s.size() ? s.substr(pos, n) : std::string();
}

// What the pages show that the door or the kit may change while the page
// stays up, as last drawn. The minutes and the wants-chat flag have live
// fields of their own (the time watch).
struct Shown {
  uint16_t security = 0;
  bool sysopNext = false, ansi = false, avatar = false;
  uint8_t rip = 0;
  int32_t uploadKb = 0, uploads = 0, downloadKb = 0, downloads = 0;
  uint8_t flags[4] = {};
  bool operator==(const Shown&) const = default;
};
Shown shown;
uint8_t drawnPage = 0;  // none yet

Shown Current() {
  const Session& s = TheSession;
  return Shown{s.SecurityLevel, s.SysopNext, s.AnsiMode, s.AvatarMode, s.RipGraphics, s.UploadKb, s.Uploads,
               s.DownloadKb, s.Downloads, {s.FlagSetA, s.FlagSetB, s.FlagSetC, s.FlagSetD}};
}

void Page1(std::string& l1, std::string& l2) {
  Add(l1, TheSession.UserName + " of " + TheSession.Location + " at " + Num(TheSession.LineSpeed));
  if (TheSession.ErrorFreeConnect) {
    std::string suffix = TheSettings.ErrorFreeSuffix;
    if (!suffix.empty()) Add(l1, (suffix[0] == '/' ? "" : "/") + suffix);
  }
  Add(l1, " bps");
  if (TheSession.EmsiSession) {
    CutTo(l1, 50);
    AddAt(l1, 51, "[EMSI]");
  }
  CutTo(l1, 57);
  AddAt(l1, 58, std::string("[PAGE ") + kPagingText[PagingAllowed() ? 1 : 0] + "]");
  AddAt(l1, 69, "[Line:" + PadLeftBlank(Num(TheSession.NodeNumber), 2) + "]");

  Add(l2, "Security: " + PadRightBlank(Num(TheSession.SecurityLevel), 5) + " Time: " +
              Num(TheSession.TimeLeft) + " mins ");
  if (TheSession.SysopNext) AddAt(l2, 38, "[SN]");
  if (TheSession.RipGraphics != 0) {
    AddAt(l2, 43, "[RIP]");
  } else {
    if (TheSession.AnsiMode) AddAt(l2, 43, "[ANSI]");
    if (TheSession.AvatarMode) AddAt(l2, 50, "[AVT]");
  }
  AddAt(l2, 69, "[F9]=Help");
}

void Page2(std::string& l1, std::string& l2) {
  l1 = "Voice#: " + TheSession.VoicePhone;
  PadTo(l1, 22);
  CutTo(l1, 29);
  l2 = "Data #: " + TheSession.DataPhone;
  PadTo(l2, 22);
  CutTo(l2, 29);
  Add(l1, "Last Call    : " + TheSession.LastCallTime + " on " + FormatDate(TheSession.LastCallDate, 4));
  Add(l2, "Times Called : " + Num(TheSession.TimesCalled));
  Add(l1, "  First Call : " + FormatDate(TheSession.FirstCallDate, 4));
  AddAt(l2, 47, "Age : " + Num(CallerAge()));
  AddAt(l2, 58, "Birthdate : " + FormatDate(TheSession.BirthDate, 4));
}

void Page3(std::string& l1, std::string& l2) {
  Add(l1, "UpLoads: " + Num(TheSession.UploadKb) + "k, " + Num(TheSession.Uploads) + " files");
  AddAt(l1, 32, "Downloads: " + Num(TheSession.DownloadKb) + "k, " + Num(TheSession.Downloads) + " files");
  Add(l2, "Flags: (A):" + FlagString(TheSession.FlagSetA) + "  (B):" + FlagString(TheSession.FlagSetB) +
              "  (C):" + FlagString(TheSession.FlagSetC) + "  (D):" + FlagString(TheSession.FlagSetD));
}

void Page4(std::string& l1, std::string& l2) {
  Add(l1, "Last Caller: " + TheSession.LastCaller + "    Total System Calls : " + Num(TheSession.TotalCalls));
  AddAt(l1, 67, "[Time:" + TimeStr(false, false) + "]");
  if (TheSession.EventStatus == 1) {
    Add(l2, "Next Event: " + TheSession.EventStartTime + ", " + "errlvl: " + Num(TheSession.EventErrorlevel));
  } else {
    Add(l2, "Next Event: none, errlvl: 0");
  }
  std::string comment = Trim(TheSession.Comment);
  if (!comment.empty()) Add(l2, ", Com: " + comment);
}

void Page5(std::string& l1, std::string& l2) {
  Add(l1, "Msgs posted    : " + Num(TheSession.MsgsPosted));
  AddAt(l1, 29, "Highread : " + Num(TheSession.HighRead));
  std::string language = GetStr(LanguageRecord, lang::Name);
  if (language.empty()) language = "Default";
  AddAt(l1, language.size() < 65 ? 65 - language.size() : 0, language);
  AddAt(l1, 67, "Group : " + Num(TheSession.UserGroup));
  Add(l2, "Netmail credit : " + Num(TheSession.NetmailCredit));
  AddAt(l2, 29, "Handle   : " + TheSession.Handle);
}

std::string Centred(const std::string& s) {
  std::string line(s.size() / 2 < 40 ? 40 - s.size() / 2 : 0, ' ');
  Add(line, s);
  return line;
}

void Page7(std::string& l1, std::string& l2) {
  if (!TheSession.EmsiSession) {
    Add(l1, kNoEmsiText);
    return;
  }
  std::string software = TheSession.EmsiText5;
  Add(l1, kEmsiLabel1 + software);
  if (software.find(' ') != std::string::npos) {
    // The software's last word moves down to the second row.
    while (!l1.empty() && l1.back() != ' ') {
      l2.insert(l2.begin(), l1.back());
      l1.pop_back();
    }
  }
  std::string text4 = TheSession.EmsiText4;
  l2 = kEmsiLabel2 + l2;
  CutTo(l2, kWidth);
  AddAt(l2, text4.size() < 79 ? 79 - text4.size() : 0, text4);
}

}  // namespace

uint8_t StatusColour() {
  return static_cast<uint8_t>(TheSettings.StatusForeground +
                              16 * TheSettings.StatusBackground);
}

uint8_t WantsChatColour() {
  return static_cast<uint8_t>((TheSettings.ChatForeground +
                               16 * TheSettings.ChatBackground) |
                              0x80);
}

void BuildStatusPage(uint8_t n, std::string& l1, std::string& l2) {
  l1.clear();
  l2.clear();
  switch (n) {
    case 1: Page1(l1, l2); break;
    case 2: Page2(l1, l2); break;
    case 3: Page3(l1, l2); break;
    case 4: Page4(l1, l2); break;
    case 5: Page5(l1, l2); break;
    case 6:
      l1 = Centred(kAboutLine1);
      l2 = Centred(kAboutLine2);
      break;
    case 7: Page7(l1, l2); break;
    case 8:
      l1 = "   ";
      l2 = "   ";
      break;
    case 9:
      l1 = "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
      l2 = std::string("     [S]ecurity [O]verride Paging  ") + '\x18' + "-Inc Time " + '\x19' +
           "-Dec Time  [F1]-[F7]=Extra Stats";
      break;
    default: break;
  }
}

uint8_t PlaceStatusWindow(uint8_t n) {
  uint8_t shown = TheSession.StatusPage;
  // Only a real page (1-10) can be "the page shown"; 11-20 always draw.
  if (n == 0 || n > 20 || (n <= kPageOff && n == shown)) return 0;
  if (n > 10) n = static_cast<uint8_t>(n - 10);
  // The door's window keeps clear of the status rows; the cursor follows.
  int x = WindowLeft() + WhereX() - 1;
  int y = WindowTop() + WhereY() - 1;
  if (n == kPageOff) {
    SetWindow(1, 1, 80, 25);
  } else {
    if (y > kStatusRow1) y = kStatusRow1;
    SetWindow(1, 1, 80, kStatusRow1);
  }
  GotoXY(x, y);
  TheSession.StatusPage = n;
  return n;
}

void DrawStatusRows(uint8_t page, uint8_t before) {
  std::string l1, l2;
  BuildStatusPage(page, l1, l2);
  uint8_t savedAttr = TextAttr;
  TextAttr = page == kPageOff ? kPageOffAttr : StatusColour();
  if (!(page == kPageOff && before == kPageOff)) {
    PadTo(l1, kWidth);
    PadTo(l2, kWidth);
    WriteAt(0, kStatusRow1, l1);
    WriteAt(0, kStatusRow2, l2);
  }
  if (page == 1 && TheSession.WantsChat) {
    TextAttr = WantsChatColour();
    WriteAt(56, kStatusRow2, "[WANTS CHAT]");
  }
  TextAttr = savedAttr;
  shown = Current();
  drawnPage = page;
  // Direct cell writes: let the sysop's monitor catch up.
  CurrentHost().Present(false);
}

void RefreshStatusPage() {
  const uint8_t page = TheSession.StatusPage;
  if (page != drawnPage || page >= kPageOff || Current() == shown) return;
  DrawStatusRows(page, page);
}

void ShowStatusPage(uint8_t n) {
  const uint8_t before = TheSession.StatusPage;
  const uint8_t page = PlaceStatusWindow(n);
  if (page != 0) DrawStatusRows(page, before);
}


uint8_t CallerAge() {
  std::string birth = TheSession.BirthDate;
  int32_t bm = StrToInt(Part(birth, 0, 2));
  int32_t bd = StrToInt(Part(birth, 3, 2));
  int32_t by = StrToInt(Part(birth, 6, 2));
  if (by < 0 || by > 99 || bm < 1 || bm > 12 || bd < 1 || bd > 31) return 0;
  DateTime now = CurrentHost().Now();
  // The two-digit year is the latest year since 1900 that ends in it and is
  // not in the future, so that dates keep working past 1999.
  int32_t year = now.year - now.year % 100 + by;
  if (year > now.year) year -= 100;
  if (year < 1900 || year >= now.year) return 0;
  int32_t age = now.year - year - 1;
  if (now.month > bm || (now.month == bm && now.day >= bd)) ++age;
  return static_cast<uint8_t>(age > 255 ? 255 : age);
}

}  // namespace moxi
