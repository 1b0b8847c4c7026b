#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "moxi/platform/exit.h"
#include "moxi/model/screen.h"
#include "text_fixture.h"

namespace moxi::test {
namespace {

std::string Word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// Stored index value that reads back as position p (written independently of the kit).
uint16_t Stored(uint32_t p) {
  for (uint32_t w = p; w <= 0xFFFF; ++w)
    if (w - (w >> 8) == p) return static_cast<uint16_t>(w);
  return 0xFFFF;
}

struct Text {
  uint8_t colour;
  std::string chars;
};

// A .RAL image with the texts stored one after the other.
std::string MakeRal(const std::vector<Text>& texts) {
  std::string head = Word(static_cast<uint16_t>(texts.size()));
  std::string body;
  uint32_t pos = 2 + 2 * static_cast<uint32_t>(texts.size());
  for (const Text& t : texts) {
    head += Word(Stored(pos + static_cast<uint32_t>(body.size())));
    body += static_cast<char>(t.colour);
    body += t.chars;
  }
  return head + body;
}

std::string LanguageRecordBytes(const std::string& name, const std::string& ral) {
  uint8_t rec[kLanguageRecordSize] = {};
  SetStr(rec, lang::Name, name);
  SetStr(rec, lang::RalFile, ral);
  return std::string(reinterpret_cast<char*>(rec), sizeof rec);
}

class LanguageTest : public TextTest {
 protected:
  // Opens a .RAL image as the session's language through the normal start path.
  void UseRal(const std::string& image) {
    Write(root_ + "/start/TEST.RAL", image);
    Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("Test", "TEST.RAL"));
    TheSession.LanguageNo = 1;
    LoadLanguage();
  }
  uint32_t Waited(uint32_t since) const { return host.ticks - since; }
};

// ---- reading rules ----

TEST_F(LanguageTest, TextsReadByPositionColourAndFiller) {
  const std::string ff2 = "\xFF\xFF";
  UseRal(MakeRal({
      {0, "Plain"},                                   // 1
      {14, "Coloured"},                               // 2
      {11, "YN= Continue? [Yes/no/=]" + ff2},         // 3: 0xFF keeps the keys uncoloured
      {11, "YN= Continue? [Yes/no/=]"},               // 4: no 0xFF: colour in front
      {11, std::string("Trail\0\xFF\0", 8)},          // 5: filler dropped from the right
      {9, "NoBlank\xFF"},                             // 6: 0xFF but no blank: in front
      {7, std::string("\0\xFF\0", 3)},                // 7: all filler: empty
      {0, "mid\xFFword end"},                         // 8: 0xFF inside is not filler
      {12, "Last text runs to the end of the file"},  // 9
  }));
  ASSERT_EQ(TextCount, 9);
  EXPECT_EQ(GetText(1), "Plain");
  EXPECT_EQ(GetText(2), "`A14:Coloured");
  EXPECT_EQ(GetText(3), "YN= `A11:Continue? [Yes/no/=]");
  EXPECT_EQ(GetText(4), "`A11:YN= Continue? [Yes/no/=]");
  EXPECT_EQ(GetText(5), "`A11:Trail");
  EXPECT_EQ(GetText(6), "`A9:NoBlank");
  EXPECT_EQ(GetText(7), "");
  EXPECT_EQ(GetText(8), "mid\xFFword end");
  EXPECT_EQ(GetText(9), "`A12:Last text runs to the end of the file");
  EXPECT_EQ(GetText(0), "");
  EXPECT_EQ(GetText(10), "");           // above TextCount, no built-in text
  EXPECT_EQ(GetText(40), "minutes");    // above TextCount, built-in text
  EXPECT_EQ(GetText(65535), "");

  TextColours = false;
  EXPECT_EQ(GetText(2), "Coloured");
  EXPECT_EQ(GetText(3), "YN= Continue? [Yes/no/=]");
  TextColours = true;
}

TEST_F(LanguageTest, EmptyStoredTextFallsBackToBuiltIn) {
  UseRal(MakeRal({{7, std::string("\xFF\xFF", 2)}, {0, ""}, {3, "x"}}));
  EXPECT_EQ(GetText(1), "Y Yes");
  EXPECT_EQ(GetText(2), "N No");
  EXPECT_EQ(GetText(3), "`A3:x");
}

TEST_F(LanguageTest, StoredPositionLosesItsHighByte) {
  // One text whose stored position 300 means byte 299.
  std::string img = Word(1) + Word(300);
  img.resize(299, '?');
  img += "\x0E" "abc";
  UseRal(img);
  EXPECT_EQ(GetText(1), "`A14:abc");
}

TEST_F(LanguageTest, PositionsPastTheEndAndLongTexts) {
  // Long texts push later positions above 256, where the stored values differ.
  std::string t255(255, 'x');
  std::string img = MakeRal({{14, t255}, {0, std::string(200, 'y')}, {0, "z"}});
  UseRal(img);
  std::string want = "`A14:" + t255;
  want.resize(255);
  EXPECT_EQ(GetText(1), want);  // the colour prefix does not make it longer than 255
  EXPECT_EQ(GetText(2), std::string(200, 'y'));
  EXPECT_EQ(GetText(3), "z");
  CloseLanguage();

  // Text 1 points past the end; text 2 (the last) starts past the end.
  std::string bad = Word(2) + Word(500) + Word(400) + "\x07" "ok";
  UseRal(bad);
  ASSERT_EQ(TextCount, 2);
  EXPECT_EQ(GetText(1), "");  // a failed read never falls back to "Y Yes"
  EXPECT_EQ(GetText(2), "");
  CloseLanguage();

  // An index that runs backwards.
  UseRal(Word(2) + Word(9) + Word(6) + "\x00" "abcdef");
  EXPECT_EQ(GetText(1), "");
}

TEST_F(LanguageTest, APairReadsAsItsTwoTextsOneByOne) {
  const std::string t300(300, 'w');
  std::string longPair = MakeRal({{0, "a"}, {14, std::string(255, 'x')}, {9, std::string(255, 'y')}, {0, "b"}});
  std::string cut = MakeRal({{0, "one"}, {12, "two"}, {0, "three"}, {0, "four"}});
  cut.resize(cut.size() - 6);  // the file ends inside text 3
  std::mt19937 rng(7);
  std::string noise(400, '\0');
  for (char& c : noise) c = static_cast<char>(rng() % 32);  // small positions, many of them backwards
  noise[0] = 60;
  noise[1] = 0;
  const std::string images[] = {
      MakeRal({{0, "Plain"}, {14, "Coloured"}, {11, "YN= Go? [Yes/no]\xFF\xFF"}, {7, std::string("\0\xFF", 2)},
               {0, ""}, {12, "last"}}),
      longPair,                                           // two 255-byte texts: more than one read's room
      MakeRal({{0, "x"}, {3, t300}, {0, "after"}}),       // a text longer than a text may be
      Word(3) + Word(500) + Word(400) + Word(9) + "\x07" "ok",  // past the end, backwards
      Word(3) + Word(8) + Word(8) + Word(9) + "\x05" "z",   // an empty entry between two
      cut,                                                // a short file
      noise,
  };
  for (size_t i = 0; i < sizeof images / sizeof images[0]; ++i) {
    UseRal(images[i]);
    for (uint16_t n : {0, 1, 2, 3, 4, 5, 6, 7, 59, 60, 61, 71, 72, 73, 65535}) {
      std::string first = "old", second = "old";
      GetTextPair(n, first, second);
      EXPECT_EQ(first, GetText(n)) << "image " << i << ", text " << n;
      EXPECT_EQ(second, GetText(static_cast<uint16_t>(n + 1))) << "image " << i << ", text " << n + 1;
    }
    CloseLanguage();
  }
  // Without a .RAL file both are the built-in texts.
  std::string first, second;
  GetTextPair(39, first, second);
  EXPECT_EQ(first, DefaultText(39));
  EXPECT_EQ(second, "minutes");
}

TEST_F(LanguageTest, RandomBytesNeverCrash) {
  std::mt19937 rng(20240115);
  for (size_t size : {0u, 1u, 2u, 3u, 17u, 300u, 4096u}) {
    std::string img(size, '\0');
    for (char& c : img) c = static_cast<char>(rng());
    UseRal(img);
    if (size < 2) {
      EXPECT_EQ(TextCount, 0) << size;
    }
    for (uint32_t n = 0; n <= 700; ++n) {
      std::string t = GetText(static_cast<uint16_t>(n));
      EXPECT_LE(t.size(), 255u);
    }
    CloseLanguage();
  }
}

TEST_F(LanguageTest, TooShortRalIsNoRal) {
  UseRal("\x05");
  EXPECT_EQ(TextCount, 0);
  EXPECT_EQ(GetText(66), "* User Inactivity Timeout, Disconnecting *");
  EXPECT_NE(Read(root_ + "/ra/moxi.log").find("WARNING: Unable to open any .RAL file. Some text may be suppressed!"),
            std::string::npos);
}

TEST_F(LanguageTest, CloseReturnsToBuiltInTexts) {
  UseRal(MakeRal({{0, "Own yes"}}));
  EXPECT_EQ(GetText(1), "Own yes");
  CloseLanguage();
  EXPECT_EQ(TextCount, 0);
  EXPECT_EQ(GetText(1), "Y Yes");
  CloseLanguage();  // twice is harmless
}

// ---- the fallback chain ----

const char kMsgRequested[] = "Unable to use requested .RAL file. Trying language 1.";
const char kMsgLanguage1[] = "Unable to use language 1. Trying ENGLISH.RAL";
const char kMsgNone[] = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

TEST_F(LanguageTest, CallersOwnLanguageIsUsedWithoutMessages) {
  Write(root_ + "/start/one.ral", MakeRal({{0, "one"}}));
  Write(root_ + "/start/two.ral", MakeRal({{0, "two"}}));
  Write(root_ + "/start/LANGUAGE.RA",
        LanguageRecordBytes("English", "one.ral") + LanguageRecordBytes("Dutch", "two.ral"));
  TheSession.LanguageNo = 2;
  uint32_t t0 = host.ticks;
  LoadLanguage();
  EXPECT_EQ(GetText(1), "two");
  EXPECT_EQ(GetStr(LanguageRecord, lang::Name), "Dutch");
  EXPECT_EQ(TheSession.LanguageNo, 2);
  EXPECT_EQ(ScreenLines(), "\n");
  EXPECT_LT(Waited(t0), 5u);
}

TEST_F(LanguageTest, LanguageZeroIsOne) {
  Write(root_ + "/start/one.ral", MakeRal({{0, "one"}}));
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("English", "one.ral"));
  LoadLanguage();
  EXPECT_EQ(TheSession.LanguageNo, 1);
  EXPECT_EQ(GetText(1), "one");
  EXPECT_EQ(ScreenLines(), "\n");
}

TEST_F(LanguageTest, LanguageFileFoundInRaDirWhenNotInStartDir) {
  Write(root_ + "/ra/one.ral", MakeRal({{0, "from ra"}}));
  Write(root_ + "/ra/Language.ra", LanguageRecordBytes("English", root_ + "/ra/one.ral"));
  TheSession.LanguageNo = 1;
  LoadLanguage();
  EXPECT_EQ(GetText(1), "from ra");
}

TEST_F(LanguageTest, NumberBeyondLanguageFileGivesLanguageOneAfterASecond) {
  Write(root_ + "/start/one.ral", MakeRal({{0, "one"}}));
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("English", "one.ral"));
  TheSession.LanguageNo = 7;
  uint32_t t0 = host.ticks;
  LoadLanguage();
  EXPECT_EQ(ScreenLines(), std::string(kMsgRequested) + "\n");
  EXPECT_GE(Waited(t0), 18u);  // 1000 ms at 18.2 ticks a second
  EXPECT_EQ(GetText(1), "one");
  EXPECT_EQ(GetStr(LanguageRecord, lang::Name), "English");
  EXPECT_EQ(TheSession.LanguageNo, 7);  // kept for the BBS
}

TEST_F(LanguageTest, RecordWhoseRalIsMissingFallsBack) {
  Write(root_ + "/start/one.ral", MakeRal({{0, "one"}}));
  Write(root_ + "/start/LANGUAGE.RA",
        LanguageRecordBytes("English", "one.ral") + LanguageRecordBytes("Dutch", "gone.ral"));
  TheSession.LanguageNo = 2;
  LoadLanguage();
  EXPECT_EQ(GetText(1), "one");
  EXPECT_EQ(TheSession.LanguageNo, 2);
}

TEST_F(LanguageTest, DefaultFileSearchedInCurrentProgramAndRaDirs) {
  struct Case {
    const char* dir;  // where ENGLISH.RAL lies
    const char* text;
  };
  for (Case c : {Case{"/start/", "cwd"}, Case{"/prog/", "prog"}, Case{"/ra/", "ra"}}) {
    SCOPED_TRACE(c.dir);
    for (const char* d : {"/start/", "/prog/", "/ra/"}) FileDelete(root_ + d + "ENGLISH.RAL");
    Write(root_ + c.dir + "english.ral", MakeRal({{0, c.text}}));
    ResetConsole();
    for (auto& row : Screen)
      for (auto& cell : row) cell = Cell{' ', 7};
    TheSession.LanguageNo = 3;  // no LANGUAGE.RA at all
    LoadLanguage();
    EXPECT_EQ(ScreenLines(), std::string(kMsgRequested) + "\n" + kMsgLanguage1 + "\n");
    EXPECT_EQ(GetText(1), c.text);
    EXPECT_EQ(TheSession.LanguageNo, 0);
    EXPECT_EQ(GetStr(LanguageRecord, lang::Name), "Default");
    EXPECT_EQ(GetStr(LanguageRecord, lang::RalFile), "ENGLISH.RAL");
    CloseLanguage();
  }
}

// Descriptors this process holds on files whose names end in .ral (any case).
int OpenRalDescriptors() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.size() < 4) continue;
    std::string tail = target.substr(target.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".ral") ++n;
  }
  return n;
}

// Whichever step of the chain finds the file, the session holds it once, and
// nothing of the search is left open after the close.
TEST_F(LanguageTest, ChosenRalIsHeldOnceAndClosedWithTheLanguage) {
  struct Case {
    uint8_t language;
    const char* text;
  };
  Write(root_ + "/start/one.ral", MakeRal({{0, "one"}}));
  Write(root_ + "/start/two.ral", MakeRal({{0, "two"}}));
  Write(root_ + "/ra/ENGLISH.RAL", MakeRal({{0, "default"}}));
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("English", "one.ral") +
                                          LanguageRecordBytes("Dutch", "two.ral") +
                                          LanguageRecordBytes("Gone", "gone.ral"));
  LanguageWarnings = false;
  for (Case c : {Case{2, "two"}, Case{3, "one"}, Case{9, "one"}}) {
    SCOPED_TRACE(static_cast<int>(c.language));
    TheSession.LanguageNo = c.language;
    LoadLanguage();
    EXPECT_EQ(GetText(1), c.text);
    EXPECT_EQ(OpenRalDescriptors(), 1);
    CloseLanguage();
    EXPECT_EQ(OpenRalDescriptors(), 0);
  }
  // No usable record at all: the default file, found in the RemoteAccess directory.
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("Gone", "gone.ral"));
  TheSession.LanguageNo = 1;
  LoadLanguage();
  EXPECT_EQ(GetText(1), "default");
  EXPECT_EQ(OpenRalDescriptors(), 1);
  CloseLanguage();
  EXPECT_EQ(OpenRalDescriptors(), 0);
  // A record whose file opens but is too short to be a language file.
  Write(root_ + "/start/one.ral", "\x05");
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("English", "one.ral"));
  LoadLanguage();
  EXPECT_EQ(TextCount, 0);
  EXPECT_EQ(OpenRalDescriptors(), 0);
}

TEST_F(LanguageTest, NoRalAnywhereWarnsLogsAndUsesBuiltInTexts) {
  TheSession.LanguageNo = 1;
  uint32_t t0 = host.ticks;
  LoadLanguage();
  EXPECT_EQ(ScreenLines(),
            std::string(kMsgRequested) + "\n" + kMsgLanguage1 + "\n" + kMsgNone + "\n");
  EXPECT_GE(Waited(t0), 36u);  // two one-second waits
  std::string log = Read(root_ + "/ra/moxi.log");
  EXPECT_NE(log.find(std::string(kMsgNone) + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(TextCount, 0);
  EXPECT_EQ(GetText(67), "You are about to be disconnected for inactivity!");
  EXPECT_EQ(GetText(72), "");  // no built-in text: suppressed
}

TEST_F(LanguageTest, WarningsOffIsSilent) {
  LanguageWarnings = false;
  TheSession.LanguageNo = 1;
  uint32_t t0 = host.ticks;
  LoadLanguage();
  EXPECT_EQ(ScreenLines(), "\n");
  EXPECT_LT(Waited(t0), 5u);
  EXPECT_EQ(Read(root_ + "/ra/moxi.log"), "");
  EXPECT_EQ(GetText(1), "Y Yes");
}

TEST_F(LanguageTest, GarbageLanguageFileEndsInTheDefaultRecord) {
  std::mt19937 rng(7);
  std::string junk(3 * kLanguageRecordSize + 17, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  Write(root_ + "/start/LANGUAGE.RA", junk);
  Write(root_ + "/ra/ENGLISH.RAL", MakeRal({{0, "english"}}));
  for (uint8_t n : {0, 1, 2, 3, 4, 255}) {
    SCOPED_TRACE(static_cast<int>(n));
    TheSession.LanguageNo = n;
    LoadLanguage();
    EXPECT_EQ(GetText(1), "english");
    EXPECT_EQ(TheSession.LanguageNo, 0);
    CloseLanguage();
  }
  // A record cut short at the end of the file is no record.
  Write(root_ + "/start/LANGUAGE.RA", LanguageRecordBytes("Half", "x.ral").substr(0, 100));
  EXPECT_FALSE(ReadLanguageRecord(1));
}

// ---- built-in texts ----

TEST(DefaultTexts, ExactBytes) {
  const std::pair<uint16_t, const char*> cases[] = {
      {1, "Y Yes"},
      {37, "Sorry, but your access to this system has been suspended by the sysop."},
      {40, "minutes"},
      {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
      {65, "WARNING -- Time remaining:"},
      {66, "* User Inactivity Timeout, Disconnecting *"},
      {67, "You are about to be disconnected for inactivity!"},
      {68, "YN= Continue? [Yes/no/=]"},
      {98, "Choose a user (enter the line number): "},
      {117, "ON "},
      {118, "OFF"},
      {251, "Sunday"},
      {257, "Saturday"},
      {274, "Delete ending   at line #"},
      {283, "Begin your message now. Words are wrapped automaticaly."},
      {307, "To      :"},
      {322, "From    :"},
      {384, "Jan"},
      {389, "Jun"},
      {395, "Dec"},
      {477, "DD-MM-YY"},
      {480, "DD-Mmm-YY"},
      {489, "Nobody"},
      {651, "Unknown"},
      {653, "Female"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(DefaultText(n), text) << n;

  std::string heads = DefaultText(169);
  ASSERT_EQ(heads.size(), 66u);
  EXPECT_EQ(heads.find("Line"), 29u);
  EXPECT_EQ(heads.find("BaudRate"), 36u);
  EXPECT_EQ(heads.find("Status"), 47u);
  EXPECT_EQ(heads.find("Location"), 58u);

  int count = 0;
  for (uint16_t n = 0; n < kDefaultTextSlots; ++n) count += BuiltInText(n) != nullptr;
  EXPECT_EQ(count, 87);
  for (uint16_t n : {0, 3, 72, 73, 473, 654, 1000}) EXPECT_EQ(DefaultText(n), "") << n;
}

}  // namespace
}  // namespace moxi::test
