#include "setup/screens.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "common/boxes.h"
#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/state.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/lineinput.h"
#include "moxi/util/strings.h"

namespace moxi {

int32_t SetupRuleCount = 0;
LevelRule SetupRule;

namespace {

constexpr char kFill = '\xB0';
const char* const kTotalText = "Totaal aantal ingevoerde levels : ";
const char* const kHeader = "Oude Level     Nieuwe Level      Aantal Kb Upload";
const char* const kLabels[3] = {"Wat is het oude level            :",
                                "Wat is het nieuwe level          :",
                                "Hoeveel Kb moet er geupload zijn : "};
const uint8_t kLabelErase[3] = {41, 41, 42};
const char* const kNumberPrompt = "   Welk nummer ??   : ";
const char* const kChangePrompt = "Druk op een Toets .. of [W] voor Wijzigen";
const char* const kDeletePrompt = "Druk op een Toets .. of [W] voor Wissen";
const char* const kOverviewPrompt = "      Druk op een Toets                     ";

void At(uint8_t x, uint8_t y, const std::string& text) {
  DoorGotoXY(x, y);
  DoorWrite(text);
}

std::string Blanks(uint8_t n) { return std::string(n, ' '); }

void HideCursor() { CurrentHost().SetCursorVisible(false); }
void ShowCursor() { CurrentHost().SetCursorVisible(true); }

// Trailing blanks wipe the digits of a longer total shown before (another
// program may have shrunk the table); the cursor ends after the number.
void TotalLine() {
  SetForeground(14);
  const std::string count = IntToStr(SetupRuleCount);
  At(23, 15, kTotalText + PadRightBlank(count, 11));
  DoorGotoXY(static_cast<uint8_t>(23 + 34 + count.size()), 15);
}

void WorkPanel() {
  SetForeground(12);
  DrawBox(10, 6, 60, 7);
}

void ListHeader() {
  At(16, 7, kHeader);
  At(16, 8, std::string(10, '\xC4') + Blanks(5) + std::string(12, '\xC4') + Blanks(6) +
                std::string(16, '\xC4'));
}

void EraseListHeader() {
  At(16, 7, Blanks(49));
  At(16, 8, Blanks(49));
}

// Values up to 99999 need 6 columns; the erase reaches to the next column
// so longer values written by another tool leave nothing behind either.
void EraseValues(uint8_t row) {
  At(18, row, Blanks(16));
  At(34, row, Blanks(20));
  At(54, row, Blanks(16));
}

void EraseListRow(uint8_t row) {
  At(12, row, Blanks(6));
  EraseValues(row);
}

void EraseListRows() {
  for (uint8_t row = 9; row <= 12; ++row) EraseListRow(row);
}

// Signed: a negative value another tool wrote is shown as it is, not as 0.
std::string Value(int32_t v) { return std::to_string(v); }

void ShowValues(uint8_t row, const LevelRule& r) {
  // The row is cleared first so a shorter value never leaves digits behind.
  EraseValues(row);
  At(18, row, Value(r.OldLevel));
  At(34, row, Value(r.NewLevel));
  At(54, row, Value(r.RequiredKb));
}

void ShowNumberedRule(uint8_t row, int32_t i, const LevelRule& r) {
  At(12, row, Blanks(6));
  At(12, row, IntToStr(i));
  ShowValues(row, r);
}

const std::bitset<256>& Digits() {
  static const std::bitset<256> set = [] {
    std::bitset<256> s;
    for (char c = '0'; c <= '9'; ++c) s.set(static_cast<uint8_t>(c));
    return s;
  }();
  return set;
}

const std::bitset<256>& EnterOrEsc() {
  static const std::bitset<256> set = [] {
    std::bitset<256> s;
    s.set(13);
    s.set(27);
    return s;
  }();
  return set;
}

constexpr uint8_t kEsc = 27;

// Edits a number field at (x, y) until it ends with Enter; false when Esc ends it.
bool EditNumber(uint8_t x, uint8_t y, std::string& field, uint8_t width) {
  for (;;) {
    DoorGotoXY(x, y);
    const uint8_t key = EditLine(field, width, Digits(), EnterOrEsc(), kFill);
    if (key == 13) return true;
    if (key == kEsc) return false;
  }
}

// A value longer than the field keeps its first characters.
std::string FieldText(int32_t v) { return Value(v).substr(0, 5); }

// A caller's security level has 16 bits: the door could never use a higher one.
constexpr int32_t kMaxLevel = 65535;
const char* const kLevelTooHigh = "Een level kan niet hoger dan 65535 zijn";
const char* const kFieldEmpty = "Vul een getal in, of Esc voor terug";

// A refusal on the message row, in red; the colour of the screen stays.
void Refuse(const char* text) {
  const uint8_t colour = TextAttr & 0x0F;
  SetForeground(12);
  At(20, 15, Blanks(41));
  At(20, 15, text);
  SetForeground(colour);
}

// Asks for the three values of SetupRule on rows 8-10, starting from the texts given.
// An empty field, or a level above 65535, is refused on the message row and
// asked for again: an empty field would store 0, a level that locks a caller
// out. Esc in any field gives up the rule; the result says whether it was given.
bool EditRuleFields(std::string fields[3]) {
  for (int i = 0; i < 3; ++i) At(14, static_cast<uint8_t>(8 + i), kLabels[i]);
  bool told = false, given = true;
  for (int i = 0; i < 3 && given; ++i) {
    for (;;) {
      if (!EditNumber(49, static_cast<uint8_t>(8 + i), fields[i], 5)) {
        given = false;
        break;
      }
      const char* refusal = fields[i].empty() ? kFieldEmpty
                            : i < 2 && StrToInt(fields[i]) > kMaxLevel ? kLevelTooHigh
                                                                       : nullptr;
      if (refusal == nullptr) break;
      Refuse(refusal);
      told = true;
    }
  }
  if (told) At(20, 15, Blanks(41));
  for (int i = 0; i < 3; ++i) At(14, static_cast<uint8_t>(8 + i), Blanks(kLabelErase[i]));
  if (!given) return false;
  SetupRule.OldLevel = StrToInt(fields[0]);
  SetupRule.NewLevel = StrToInt(fields[1]);
  SetupRule.RequiredKb = StrToInt(fields[2]);
  return true;
}

// The rule number asked for; 0 (or an empty field, or Esc) is no choice.
int32_t AskRuleNumber() {
  std::string field;
  At(20, 15, Blanks(41));
  At(20, 15, kNumberPrompt);
  if (!EditNumber(42, 15, field, 3)) return 0;
  return StrToInt(field);
}

// A table that cannot be opened, read or written: the sysop is told and the
// screen goes back to the menu; the file is left as it was.
void TableError(const std::string& what, int dosError) {
  // A list screen that stops here leaves no header or rows on the panel.
  EraseListHeader();
  EraseListRows();
  SetForeground(12);
  At(20, 15, Blanks(41));
  std::string text = "Fout: ascendo.cfg " + what;
  if (dosError != 0) text += " (" + IntToStr(dosError) + ")";
  At(20, 15, text);
  GetKey();
  At(20, 15, Blanks(41));
  TotalLine();
}

bool OpenTable(LevelTable& t, OpenMode mode, Share share) {
  int rc = OpenLevelTable(t, LevelTablePath(), mode, share);
  if (rc == 0) return true;
  TableError(rc == 32 ? "is in gebruik" : "niet te openen", rc);
  return false;
}

bool OpenForWriting(LevelTable& t) { return OpenTable(t, OpenMode::ReadWrite, Share::DenyAll); }

bool CountRules(LevelTable& t) {
  int32_t n = RuleCount(t);
  if (n < 0) {
    CloseLevelTable(t);
    TableError("niet te lezen", 0);
    return false;
  }
  SetupRuleCount = n;
  return true;
}

bool ReadOrFail(LevelTable& t, int32_t k, LevelRule& r) {
  if (ReadRule(t, k, r)) return true;
  CloseLevelTable(t);
  TableError("niet te lezen", 0);
  return false;
}

bool IsW(uint8_t key) { return key == 'W' || key == 'w'; }

// Returns false after a file error (the table is closed and reported).
bool ChangeOneRule(LevelTable& t) {
  for (;;) {
    int32_t n = AskRuleNumber();
    if (n == 0) break;
    if (n < 1 || n > SetupRuleCount) continue;
    WorkPanel();
    LevelRule old;
    if (!ReadOrFail(t, n, old)) return false;
    std::string fields[3] = {FieldText(old.OldLevel), FieldText(old.NewLevel),
                             FieldText(old.RequiredKb)};
    // Esc leaves the rule as it was.
    if (EditRuleFields(fields) && !WriteRule(t, n, SetupRule)) {
      CloseLevelTable(t);
      TableError("niet te schrijven", 0);
      return false;
    }
    WorkPanel();
    ListHeader();
    break;
  }
  At(20, 15, kChangePrompt);
  return true;
}

}  // namespace

void AddRuleScreen() {
  std::string fields[3];
  if (!EditRuleFields(fields)) {  // Esc: nothing is stored
    TotalLine();
    return;
  }
  LevelTable t;
  if (!OpenForWriting(t)) return;
  int32_t count = AppendRule(t, SetupRule);
  CloseLevelTable(t);
  if (count < 0) {
    TableError("niet te schrijven", 0);
    return;
  }
  SetupRuleCount = count;
  TotalLine();
}

void ChangeRulesScreen() {
  ListHeader();
  LevelTable t;
  if (!OpenForWriting(t)) return;
  if (!CountRules(t)) return;
  uint8_t row = 9;
  int32_t i = 1;
  for (;;) {
    for (; i <= SetupRuleCount; ++i) {
      LevelRule r;
      if (!ReadOrFail(t, i, r)) return;
      ShowNumberedRule(row, i, r);
      // A full page waits for a key only when more rules follow: the last
      // page is the final prompt's.
      if (++row < 13 || i == SetupRuleCount) continue;
      At(20, 15, kChangePrompt);
      if (IsW(GetKey())) {
        if (!ChangeOneRule(t)) return;
        i = std::max<int32_t>(i - 4, 1);
        row = 9;
        --i;  // the loop's step brings it back to rule i
      } else {
        EraseListRows();
        row = 9;
      }
    }
    At(20, 15, kChangePrompt);
    if (!IsW(GetKey())) break;
    if (!ChangeOneRule(t)) return;
    // With fewer than five rules the listing restarts at rule 1; on an
    // empty table there is nothing to read and the final prompt follows.
    i = std::max<int32_t>(SetupRuleCount - 4, 1);
    row = 9;
  }
  EraseListHeader();
  EraseListRows();
  At(20, 15, Blanks(41));
  CloseLevelTable(t);
  TotalLine();
}

void DeleteRulesScreen() {
  for (;;) {  // each pass is one run of the screen; a deletion starts a new one
    ListHeader();
    LevelTable t;
    if (!OpenForWriting(t)) return;
    if (!CountRules(t)) return;
    uint8_t row = 9;
    bool chose = false;
    for (int32_t i = 1; i <= SetupRuleCount && !chose; ++i) {
      LevelRule r;
      if (!ReadOrFail(t, i, r)) return;
      ShowNumberedRule(row, i, r);
      if (++row < 13 || i == SetupRuleCount) continue;
      At(20, 15, kDeletePrompt);
      if (IsW(GetKey())) {
        chose = true;
      } else {
        EraseListRows();
        row = 9;
      }
    }
    if (!chose) {
      At(20, 15, kDeletePrompt);
      if (!IsW(GetKey())) {
        EraseListHeader();
        EraseListRows();
        At(20, 15, Blanks(41));
        CloseLevelTable(t);
        TotalLine();
        return;
      }
    }
    int32_t n = AskRuleNumber();
    if (n == 0) {
      CloseLevelTable(t);
      TotalLine();
      return;
    }
    if (n < 1 || n > SetupRuleCount) {
      CloseLevelTable(t);
      continue;
    }
    WorkPanel();
    if (!CountRules(t)) return;
    if (SetupRuleCount == 0) {
      CloseLevelTable(t);
      TotalLine();
      return;
    }
    bool ok = DeleteRule(t, n);
    CloseLevelTable(t);
    if (!ok) {
      TableError("niet te schrijven", 0);
      return;
    }
    WorkPanel();
  }
}

void OverviewScreen() {
  ListHeader();
  LevelTable t;
  // Listing only reads, so a read-only table can still be looked at.
  if (!OpenTable(t, OpenMode::Read, Share::DenyWrite)) return;
  if (!CountRules(t)) return;
  uint8_t row = 9;
  for (int32_t i = 1; i <= SetupRuleCount; ++i) {
    LevelRule r;
    if (!ReadOrFail(t, i, r)) return;
    ShowValues(row, r);
    if (++row < 13 || i == SetupRuleCount) continue;
    At(23, 15, kOverviewPrompt);
    GetKey();
    for (uint8_t k = 9; k <= 12; ++k) EraseValues(k);
    row = 9;
  }
  CloseLevelTable(t);
  At(23, 15, kOverviewPrompt);
  GetKey();
  TotalLine();
  EraseListHeader();
  for (uint8_t k = 9; k <= 12; ++k) EraseValues(k);
}

namespace {
// What the table allows, found at start: the menu offers only what can work.
enum class Access { kFull, kReadOnly, kNone };
Access TableAccess = Access::kFull;
// A problem found at start, shown once the menu is on screen.
std::string StartProblem;
int StartError = 0;
}  // namespace

void SetupMenu() {
  SetForeground(3);
  DrawBox(8, 2, 64, 2);
  SetForeground(15);
  At(10, 3, "Ascendo 2000 Setup V1.00");
  WorkPanel();
  SetForeground(13);
  DrawDoubleBox(24, 17, 30, 6);
  TotalLine();
  static const char* const kItems[5] = {"1. Invoeren van Levels", "2. Wijzigen van Levels",
                                        "3. Wissen van Levels", "4. Overzicht van de Levels", "5. Stoppen"};
  // Items the table cannot serve are shown dimmed and take no key.
  std::string keys = "5\x1B";
  for (int i = 0; i < 5; ++i) {
    const bool usable = i == 4 || TableAccess == Access::kFull || (i == 3 && TableAccess == Access::kReadOnly);
    if (usable && i < 4) keys += static_cast<char>('1' + i);
    SetForeground(usable ? 10 : 8);
    At(26, static_cast<uint8_t>(18 + i), kItems[i]);
  }
  if (!StartProblem.empty()) TableError(StartProblem, StartError);
  StartProblem.clear();
  for (;;) {
    switch (GetKeyFrom(keys)) {
      case '1': ShowCursor(); AddRuleScreen(); HideCursor(); break;
      case '2': ShowCursor(); ChangeRulesScreen(); HideCursor(); break;
      case '3': ShowCursor(); DeleteRulesScreen(); HideCursor(); break;
      case '4': OverviewScreen(); break;
      case '5':
      case kEsc: ShowCursor(); DoorExit(0);
    }
  }
}

void RunSetup() {
  std::string term;
  if (CurrentHost().HeadlessQuietly(&term)) {
    // Without a console no key can ever arrive: say so instead of hanging.
    std::string why = term.empty() ? "" : " (" + term + " is hier onbekend)";
    CurrentHost().ConsoleEcho("ascsetup: geen console gevonden" + why + "; start ascsetup op een terminal.\r\n");
    DoorExit(1);
  }
  SetBackground(0);
  DoorClrScr();
  const std::string path = LevelTablePath();
  if (EnsureLevelTable(path) == EnsureResult::Failed) {
    TableAccess = Access::kNone;
    StartProblem = "niet aan te maken";
    StartError = 5;
  } else {
    LevelTable t;
    int rc = OpenLevelTable(t, path, OpenMode::Read, Share::DenyNone);
    int32_t n = rc == 0 ? RuleCount(t) : -1;
    const bool tooMany = rc == 0 && TooManyRules(t);
    CloseLevelTable(t);
    if (n >= 0) {
      SetupRuleCount = n;
      // Every change is a new file renamed over the table: both the file and
      // its directory must take writes. A table another program holds (32)
      // is told when a screen meets it; it may be free by then.
      rc = OpenLevelTable(t, path, OpenMode::ReadWrite, Share::DenyNone);
      CloseLevelTable(t);
      const std::string dir = path.substr(0, path.find_last_of("/\\") + 1);
      if ((rc != 0 && rc != 32) || !DirWritable(dir.empty() ? "." : dir)) {
        TableAccess = Access::kReadOnly;
        StartProblem = "alleen te lezen";
      }
      // Another tool's table, or a damaged one: listed as far as it is read.
      if (tooMany) {
        TableAccess = Access::kReadOnly;
        StartProblem = "heeft te veel levels";
      }
    } else {
      TableAccess = rc == 32 ? Access::kFull : Access::kNone;
      StartProblem = rc == 32 ? "is in gebruik" : rc == 0 ? "niet te lezen" : "niet te openen";
      StartError = rc;
    }
  }
  HideCursor();
  SetupMenu();
}

}  // namespace moxi
