// Built for size: a door runs this once a call, never on its output path.
#include "door/dialog.h"

#include <string>
#include <utility>

#include "common/boxes.h"
#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/services/status.h"
#include "moxi/util/multitask.h"
#include "moxi/text/control.h"
#include "moxi/util/strings.h"

namespace moxi {
namespace {

// Differences of two 32-bit values can leave the 32-bit range.
std::string Num(int64_t n) { return std::to_string(n); }

// Where the dialog's texts go. A caller's terminal with ANSI or AVATAR takes
// them at their screen positions inside the boxes; a plain one cannot move
// its cursor up, so there each text row becomes a line of its own, one after
// another, and the boxes are left out.
class Layout {
 public:
  Layout() : lines_(!TheSession.AnsiMode && !TheSession.AvatarMode) {}

  void At(uint8_t x, uint8_t y, const std::string& text) {
    To(x, y);
    DoorWrite(text);
  }
  // The caller's name is shown, never carried out, whatever codes it holds.
  void NameAt(uint8_t x, uint8_t y, const std::string& name) {
    To(x, y);
    WriteCallerText(name);
  }
  void Box(uint8_t x, uint8_t y, uint8_t w, uint8_t h) {
    if (!lines_) DrawBox(x, y, w, h);
  }

 private:
  // The next row is the next line; any other row follows an empty line
  // (a row above starts the next screen). A row's first text starts the
  // line, the next ones keep their distance to it in blanks.
  void To(uint8_t x, uint8_t y) {
    if (!lines_) {
      DoorGotoXY(x, y);
      return;
    }
    if (y != row_) {
      const int ends = y == row_ + 1 ? 1 : 2;
      for (int k = 0; k < ends; ++k) DoorWrite(std::string("\r\n"));
      row_ = y;
      left_ = x;
    }
    const int blanks = x - left_ + 1 - WhereX();
    if (blanks > 0) DoorWrite(std::string(static_cast<size_t>(blanks), ' '));
  }

  bool lines_;
  int row_ = 1, left_ = 1;
};

// The table can be opened by the door even while the setup tool holds it
// and when the sysop made it read-only: the door only reads.
int OpenForReading(LevelTable& t) {
  return OpenLevelTable(t, LevelTablePath(), OpenMode::Read, Share::DenyNone);
}

// Whether this upgrade could reach the BBS: where it cannot, the caller
// hears why (rather than a level promised and lost), the log says it to the
// sysop, and the door ends.
void CheckLevelGoesBack(const LevelRule& rule, Layout& l) {
  std::string why, bbs, text;
  const uint16_t highest = CurrentDropFile().HighestLevel(bbs);
  if (CurrentDropFile().CanWriteBack(why) == WriteBackWay::None) {
    text = "Sorry, maar op dit BBS kan de Ascendo geen levels verhogen.";
  } else if (rule.NewLevel > highest) {
    why = bbs + " takes no level above " + IntToStr(highest) + ", and the level table gives " + IntToStr(rule.NewLevel);
    text = "Sorry, maar dit BBS neemt level " + Num(rule.NewLevel) + " niet aan.";
  } else if (!TheSession.UploadKbKnown) {
    why = "no drop file gives the upload total (a 52-line DOOR.SYS or WWIV's CHAIN.TXT does)";
    text = "Sorry, maar dit BBS geeft niet door hoeveel u geupload heeft.";
  } else {
    return;
  }
  WriteLog("Level not raised: " + why + ".");
  l.At(12, 10, text);
  WaitMs(3000);
  DoorExit(4);
}

// The table as the door found it at its start: the first pass reads it
// there, every later one opens it afresh for the sysop's changes.
LevelTable startTable;

}  // namespace

bool RuleApplicable(const LevelRule& r) { return r.NewLevel >= 0 && r.NewLevel <= 65535; }

bool LookupRule(uint16_t level, LevelRule& r) {
  LevelTable t = std::move(startTable);
  startTable.open = false;
  if (!t.open && OpenForReading(t) != 0) DoorExit(0);
  // One look at the size serves the count, the check and the search.
  const int32_t records = RecordCount(t);
  const int32_t n = RulesIn(records);
  if (n < 0) {
    CloseLevelTable(t);
    DoorExit(0);
  }
  static bool toldTooMany = false;
  if (!toldTooMany && records > kMaxLevelRules + 1) {
    toldTooMany = true;
    WriteLog("Level table holds more than " + IntToStr(kMaxLevelRules) + " rules: the rest are ignored.");
  }
  bool found = false;
  for (int32_t k = 1; k <= n && !found; ++k) {
    int32_t rec = FindRuleIn(t, n, level, r, k);
    if (rec < 0) {
      CloseLevelTable(t);
      DoorExit(0);
    }
    if (rec == 0) break;
    if (RuleApplicable(r)) {
      found = true;
    } else {
      WriteLog("Level rule " + IntToStr(rec) + " ignored: new level " + IntToStr(r.NewLevel) +
               " is outside 0-65535.");
      k = rec;
    }
  }
  CloseLevelTable(t);
  return found;
}

void UpgradePass() {
  const std::string name = TheSession.UserName;
  Layout l;

  SetForeground(3);
  l.Box(8, 2, 64, 2);
  SetForeground(15);
  l.At(10, 3, "Ascendo 2000  V1.00");
  SetForeground(9);
  l.Box(10, 6, 60, 12);
  SetForeground(11);
  l.At(12, 8, "Hallo ");
  SetForeground(12);
  l.NameAt(18, 8, name);
  DoorWrite(" ...");
  SetForeground(11);

  LevelRule rule;
  if (!LookupRule(TheSession.SecurityLevel, rule)) {
    l.At(12, 10, "Sorry, maar u heeft al het hoogste level op dit BBS.");
    WaitMs(3000);
    DoorExit(4);
  }
  CheckLevelGoesBack(rule, l);

  l.At(12, 10, "Als u meer dan ");
  SetForeground(12);
  l.At(27, 10, Num(rule.RequiredKb) + " Kb ");
  SetForeground(11);
  l.At(36, 10, "geupload heeft, kan u doorgaan");
  l.At(12, 12, "met de Ascendo...");
  l.At(12, 14, "Zo niet, dan heeft het weinig zin om nu nog door te gaan.");
  l.At(20, 16, "Wilt u doorgaan ?   [J]a   [N]ee");

  uint8_t key = static_cast<uint8_t>(UpCaseChar(static_cast<char>(GetKeyFrom("JjnN"))));
  if (key == 'N') DoorExit(4);

  l.Box(10, 6, 60, 12);
  const int32_t upload = TheSession.UploadKb;
  if (upload < rule.RequiredKb) {
    SetForeground(11);
    l.At(12, 8, "Sorry ");
    SetForeground(12);
    l.NameAt(18, 8, name);
    DoorWrite(" ...");
    SetForeground(11);
    l.At(12, 10, "Maar u heeft nog maar pas");
    SetForeground(12);
    l.At(38, 10, Num(upload) + " Kb ");
    SetForeground(11);
    DoorWrite("geupload..");
    l.At(12, 12, "U moet nog ");
    SetForeground(12);
    l.At(23, 12, Num(int64_t{rule.RequiredKb} - upload) + " Kb ");
    SetForeground(11);
    DoorWrite("uploaden voordat ik pas uw level");
    l.At(12, 14, "aanpas...");
    WaitMs(4000);
    return;
  }

  TheSession.SecurityLevel = static_cast<uint16_t>(rule.NewLevel);
  // The caller hears of the new level only once the BBS would find it, should
  // the door be killed during the pause that follows.
  CurrentDropFile().WriteBack(true);
  SetForeground(11);
  l.At(12, 8, "Okee ");
  SetForeground(12);
  l.NameAt(17, 8, name);
  DoorWrite(" ...");
  SetForeground(11);
  l.At(12, 10, "Uw level is van ");
  SetForeground(12);
  DoorWrite(Num(rule.OldLevel));
  SetForeground(11);
  DoorWrite(" naar ");
  SetForeground(12);
  DoorWrite(Num(rule.NewLevel));
  SetForeground(11);
  DoorWrite(" gegaan.");

  LevelRule next;
  if (!LookupRule(TheSession.SecurityLevel, next)) next.OldLevel = 0;
  if (next.OldLevel > 0) {
    SetForeground(11);
    l.At(12, 12, "Als u minimaal ");
    SetForeground(12);
    DoorWrite(Num(int64_t{next.RequiredKb} - upload));
    SetForeground(11);
    DoorWrite(" Kb Upload, zal uw level weer");
    l.At(12, 14, "verhoogd worden..");
  } else {
    SetForeground(11);
    l.At(12, 12, "U heeft nu het hoogste level bereikt.");
    l.At(12, 14, "Bedankt voor alle Uploads's en...");
    l.At(12, 16, "Je mag altijd gewoon blijven uploaden.");
  }
  WaitMs(4000);
}

void RunAscendo() {
  StartDoor();
  ShowStatusPage(1);
  StatusLocked = true;
  SetBackground(0);
  DoorClrScr();
  if (OpenForReading(startTable) != 0) DoorExit(0);
  for (;;) UpgradePass();
}

}  // namespace moxi
