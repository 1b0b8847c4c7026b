// ascsetup on a pty: the menu, the four screens and the level table they
// leave behind, read back through a terminal emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/ascendo_call.h"
#include "support/ofdlock.h"

namespace moxi::test {
namespace {

// Removing the table first gives the last check its meaning: a normal start creates a missing
// ascendo.cfg, so finding none afterwards shows that the program gave up before it reached the
// table.
TEST(SetupWithoutConsole, SaysSoAndStopsWithoutTouchingTheTable) {
  DoorCall call(false);
  call.RemoveTable();
  ProcOptions o = call.SetupOptions();
  o.ptyConsole = false;  // standard input and output are pipes
  o.timeoutSec = 30;
  ProcResult r = RunProgram(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("geen console"), std::string::npos) << r.err;
  EXPECT_FALSE(call.bbs().Exists("ascendo.cfg"));
}

TEST(SetupWithoutConsole, UnknownTerminalTypeIsNoConsole) {
  DoorCall call(false);
  call.RemoveTable();
  ProcOptions o = call.SetupOptions();
  o.env["TERM"] = "bogus-term";  // a terminal, but none curses can drive
  o.timeoutSec = 30;             // the program itself must not wait at all
  ProcResult r = RunProgram(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  // One message, in the program's language, that names the terminal type.
  EXPECT_EQ(r.err, "ascsetup: geen console gevonden (TERM=bogus-term is hier onbekend); start ascsetup op een "
                   "terminal.\n");
  EXPECT_FALSE(call.bbs().Exists("ascendo.cfg"));
}

#ifdef MOXI_HAVE_VTERM

// What the terminal showed before is gone from every row, whichever way the
// terminal type clears; at the end the prompt goes on the line under the menu.
TEST(SetupOnTerminals, ClearsEveryRowAndEndsBelowTheMenu) {
  // The program runs to its end first and its recorded pty output is replayed afterwards into a
  // fresh emulator. That way the leftovers of a shell can be put on the screen before the first
  // byte of the program arrives.
  for (const char* type : {"xterm", "screen", "tmux-256color"}) {
    DoorCall call(false);
    ProcOptions o = call.SetupOptions();
    o.env["TERM"] = type;
    Proc p(o);
    ASSERT_TRUE(p.WaitPty("5. Stoppen")) << type;
    p.Pump(0.3);
    p.SendPty("5");
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 0) << type;
    VTerminal vt(25, 80);
    // A shell's leftovers, the cursor left on row 5.
    vt.FeedUtf8("hello\r\n\x1b[25;70Hdirt\x1b[5;1H$ ascsetup\r\n");
    vt.FeedUtf8(r.pty);
    // TextAt takes column, row and length, counted from 0. Row 0 held "hello", and row 24 held
    // "dirt", since the escape sequence's 25;70 counts from 1. Both must come back as 80 blanks.
    EXPECT_EQ(vt.TextAt(0, 0, 80), std::string(80, ' ')) << type << "\n" << vt.DumpCp437();
    EXPECT_EQ(vt.TextAt(9, 2, 24), "Ascendo 2000 Setup V1.00") << type;
    EXPECT_EQ(vt.TextAt(0, 24, 80), std::string(80, ' ')) << type;
    EXPECT_EQ(vt.CursorRow(), 23) << type << ": the menu frame ends on row 23";
    EXPECT_EQ(vt.CursorCol(), 0) << type;
    EXPECT_EQ(vt.TextAt(0, 23, 80), std::string(80, ' ')) << type;
  }
}

// These texts are compared with the screen byte for byte, spacing included. The change and delete
// prompts differ in their last word, and that is how a wait tells the two screens apart.
const char* const kTotal = "Totaal aantal ingevoerde levels : ";
const char* const kChangePrompt = "Druk op een Toets .. of [W] voor Wijzigen";
const char* const kDeletePrompt = "Druk op een Toets .. of [W] voor Wissen";
const char* const kNumber = "   Welk nummer ??   : ";

// Drives ascsetup by keys and reads the result from the emulated screen and from the table file.
// Start is a separate call instead of part of SetUp, because a test must first put the table in
// the state the program is to find. Output arrives asynchronously, so wait for a text that the
// expected step draws last before comparing anything with At or ListRow.
class SetupScreens : public ::testing::Test {
 protected:
  void Start() {
    proc_ = std::make_unique<Proc>(call.SetupOptions());
    screen_ = std::make_unique<ScreenWatch>(*proc_, false);
    WaitFor("5. Stoppen", 22);  // the menu is drawn last
  }
  Proc& p() { return *proc_; }
  const VTerminal& term() { return screen_->term(); }
  // Row and column 1-based, as the screens are laid out.
  std::string At(int col, int row, int len) { return screen_->term().TextAt(col - 1, row - 1, len); }
  // Takes a 1-based row and passes a 0-based one on. A fatal assertion in a helper returns from
  // the helper alone: after a timeout the test is marked failed, yet its next statements still
  // run.
  void WaitFor(const std::string& text, int row) {
    ASSERT_TRUE(screen_->Wait(text, row - 1, 30)) << "waiting for \"" << text << "\" on row " << row
                                                  << "\n" << term().DumpCp437();
  }
  // The blank after the number keeps a longer number from matching: waiting for 1 must not be
  // satisfied by "12".
  void WaitTotal(int n) { WaitFor(kTotal + std::to_string(n) + " ", 15); }
  void Keys(const std::string& k) { proc_->SendPty(k); }
  // Types a number into the field that is being edited and confirms it.
  void Field(const std::string& digits) { Keys(digits + "\r"); }
  // Expects the menu to be showing. The third value is sent without waiting for its label; the
  // wait for the new total then confirms that the whole rule was taken.
  void AddRule(const std::string& a, const std::string& b, const std::string& c, int totalAfter) {
    Keys("1");
    WaitFor("Wat is het oude level            :", 8);
    Field(a);
    WaitFor("Wat is het nieuwe level          :", 9);
    Field(b);
    Field(c);
    WaitTotal(totalAfter);
  }
  // Values of list row (9-12): number column, then the three values.
  std::string ListRow(int row) { return At(12, row, 48); }
  // Lets the presenter finish its refresh.
  void Settle() { screen_->Settle(0.3); }
  std::string Table() { return call.bbs().Read("ascendo.cfg"); }
  // Expects the menu, since on the list screens "5" would be just another key. The screen is
  // updated after the process has ended, so that its last output, such as turning the cursor back
  // on, is seen by later checks.
  int Finish() {
    Keys("5");
    ProcResult r = proc_->Wait();
    screen_->Update();
    return r.exitCode;
  }

  // The declaration order matters: members are destroyed in reverse, so the watcher goes before
  // the process it was given, and the process before the call whose directory it works in.
  DoorCall call{false};
  std::unique_ptr<Proc> proc_;
  std::unique_ptr<ScreenWatch> screen_;
};

// Builds the 48 characters ListRow returns for a rule, with screen column 12 at offset 0. Row(2,
// 20, 30, 500) puts "2" at 0, "20" at 6, "30" at 22 and "500" at 42. Number 0 leaves the number
// column blank, as the plain list does. A last value longer than six characters makes the string
// grow, hence the final cut to 48.
std::string Row(int number, int a, int b, int c) {
  std::string s(48, ' ');
  auto put = [&](int col, const std::string& v) { s.replace(static_cast<size_t>(col - 12), v.size(), v); };
  if (number > 0) put(12, std::to_string(number));
  put(18, std::to_string(a));
  put(34, std::to_string(b));
  put(54, std::to_string(c));
  return s.substr(0, 48);
}

TEST_F(SetupScreens, CreatesTheTableAndIgnoresOtherKeys) {
  call.RemoveTable();
  Start();
  WaitTotal(0);
  // A table without rules is one record of 12 zero bytes. It stays in front when rules are added,
  // so rule n starts at byte 12 * n.
  EXPECT_EQ(Table(), std::string(12, '\0'));
  EXPECT_EQ(At(10, 3, 24), "Ascendo 2000 Setup V1.00");
  EXPECT_EQ(At(26, 18, 22), "1. Invoeren van Levels");
  EXPECT_EQ(At(26, 22, 10), "5. Stoppen");
  EXPECT_EQ(At(24, 17, 1), "\xC9");   // the double menu frame
  EXPECT_EQ(At(10, 6, 1), "\xDA");    // the work panel
  EXPECT_EQ(At(71, 13, 1), "\xD9");
  EXPECT_EQ(At(8, 2, 66), "\xDA" + std::string(64, '\xC4') + "\xBF");
  // PcAttr counts from 0, so these are the title at column 10 of row 3, the first menu item at
  // 26,18 and the total at 23,15: bright white, light green and yellow on black.
  EXPECT_EQ(term().PcAttr(9, 2), 0x0F);
  EXPECT_EQ(term().PcAttr(25, 17), 0x0A);
  EXPECT_EQ(term().PcAttr(22, 14), 0x0E);
  EXPECT_FALSE(term().CursorVisible());

  // Ignored keys give no text to wait for. The screen is left to settle before both snapshots, so
  // that a half-drawn menu is not mistaken for a reaction to a key.
  Settle();
  std::string before = term().DumpCp437();
  Keys("x9a0 \r");
  Settle();
  EXPECT_EQ(term().DumpCp437(), before);
  EXPECT_TRUE(p().Running());

  EXPECT_EQ(Finish(), 0);
  EXPECT_TRUE(term().CursorVisible());
  EXPECT_EQ(Table(), std::string(12, '\0'));
}

TEST_F(SetupScreens, AddListChangeAndDelete) {
  call.RemoveTable();
  Start();
  WaitTotal(0);
  AddRule("10", "20", "100", 1);
  EXPECT_EQ(Table(), TableBytes({{10, 20, 100}}));
  EXPECT_EQ(At(14, 8, 42), std::string(42, ' '));  // labels erased
  AddRule("20", "30", "500", 2);
  AddRule("30", "40", "900", 3);
  EXPECT_EQ(Table(), TableBytes({{10, 20, 100}, {20, 30, 500}, {30, 40, 900}}));

  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(At(16, 7, 49), "Oude Level     Nieuwe Level      Aantal Kb Upload");
  EXPECT_EQ(At(16, 8, 49), std::string(10, '\xC4') + std::string(5, ' ') + std::string(12, '\xC4') +
                               std::string(6, ' ') + std::string(16, '\xC4'));
  // The plain list shows no rule numbers, hence Row with number 0; the change and delete screens
  // do number their rows.
  EXPECT_EQ(ListRow(9), Row(0, 10, 20, 100));
  EXPECT_EQ(ListRow(11), Row(0, 30, 40, 900));
  EXPECT_EQ(ListRow(12), std::string(48, ' '));
  Keys("x");
  WaitTotal(3);
  EXPECT_EQ(At(16, 7, 49), std::string(49, ' '));

  Keys("2");
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(ListRow(10), Row(2, 20, 30, 500));
  Keys("W");
  WaitFor(kNumber, 15);
  Field("2");
  WaitFor("Wat is het oude level            :", 8);
  // Each field shows the old value first, filled with 176.
  WaitFor("20\xB0\xB0\xB0", 8);
  // The typed digits replace the old value instead of being added to it: "25" over "20" stores 25.
  // The field is five wide, so "20" is followed by three fill characters and "500" by two.
  Field("25");
  WaitFor("30\xB0\xB0\xB0", 9);
  Field("35");
  WaitFor("500\xB0\xB0", 10);
  Field("550");
  WaitFor(Row(3, 30, 40, 900), 11);  // relisted from rule 1
  EXPECT_EQ(ListRow(10), Row(2, 25, 35, 550));
  EXPECT_EQ(ListRow(9), Row(1, 10, 20, 100));
  Keys("x");
  WaitTotal(3);
  EXPECT_EQ(Table(), TableBytes({{10, 20, 100}, {25, 35, 550}, {30, 40, 900}}));

  Keys("3");
  WaitFor(kDeletePrompt, 15);
  // Lower case here and upper case in the change screen above, so both forms of the key are
  // covered.
  Keys("w");
  WaitFor(kNumber, 15);
  Field("1");
  // Deleting rule 1 moves the others up: what was rule 3 is now number 2 and stands on row 10.
  WaitFor(Row(2, 30, 40, 900), 10);
  WaitFor(kDeletePrompt, 15);
  EXPECT_EQ(ListRow(9), Row(1, 25, 35, 550));
  EXPECT_EQ(ListRow(10), Row(2, 30, 40, 900));
  EXPECT_EQ(Table(), TableBytes({{25, 35, 550}, {30, 40, 900}}));
  Keys("x");
  WaitTotal(2);
  EXPECT_EQ(Finish(), 0);
}

// Starts with six rules, {10, 20, 100} up to {60, 70, 600}: one full page of four and a second
// page of two. The vector stays available as the expected content of the file.
class SetupSixRules : public SetupScreens {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 6; ++i) rules.push_back({i * 10, i * 10 + 10, i * 100});
    call.SetTable(rules);
    Start();
    WaitTotal(6);
  }
  std::vector<LevelRule> rules;
};

TEST_F(SetupSixRules, ChangeScreenPagesAndRelistsAfterAChange) {
  Keys("2");
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(ListRow(9), Row(1, 10, 20, 100));
  EXPECT_EQ(ListRow(12), Row(4, 40, 50, 400));
  Keys("x");
  // Row 10 holds the last rule of the second page, so once it shows, row 9 is drawn too. The blank
  // row 11 checked below proves that the first page was cleared.
  WaitFor(Row(6, 60, 70, 600), 10);
  EXPECT_EQ(ListRow(9), Row(5, 50, 60, 500));
  EXPECT_EQ(ListRow(10), Row(6, 60, 70, 600));
  EXPECT_EQ(ListRow(11), std::string(48, ' '));
  Keys("W");
  WaitFor(kNumber, 15);
  Field("5");
  WaitFor("Wat is het oude level", 8);
  Field("55");
  Field("66");
  Field("77");
  // Rules 2-5 follow a change at the final prompt.
  WaitFor(Row(5, 55, 66, 77), 12);
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(ListRow(9), Row(2, 20, 30, 200));
  EXPECT_EQ(ListRow(12), Row(5, 55, 66, 77));
  // The vector counts from 0, so rule 5 is element 4.
  rules[4] = {55, 66, 77};
  EXPECT_EQ(Table(), TableBytes(rules));
  Keys("x");
  WaitFor(Row(6, 60, 70, 600), 9);
  Keys("x");
  WaitTotal(6);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupSixRules, ZeroAndOutOfRangeNumbersChangeNothing) {
  const std::string before = Table();
  Keys("2");
  WaitFor(kChangePrompt, 15);
  Keys("W");
  WaitFor(kNumber, 15);
  Field("0");
  WaitFor(kChangePrompt, 15);
  WaitFor(Row(4, 40, 50, 400), 12);  // rules 1-4 again
  EXPECT_EQ(ListRow(9), Row(1, 10, 20, 100));
  Keys("W");
  WaitFor(kNumber, 15);
  Keys("1234");  // the field takes three digits
  ASSERT_TRUE(screen_->Wait("123", 14));
  // "123" is on the screen before a fourth digit could appear, so matching it proves little. The
  // extra time lets a wrongly accepted "4" show up before the field is read.
  p().Pump(0.5);
  screen_->Update();
  EXPECT_EQ(At(42, 15, 4), "123 ");
  Keys("\r");  // 123 of 6: asked again
  // The field filled with three shade characters again is the sign that the number was refused and
  // is being asked for once more.
  WaitFor(std::string(kNumber) + "\xB0\xB0\xB0", 15);
  Keys("7\r");  // 7 of 6: asked again
  WaitFor(std::string(kNumber) + "\xB0\xB0\xB0", 15);
  Field("0");
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(term().DumpCp437().find("Wat is het"), std::string::npos);  // no rule opened for editing
  Keys("x");
  WaitFor(Row(6, 60, 70, 600), 10);
  Keys("x");
  WaitTotal(6);
  EXPECT_EQ(Table(), before);

  Keys("3");
  WaitFor(kDeletePrompt, 15);
  Keys("x");
  WaitFor(Row(6, 60, 70, 600), 10);
  Keys("W");
  WaitFor(kNumber, 15);
  // An out-of-range number acts differently here: the change screen asks again, the delete screen
  // begins anew. The number is entered on the second page so that the return to rule 1 can be
  // seen.
  Field("7");  // starts the delete screen over, at rule 1
  WaitFor(Row(4, 40, 50, 400), 12);
  WaitFor(kDeletePrompt, 15);
  EXPECT_EQ(ListRow(9), Row(1, 10, 20, 100));
  Keys("x");
  WaitFor(Row(6, 60, 70, 600), 10);
  Keys("x");
  WaitTotal(6);
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupScreens, DeletingTheOnlyRuleLeavesThePlaceholder) {
  call.SetTable({{10, 20, 100}});
  Start();
  WaitTotal(1);
  Keys("3");
  WaitFor(kDeletePrompt, 15);
  Keys("W");
  WaitFor(kNumber, 15);
  Field("1");
  WaitFor(kDeletePrompt, 15);
  EXPECT_EQ(Table(), std::string(12, '\0'));
  EXPECT_EQ(ListRow(9), std::string(48, ' '));
  Keys("x");
  WaitTotal(0);
  // The change screen on the empty table: only 0 leads anywhere, nothing is read.
  Keys("2");
  WaitFor(kChangePrompt, 15);
  Keys("W");
  WaitFor(kNumber, 15);
  // With no rules even 1 is out of range, so the question remains. 0 is the way back to the
  // prompt.
  Field("1");
  p().Pump(0.5);
  Field("0");
  WaitFor(kChangePrompt, 15);
  Keys("x");
  WaitTotal(0);
  EXPECT_EQ(Table(), std::string(12, '\0'));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupScreens, LevelsAboveSixteenBitsAreAskedForAgain) {
  const std::string tooHigh = "Een level kan niet hoger dan 65535 zijn";
  // A refused entry stays in the field, so five backspaces are needed to empty it before the next
  // number is typed.
  const std::string rubOut(5, '\b');
  call.RemoveTable();
  Start();
  WaitTotal(0);
  Keys("1");
  WaitFor("Wat is het oude level            :", 8);
  Field("99999");
  WaitFor(tooHigh, 15);
  EXPECT_EQ(At(14, 9, 34), "Wat is het nieuwe level          :") << "still on the old level";
  Field(rubOut + "10");
  // The first value over the limit is refused, and 65535 just below is accepted, which pins the
  // boundary from both sides.
  Field("65536");
  WaitFor(tooHigh, 15);
  Field(rubOut + "65535");
  Field("99999");  // kilobytes may go as high as the field takes
  WaitTotal(1);
  // The refusal is longer than the total line that replaces it, and the total starts at column 23.
  // Columns 20 to 22 would still show part of the message if the row were not cleared first.
  EXPECT_EQ(At(20, 15, 3), "   ") << "the refusal is gone";
  EXPECT_EQ(Table(), TableBytes({{10, 65535, 99999}}));
  EXPECT_EQ(Finish(), 0);
}

// An empty field would store 0 (a rule for locked-out callers, or one that
// takes a caller down to 0): it is asked for again. Esc gives up a screen
// and stores nothing; at the menu it ends the program.
TEST_F(SetupScreens, EmptyFieldsAreAskedAgainAndEscStoresNothing) {
  const std::string empty = "Vul een getal in, of Esc voor terug";
  call.SetTable({{10, 20, 100}});
  const std::string before = Table();
  Start();
  WaitTotal(1);
  for (const char* fill : {"\r", "5\r\r", "5\r25\r\r"}) {  // the first, second or third field left empty
    SCOPED_TRACE(fill);
    Keys("1");
    WaitFor("Wat is het oude level            :", 8);
    Keys(fill);
    WaitFor(empty, 15);
    Keys("\x1b");
    WaitTotal(1);
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(At(14, 8, 42), std::string(42, ' '));
  }
  // Changing a rule: Esc in a field keeps it as it was; Esc at the number is no choice.
  Keys("2");
  WaitFor(kChangePrompt, 15);
  Keys("W");
  WaitFor(kNumber, 15);
  Field("1");
  WaitFor("10\xB0\xB0\xB0", 8);
  Keys(std::string(2, '\b') + "\r");
  WaitFor(empty, 15);
  Keys("\x1b");
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(ListRow(9), Row(1, 10, 20, 100));
  Keys("W");
  WaitFor(kNumber, 15);
  Keys("1\x1b");
  WaitFor(kChangePrompt, 15);
  EXPECT_EQ(term().DumpCp437().find("Wat is het"), std::string::npos);
  Keys("x");
  WaitTotal(1);
  EXPECT_EQ(Table(), before);
  Keys("\x1b");
  ProcResult r = p().Wait();
  EXPECT_EQ(r.exitCode, 0);
}

// Exactly one page of rules: the last page is the final prompt's, so one key
// ends the list and the next one reaches the menu.
TEST_F(SetupScreens, FourRulesAreOnePage) {
  call.SetTable({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}});
  Start();
  WaitTotal(4);
  for (const char* screen : {"4", "2", "3"}) {
    SCOPED_TRACE(screen);
    Keys(screen);
    WaitFor(std::string(screen) == "4" ? "Druk op een Toets" : "Druk op een Toets ..", 15);
    EXPECT_EQ(At(54, 12, 1), "6");
    Keys("x");
    WaitTotal(4);
    EXPECT_EQ(At(18, 9, 1), " ") << "no second, empty page";
  }
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  Keys("x");
  WaitTotal(4);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupScreens, ForeignValuesAreListedAndCutToFiveCharacters) {
  // Five rules make a second page with a single row, so the wide values of page one have to be
  // wiped from the rows that page two redraws or leaves empty.
  call.SetTable({{-5, 123456, 2147483647}, {99999, 0, -2147483647 - 1}, {3, 3, 3}, {4, 4, 4}, {1, 2, 3}});
  std::string table = Table();
  // The file is now 75 bytes: the leading record, five rules and three stray bytes. The total must
  // still be 5.
  table += "\x01\x02\x03";  // a partial last record is never read
  call.bbs().Write("ascendo.cfg", table);
  Start();
  WaitTotal(5);
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(At(18, 9, 2), "-5");
  EXPECT_EQ(At(34, 9, 6), "123456");
  EXPECT_EQ(At(54, 9, 10), "2147483647");
  EXPECT_EQ(At(54, 10, 11), "-2147483648");
  Keys("x");
  WaitFor(Row(0, 1, 2, 3), 9);
  // The long values of the first page leave nothing behind.
  EXPECT_EQ(At(12, 9, 59), Row(0, 1, 2, 3) + std::string(11, ' '));
  EXPECT_EQ(At(12, 10, 59), std::string(59, ' '));
  Keys("x");
  WaitTotal(5);
  Keys("2");
  WaitFor(kChangePrompt, 15);
  Keys("W");
  WaitFor(kNumber, 15);
  Field("1");
  WaitFor("-5\xB0\xB0\xB0", 8);
  // Enter alone accepts the field as shown, and so also stores the cut: 123456 becomes 12345 and
  // 2147483647 becomes 21474, while -5 fits and is unchanged.
  Keys("\r");
  WaitFor("12345", 9);  // a longer value keeps its first five characters
  Keys("\r");
  WaitFor("21474", 10);
  Keys("\r");
  WaitFor(kChangePrompt, 15);
  Keys("x");
  WaitFor(Row(5, 1, 2, 3), 9);
  Keys("x");
  WaitTotal(5);
  std::string after = Table();
  ASSERT_EQ(after.size(), table.size());
  // Skips the 12-byte leading record to reach rule 1; byte 24 below is where rule 2 begins.
  LevelRule r = DecodeRule(reinterpret_cast<const uint8_t*>(after.data()) + 12);
  EXPECT_EQ(r.OldLevel, -5);
  EXPECT_EQ(r.NewLevel, 12345);
  EXPECT_EQ(r.RequiredKb, 21474);
  EXPECT_EQ(after.substr(24), table.substr(24));  // rule 2 and the partial tail untouched
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupScreens, TotalIsRightAfterAnotherProgramShrankTheTable) {
  std::vector<LevelRule> rules;
  for (int i = 1; i <= 12; ++i) rules.push_back({i, i + 1, i});
  call.SetTable(rules);
  Start();
  WaitTotal(12);
  // The program has counted 12 rules by now. After the file shrinks to 5 and one rule is added,
  // the total must come from the file, 5 + 1 = 6, and not from the old count.
  rules.resize(5);
  call.SetTable(rules);
  Keys("1");
  WaitFor("Wat is het oude level", 8);
  Keys("1\r2\r3\r");
  WaitFor(std::string(kTotal) + "6", 15);
  Settle();
  // 34 characters of label, the digit and ten blanks: a digit left over from "12" would show here.
  EXPECT_EQ(At(23, 15, 45), kTotal + std::string("6") + std::string(10, ' '));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(SetupScreens, HundredThousandRulesStillPage) {
  std::vector<LevelRule> rules;
  for (int i = 1; i <= 100000; ++i) rules.push_back({i, i + 1, i});
  call.SetTable(rules);
  Start();
  WaitTotal(100000);
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(ListRow(9), Row(0, 1, 2, 1));
  Keys("x");
  // Pages advance by four, so the second page ends with rule 8 on row 12 and the third with rule
  // 12.
  WaitFor(Row(0, 8, 9, 8), 12);
  EXPECT_EQ(ListRow(9), Row(0, 5, 6, 5));
  Keys("x");
  WaitFor(Row(0, 12, 13, 12), 12);
  EXPECT_EQ(ListRow(9), Row(0, 9, 10, 9));
  // Paging on through 25,000 pages takes a sysop a while: the tool may be
  // ended meanwhile and leaves the table as it was.
  const std::string before = Table();
  // Exit code 0 is expected after the signal, so the program has to end in its own orderly way,
  // with the table the same as in the copy taken just before.
  p().Signal(SIGTERM);
  ProcResult r = p().Wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Table(), before);
}

// SetUp leaves out Start, because each test first has to lock or protect the file. The table holds
// one rule, so the total on the menu stays 1 through every refusal.
class LockedTable : public SetupScreens {
 protected:
  void SetUp() override {
    call.SetTable({{10, 20, 100}});
    before = Table();
  }
  // The message, then any key back to the menu with the file unchanged.
  void ExpectRefused(const std::string& menuKey, const std::string& message) {
    Keys(menuKey);
    // Adding a rule is refused after its three values have been typed, whereas the other screens
    // report the problem as soon as they are chosen.
    if (menuKey == "1") {
      WaitFor("Wat is het oude level", 8);
      Keys("1\r2\r3\r");
    }
    WaitFor(message, 15);
    Keys("x");
    WaitTotal(1);
    EXPECT_EQ(Table(), before);
    // Nothing of the screen that gave up stays on the panel.
    for (int row = 7; row <= 12; ++row) EXPECT_EQ(At(11, row, 60), std::string(60, ' ')) << "row " << row;
  }
  // Runs before the members are destroyed and also after a fatal failure, so the immutable flag is
  // gone by the time the directory is cleaned up. The path is empty unless the flag was really
  // set.
  void TearDown() override {
    if (!immutable_.empty()) {
      EXPECT_EQ(std::system(("chattr -i '" + immutable_ + "'").c_str()), 0);
    }
  }
  std::string before, immutable_;
};

TEST_F(LockedTable, HeldByAnotherProgramIsReportedAndLeftAlone) {
  {
    // The lock lives until the end of this block while the program keeps running. The steps after
    // the block therefore show that the same process can use the table once it is released,
    // without a restart.
    OfdLock other(call.bbs().File("ascendo.cfg"), true);
    ASSERT_TRUE(other.held());
    Start();
    WaitTotal(1);
    for (const char* key : {"1", "2", "3", "4"}) ExpectRefused(key, "Fout: ascendo.cfg is in gebruik (32)");
  }
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(ListRow(9), Row(0, 10, 20, 100));
  Keys("x");
  WaitTotal(1);
  AddRule("1", "2", "3", 2);
  EXPECT_EQ(Table(), TableBytes({{10, 20, 100}, {1, 2, 3}}));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(LockedTable, ReadOnlyTableCanBeListedButNotChanged) {
  std::string path = call.bbs().File("ascendo.cfg");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  if (access(path.c_str(), W_OK) == 0) {
    // Root writes through a mode of 0444; an immutable file stops it too.
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "running as root and chattr +i is not available";
    immutable_ = path;
  }
  Start();
  // Said at once, and only the overview and the end are offered.
  WaitFor("Fout: ascendo.cfg alleen te lezen", 15);
  Keys("x");
  WaitTotal(1);
  for (int row : {18, 19, 20}) EXPECT_EQ(term().PcAttr(26, row - 1), 0x08) << "row " << row;
  EXPECT_EQ(term().PcAttr(26, 20), 0x0A);
  Settle();
  const std::string menu = term().DumpCp437();
  Keys("123");
  Settle();
  EXPECT_EQ(term().DumpCp437(), menu);
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(ListRow(9), Row(0, 10, 20, 100));
  Keys("x");
  WaitTotal(1);
  EXPECT_EQ(Finish(), 0);
}

// A table that cannot be made leaves nothing to edit: said at once, and only
// the end is offered.
TEST_F(LockedTable, DirectoryThatTakesNoFileOffersOnlyTheEnd) {
  call.RemoveTable();
  const std::string dir = call.bbs().path();
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  if (access(dir.c_str(), W_OK) == 0) {
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) {
      chmod(dir.c_str(), 0755);
      GTEST_SKIP() << "running as root and chattr +i is not available";
    }
    immutable_ = dir;
  }
  Start();
  WaitFor("Fout: ascendo.cfg niet aan te maken (5)", 15);
  Keys("x");
  WaitTotal(0);
  for (int row : {18, 19, 20, 21}) EXPECT_EQ(term().PcAttr(26, row - 1), 0x08) << "row " << row;
  Settle();
  const std::string menu = term().DumpCp437();
  Keys("1234");
  Settle();
  EXPECT_EQ(term().DumpCp437(), menu);
  EXPECT_EQ(Finish(), 0);
  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(call.bbs().Exists("ascendo.cfg"));
}

// A table past the rules any sysop keeps (another tool's, or a damaged
// file) is reported at start, listed as far as the limit and never changed.
TEST_F(LockedTable, TableWithTooManyRulesCanBeListedButNotChanged) {
  call.SetTable(std::vector<LevelRule>(static_cast<size_t>(kMaxLevelRules) + 1, LevelRule{10, 20, 100}));
  before = Table();
  Start();
  WaitFor("Fout: ascendo.cfg heeft te veel levels", 15);
  Keys("x");
  WaitTotal(kMaxLevelRules);
  for (int row : {18, 19, 20}) EXPECT_EQ(term().PcAttr(26, row - 1), 0x08) << "row " << row;
  Keys("4");
  WaitFor("Druk op een Toets", 15);
  EXPECT_EQ(ListRow(9), Row(0, 10, 20, 100));
  // The list has a quarter of a million pages to go: the tool is ended.
  p().Signal(SIGTERM);
  EXPECT_EQ(p().Wait().exitCode, 0);
  EXPECT_EQ(Table(), before);
}

#endif  // MOXI_HAVE_VTERM

}  // namespace
}  // namespace moxi::test
