// The first screen of the dialog as ANSI, AVATAR and plain callers receive
// it, and the ANSI caller's screen against the sysop's local screen.
#include <gtest/gtest.h>

#include "support/ascendo_call.h"

namespace moxi::test {
namespace {

const std::string kEsc = "\x1b[";

std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// What a single-line box sends, in its drawing order, given how the caller's
// cursor is moved (`to`) and how text is written (`text`).
template <typename To, typename Text>
void ExpectBox(To& to, Text& text, int x, int y, int w, int h) {
  to(x, y);
  text("\xDA" + Rep('\xC4', w) + "\xBF");
  for (int r = y + 1; r <= y + h; ++r) {
    to(x, r);
    text("\xB3");
    to(x + 1, r);
    text(Rep(' ', w) + "\xB3");
  }
  to(x, y + h);
  text("\xC0" + Rep('\xC4', w) + "\xD9");
}

// The dialog's first screen for a caller named "Jan Jansen" whose rule asks
// 100 KB, given how the terminal moves the cursor and changes colour. `go`
// gets the target and the current position and returns the bytes.
template <typename Go, typename Colour>
std::string FirstScreen(const std::string& cls, Go go, Colour colour) {
  int col = 1, row = 1;
  std::string out = cls + cls;
  auto to = [&](int x, int y) {
    out += go(x, y, col, row);
    col = x;
    row = y;
  };
  auto text = [&](const std::string& s) {
    out += s;
    col += static_cast<int>(s.size());
  };
  auto box = [&](int x, int y, int w, int h) { ExpectBox(to, text, x, y, w, h); };
  box(8, 2, 64, 2);
  out += colour(15);
  to(10, 3);
  text("Ascendo 2000  V1.00");
  out += colour(9);
  box(10, 6, 60, 12);
  out += colour(11);
  to(12, 8);
  text("Hallo ");
  out += colour(12);
  to(18, 8);
  text("Jan Jansen ...");
  out += colour(11);
  to(12, 10);
  text("Als u meer dan ");
  out += colour(12);
  to(27, 10);
  text("100 Kb ");
  out += colour(11);
  to(36, 10);
  text("geupload heeft, kan u doorgaan");
  to(12, 12);
  text("met de Ascendo...");
  to(12, 14);
  text("Zo niet, dan heeft het weinig zin om nu nog door te gaan.");
  to(20, 16);
  text("Wilt u doorgaan ?   [J]a   [N]ee");
  return out;
}

// ANSI: this screen only moves along a row (ESC[nC / ESC[nD are shorter
// there) or to another row and column (ESC[y;xH, the only form that fits).
std::string AnsiGo(int x, int y, int col, int row) {
  if (x == col && y == row) return "";
  if (y == row) return kEsc + std::to_string(x > col ? x - col : col - x) + (x > col ? "C" : "D");
  return kEsc + std::to_string(y) + ";" + std::to_string(x) + "H";
}

std::string AnsiColour(int c) {
  switch (c) {
    case 15: return kEsc + "1;37m";
    case 9: return kEsc + "34m";
    case 11: return kEsc + "36m";
    case 12: return kEsc + "31m";
  }
  return "?";
}

std::string AvatarGo(int x, int y, int col, int row) {
  if (x == col && y == row) return "";
  if (x == col && y == row + 1) return "\x16\x04";
  if (y == row && x == col + 1) return "\x16\x06";
  return std::string("\x16\x08") + static_cast<char>(y) + static_cast<char>(x);
}

std::string AvatarColour(int c) { return std::string("\x16\x01") + static_cast<char>(c); }

// A terminal without codes cannot move up: each text row is a line of its
// own, rows apart by an empty line, the boxes left out.
std::string PlainFirstScreen() {
  const std::string cls = ":\b \b\x16\x01\x03\x0c";
  std::string out = cls + cls;
  for (const char* row : {"Ascendo 2000  V1.00", "Hallo Jan Jansen ...",
                          "Als u meer dan 100 Kb   geupload heeft, kan u doorgaan", "met de Ascendo...",
                          "Zo niet, dan heeft het weinig zin om nu nog door te gaan.",
                          "Wilt u doorgaan ?   [J]a   [N]ee"})
    out += std::string("\r\n\r\n") + row;
  return out;
}

std::string FirstScreenOf(Terminal t) {
  DoorCall call;
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 0, "Jan Jansen", t});
  Proc p(call.DoorOptions());
  EXPECT_TRUE(p.WaitCaller("[N]ee")) << p.caller();
  std::string got = p.caller();
  p.SendCaller("N");
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 4);
  return got;
}

void ExpectSameBytes(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  EXPECT_EQ(got.size(), want.size());
  EXPECT_EQ(i, want.size()) << "first difference at byte " << i << "\n got: "
                            << ::testing::PrintToString(got.substr(i > 10 ? i - 10 : 0, 40))
                            << "\nwant: "
                            << ::testing::PrintToString(want.substr(i > 10 ? i - 10 : 0, 40));
}

TEST(DoorTerminals, AnsiCallerGetsShortestCursorCodes) {
  std::string want = FirstScreen(":\b \b" + kEsc + "0;36m" + kEsc + "2J" + kEsc + "H",
                                 AnsiGo, AnsiColour);
  // The moves along a row: the bottom edges go back with ESC[66D and ESC[62D.
  EXPECT_NE(want.find(kEsc + "66D"), std::string::npos);
  EXPECT_NE(want.find(kEsc + "2C"), std::string::npos);
  ExpectSameBytes(FirstScreenOf(Terminal::Ansi), want);
}

TEST(DoorTerminals, AvatarCallerGetsAvatarCodes) {
  std::string want = FirstScreen(std::string(":\b \b\x16\x01\x03\x0c"), AvatarGo, AvatarColour);
  ExpectSameBytes(FirstScreenOf(Terminal::Avatar), want);
}

TEST(DoorTerminals, PlainCallerGetsTheDialogAsLines) {
  std::string got = FirstScreenOf(Terminal::Plain);
  ExpectSameBytes(got, PlainFirstScreen());
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
}

#ifdef MOXI_HAVE_VTERM
TEST(DoorTerminals, AnsiCallerSeesTheLocalScreen) {
  DoorCall call;
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 50, "Jan Jansen", Terminal::Ansi});
  ProcOptions o = call.DoorOptions();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm-256color";
  SpeedUpClock(o, 5);  // the refusal's pause
  Proc p(o);
  ScreenWatch remote(p, true), local(p, false);
  auto compare = [&](const char* when) {
    // Rows 24-25 of the local screen are the sysop's status line.
    for (int row = 0; row < 23; ++row) {
      EXPECT_EQ(local.term().RowCp437(row), remote.term().RowCp437(row)) << when << ", row " << row + 1;
      for (int col = 0; col < 80; ++col) {
        if (remote.term().RowCp437(row)[col] == ' ') continue;
        EXPECT_EQ(local.term().PcAttr(col, row), remote.term().PcAttr(col, row))
            << when << ", row " << row + 1 << " col " << col + 1;
      }
    }
  };
  ASSERT_TRUE(remote.Wait("[N]ee", 15));
  ASSERT_TRUE(local.Wait("[N]ee", 15)) << local.term().DumpCp437();
  EXPECT_EQ(remote.term().PcAttr(9, 2), 0x0F);   // title
  EXPECT_EQ(remote.term().PcAttr(17, 7), 0x0C);  // the caller's name
  EXPECT_EQ(remote.term().PcAttr(9, 5), 0x09);   // the panel's frame
  compare("question");
  // The sysop's status line shows page 1, the caller's name first; F2 does
  // not switch pages while the door holds the status line.
  EXPECT_NE(local.term().RowCp437(23).find("Jan Jansen"), std::string::npos) << local.term().DumpCp437();
  ASSERT_TRUE(local.Wait("[F9]=Help", 24, 5)) << local.term().DumpCp437();  // both status rows drawn
  const std::string status = local.term().RowCp437(23) + local.term().RowCp437(24);
  p.SendPty("\x1bOQ");
  local.Settle(0.3);
  EXPECT_EQ(local.term().RowCp437(23) + local.term().RowCp437(24), status);
  p.SendCaller("J");
  ASSERT_TRUE(remote.Wait("aanpas...", 13));
  ASSERT_TRUE(local.Wait("aanpas...", 13)) << local.term().DumpCp437();
  compare("refusal");
  p.SendCaller("N");
  EXPECT_EQ(p.Wait().exitCode, 4);
}
#endif

}  // namespace
}  // namespace moxi::test
