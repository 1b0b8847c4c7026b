// Language texts reach the caller in their colours and never as codes: a real
// door (tests/e2e/helpers/testdoor) on a demo BBS shows a display file whose
// ^K ] and ^F / ^K codes pull in texts, pages a file with the More prompt and
// (with the coloured texts) runs out of time with the time warnings, for ANSI, AVATAR and plain
// callers, with the built-in texts, the demo's English texts and a .RAL file
// that colours every text it holds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ascendo_call.h"
#include "support/bbsdir.h"
#include "support/proc.h"
#include "support/vterm.h"

namespace moxi::test {
namespace {

enum class Language { BuiltIn, Demo, Coloured };

struct Case {
  const char* name;
  Language language;
  Terminal terminal;
};

// Every text the codes and the kit show here, each in a colour of its own.
const char kColouredList[] =
    "40 14 minutes\n"
    "64 12 Sorry, daily time limit exceeded -- call back tomorrow.\n"
    "65 4 WARNING -- Time remaining:\n"
    "67 14 You are about to be disconnected for inactivity!\n"
    "68 11 YN= Continue? [Yes/no/=]\n"  // no filler: the colour code stands in front of the keys
    "117 10 ON \n"
    "118 12 OFF\n"
    "251 13 Sunday\n252 13 Monday\n253 13 Tuesday\n254 13 Wednesday\n255 13 Thursday\n256 13 Friday\n"
    "257 13 Saturday\n"
    "258 15 Press (Enter) to continue:\n"
    "384 9 Jan\n385 9 Feb\n386 9 Mar\n387 9 Apr\n388 9 May\n389 9 Jun\n390 9 Jul\n391 9 Aug\n392 9 Sep\n"
    "393 9 Oct\n394 9 Nov\n395 9 Dec\n"
    "480 9 DD-Mmm-YY\n"
    "489 5 Nobody\n"
    "652 6 Male\n";

// Each line sets light grey, then a label, then a code between brackets.
const char kTexts[] =
    "`A7:K67[\x0b]067]\r\n"
    "`A7:K258[\x0b]258]\r\n"
    "`A7:YN[\x06Y]\r\n"
    "`A7:W4[\x06....Y]\r\n"
    "`A7:DAY[\x0bG]\r\n"
    "`A7:DY3[\x0bS]\r\n"
    "`A7:FMT[\x06<]\r\n"
    "`A7:FWD[\x06>]\r\n"
    "`A7:SEX[\x06']\r\n"
    "`A7:DATE[\x06" "F]\r\n"
    "`A7:end\r\n";

// The colour of each text number in the language's .RAL file (0: none).
std::map<int, int> RalColours(const std::string& ral) {
  std::map<int, int> colours;
  std::string shown;
  if (Ratool({"ral", "show", ral}, &shown) != 0) return colours;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    int n = 0, colour = 0;
    if (l >> n >> colour) colours[n] = colour;
  }
  return colours;
}

// The PC attribute the caller's terminal shows `text` in, at its first
// occurrence in the bytes sent; -1 when the text was never sent whole.
int AnsiAttr(const std::string& caller, const std::string& text) {
  const size_t at = caller.find(text);
  if (at == std::string::npos) return -1;
  VTerminal vt(300, 80);
  vt.FeedCp437(caller.substr(0, at + text.size()));
  for (int row = vt.CursorRow(); row >= 0; --row) {
    const size_t col = vt.RowCp437(row).rfind(text);
    if (col == std::string::npos) continue;
    const int attr = vt.PcAttr(static_cast<int>(col), row);
    for (size_t i = 1; i < text.size(); ++i)
      if (vt.PcAttr(static_cast<int>(col + i), row) != attr) return -2;  // mixed colours
    return attr;
  }
  return -1;
}

// The same for an AVATAR caller: the last ^V ^A attribute before the text.
int AvatarAttr(const std::string& caller, const std::string& text) {
  const size_t at = caller.find(text);
  if (at == std::string::npos) return -1;
  int attr = 3;  // the kit's start colour
  for (size_t i = 0; i + 2 < at; ++i)
    if (caller[i] == '\x16' && caller[i + 1] == '\x01') attr = static_cast<uint8_t>(caller[i + 2]) & 0x7F;
  return attr;
}

class TextColours : public ::testing::TestWithParam<Case> {
 protected:
  TextColours() : bbs(DemoOptions{true, false, {}}) { door = bbs.InstallProgram("testdoor"); }

  // The language's .RAL file, and the colours it gives.
  std::map<int, int> SetLanguage(Language l) {
    std::string ral = bbs.Get("LANGUAGE.RA", "RalFile", 0);
    if (l != Language::Demo) {
      bbs.Write("list.txt", l == Language::Coloured ? kColouredList : "1 0 Y Yes\n");
      ral = bbs.File("TEST.RAL");
      EXPECT_EQ(Ratool({"ral", "make", bbs.File("list.txt"), ral}), 0);
      bbs.Set("LANGUAGE.RA", {"RalFile=" + ral}, 0);
    }
    return RalColours(ral);
  }
  void SetTerminal(Terminal t) {
    const int attr = std::stoi(bbs.Get("EXITINFO.BBS", "Attributes")) & ~0x08;
    const int attr2 = std::stoi(bbs.Get("EXITINFO.BBS", "Attributes2")) & ~0x02;
    bbs.Set("EXITINFO.BBS", {"Attributes=" + std::to_string(attr | (t == Terminal::Ansi ? 0x08 : 0)),
                             "Attributes2=" + std::to_string(attr2 | (t == Terminal::Avatar ? 0x02 : 0))});
  }

  BbsDir bbs;
  std::string door;
};

TEST_P(TextColours, NoCallerSeesACode) {
  const Case& c = GetParam();
  const std::map<int, int> colours = SetLanguage(c.language);
  SetTerminal(c.terminal);
  // With the coloured texts the call also runs out of time: the time
  // warnings and the end come in their colours too.
  const bool timed = c.language == Language::Coloured;
  bbs.Set("EXITINFO.BBS", {timed ? "TimeLeft=4" : "TimeLeft=60", "ScreenLength=5", "DateFormat=4", "LastCallDate=06-15-24", "Sex=1",
                           "ForwardTo="});
  bbs.Write("TEXTS.ASC", kTexts);
  std::string paged;
  for (int i = 1; i <= 9; ++i) paged += "Paged line " + std::to_string(i) + "\r\n";
  bbs.Write("PAGED.ASC", paged);

  ProcOptions o;
  o.path = door;
  o.args = {"show:TEXTS", "page:PAGED"};
  o.cwd = bbs.path();
  o.env["RA"] = bbs.path();
  o.socketCaller = true;
  o.timeoutSec = 60;
  // Sixty times the clock: the four minutes left run out in four seconds.
  if (timed && !SpeedUpClock(o, 60)) GTEST_SKIP() << "libfaketime is not installed";
  Proc p(o);
  ASSERT_TRUE(p.WaitCaller("Paged line 4", 30)) << p.caller();
  ASSERT_TRUE(p.WaitCaller("Continue? [Yes/no/=]", 30)) << p.caller();
  p.SendCaller("=");  // the non-stop key: the prompt's third key
  ASSERT_TRUE(p.WaitCaller("Paged line 9", 30)) << p.caller();
  if (!timed) {
    ASSERT_TRUE(p.WaitCaller("Door goes on. Press Enter: ", 30)) << p.caller();
    p.SendCaller("\r");
  }
  ProcResult r = p.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string& sent = r.caller;

  // No code in any form: no grave accent, no control-code character, and a
  // plain caller gets no terminal sequence at all.
  EXPECT_EQ(sent.find('`'), std::string::npos) << sent;
  std::string chars = sent;  // without the attributes of AVATAR colour codes
  for (size_t at = 0; (at = chars.find("\x16\x01", at)) != std::string::npos;) chars.erase(at, 3);
  for (char code : {'\x06', '\x0b', '\x18'}) {
    EXPECT_EQ(chars.find(code), std::string::npos) << int(code);
  }
  if (c.terminal == Terminal::Plain) {
    // The clear screen is the same for AVATAR and plain callers: cyan, then a
    // form feed, on which a plain terminal clears.
    std::string rest = sent;
    for (size_t at; (at = rest.find("\x16\x01\x03\x0c")) != std::string::npos;) rest.erase(at, 3);
    EXPECT_EQ(rest.find('\x1b'), std::string::npos) << sent;
    EXPECT_EQ(rest.find('\x16'), std::string::npos) << sent;
  }

  // Whole texts (^K ] and the kit's own) come in their colour; values
  // inside a field in the colour around them.
  auto colourOf = [&](int n, int around) {
    const auto it = colours.find(n);
    return it == colours.end() || it->second == 0 ? around : it->second;
  };
  const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string day;
  for (const char* d : days)
    if (sent.find(std::string("DAY[") + d + "]") != std::string::npos) day = d;
  EXPECT_FALSE(day.empty()) << sent;
  struct Shown {
    std::string text;
    int attr;
  };
  std::vector<Shown> shown = {
      {"You are about to be disconnected for inactivity!", colourOf(67, 7)},
      {"Press (Enter) to continue:", colourOf(258, 7)},
      {"W4[....OFF ]", 7},  // the dots stay, the value fills the width
      {"YN[OFF]", 7},
      {"DAY[" + day + "]", 7},
      {"DY3[" + day.substr(0, 3) + "]", 7},
      {"FMT[DD-Mmm-YY]", 7},
      {"FWD[Nobody]", 7},
      {"SEX[Male]", 7},
      {"DATE[15-Jun-24]", 7},
      // The More prompt: cyan unless the text has a colour of its own.
      {"Continue? [Yes/no/=]", colourOf(68, 3)},
  };
  if (timed) {
    shown.push_back({"WARNING -- Time remaining:", colourOf(65, 7)});
    shown.push_back({"minutes!", colourOf(40, colourOf(65, 7))});
    shown.push_back({"Sorry, daily time limit exceeded -- call back tomorrow.", colourOf(64, 7)});
  }
  for (const auto& s : shown) {
    SCOPED_TRACE(s.text);
    const bool sentWhole = sent.find(s.text) != std::string::npos;
    EXPECT_TRUE(sentWhole) << sent;
    if (!sentWhole || s.attr < 0) continue;
    if (c.terminal == Terminal::Ansi) {
      EXPECT_EQ(AnsiAttr(sent, s.text), s.attr);
    } else if (c.terminal == Terminal::Avatar) {
      EXPECT_EQ(AvatarAttr(sent, s.text), s.attr);
    }
  }
}

const Case kCases[] = {
    {"BuiltInAnsi", Language::BuiltIn, Terminal::Ansi},       {"BuiltInAvatar", Language::BuiltIn, Terminal::Avatar},
    {"BuiltInPlain", Language::BuiltIn, Terminal::Plain},     {"DemoAnsi", Language::Demo, Terminal::Ansi},
    {"DemoAvatar", Language::Demo, Terminal::Avatar},         {"DemoPlain", Language::Demo, Terminal::Plain},
    {"ColouredAnsi", Language::Coloured, Terminal::Ansi},     {"ColouredAvatar", Language::Coloured, Terminal::Avatar},
    {"ColouredPlain", Language::Coloured, Terminal::Plain},
};
INSTANTIATE_TEST_SUITE_P(Texts, TextColours, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace moxi::test
