#include "moxi/text/display.h"

#include <string>

#include "text_fixture.h"

namespace moxi::test {
namespace {

class DisplayTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ResetDisplayState();
    for (const char* d : {"/lang", "/text"}) ASSERT_TRUE(MakeDir(root_ + d));
    SetStr(LanguageRecord, lang::DisplayDir, root_ + "/lang");
    SetStr(ConfigImage, cfg::TextFileDir, root_ + "/text");
    StartDoorOnFakePort();
  }
  // Lines "L1\r\n" .. "Ln\r\n".
  static std::string Lines(int n) {
    std::string s;
    // Appended piece by piece: GCC 12 at -O3 takes "L" + string&& for an
    // overlapping copy (a false -Wrestrict).
    for (int i = 1; i <= n; ++i) s.append("L").append(std::to_string(i)).append("\r\n");
    return s;
  }
};

TEST_F(DisplayTest, SearchOrderByDirectoryAndTerminal) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // relative to root_
    bool ansi, avatar, rip;
    std::string expect;  // relative to root_, "" for none
  };
  const Case cases[] = {
      {"ANSI caller takes .ANS over .ASC", {"/lang/WELCOME.ANS", "/lang/WELCOME.ASC"}, true, false, false,
       "/lang/WELCOME.ANS"},
      {"plain caller tries only .ASC", {"/lang/WELCOME.ANS", "/lang/WELCOME.ASC"}, false, false, false,
       "/lang/WELCOME.ASC"},
      {"AVATAR before ANSI", {"/lang/WELCOME.ANS", "/lang/WELCOME.AVT"}, true, true, false, "/lang/WELCOME.AVT"},
      {"RIP first when the caller has it", {"/lang/WELCOME.RIP", "/lang/WELCOME.AVT"}, true, true, true,
       "/lang/WELCOME.RIP"},
      {"language directory before the program's", {"/prog/WELCOME.ANS", "/lang/WELCOME.ASC"}, true, false, false,
       "/lang/WELCOME.ASC"},
      {"program directory before the current one", {"/start/WELCOME.ASC", "/prog/WELCOME.ASC"}, false, false,
       false, "/prog/WELCOME.ASC"},
      {"current directory before the BBS's texts", {"/text/WELCOME.ASC", "/start/WELCOME.ASC"}, false, false,
       false, "/start/WELCOME.ASC"},
      {"BBS text directory last", {"/text/WELCOME.ASC"}, false, false, false, "/text/WELCOME.ASC"},
      {"bare name without extension as the last try", {"/start/WELCOME", "/text/WELCOME.ANS"}, false, false,
       false, "/start/WELCOME"},
      {"letter case of the files does not matter", {"/lang/welcome.asc"}, false, false, false,
       "/lang/welcome.asc"},
      {"nothing to show", {"/lang/WELCOME.ANS"}, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : c.files) Write(root_ + f, "x");
    AnsiMode = c.ansi;
    AvatarMode = c.avatar;
    SetExU8(ei::RipGraphics, c.rip ? 1 : 0);
    const std::string found = FindDisplayFile("WELCOME");
    EXPECT_EQ(found.empty() ? "" : AbsolutePath(HostPath(found)), c.expect.empty() ? "" : root_ + c.expect);
    for (const std::string& f : c.files) FileDelete(root_ + f);
  }
}

TEST_F(DisplayTest, NameWithDirectoryOrExtensionIsOpenedAsItStands) {
  Write(root_ + "/text/NEWS.TXT", "news\r\n");
  Write(root_ + "/lang/NEWS.TXT.ASC", "wrong\r\n");
  EXPECT_EQ(DisplayFile(root_ + "/TEXT/news.txt", "", 0), kDisplayDone);
  EXPECT_EQ(Caller(), "news\r\n");
  EXPECT_EQ(DisplayFile("NEWS.TXT", "", 0), kDisplayNotFound);  // no search for it
  EXPECT_EQ(Caller(), "");
}

TEST_F(DisplayTest, MissingFileShowsNothingAndLeavesNoDisplayRunning) {
  EXPECT_EQ(DisplayFile("NOSUCH", "sS", 1), kDisplayNotFound);
  EXPECT_EQ(Caller(), "");
  EXPECT_FALSE(DisplayInProgress);
  EXPECT_TRUE(StopKeys.empty());
}

TEST_F(DisplayTest, WholeFileWithoutPagingInOrder) {
  std::string big;
  for (int i = 0; i < 40; ++i) big += "line " + std::to_string(i) + " " + std::string(60, 'a' + i % 26) + "\r\n";
  Write(root_ + "/lang/BIG.ASC", big);
  SetExU16(ei::ScreenLength, 24);
  EXPECT_EQ(DisplayFile("BIG", "", 0), kDisplayDone);
  EXPECT_EQ(Caller(), big);
  EXPECT_FALSE(DisplayInProgress);
}

// Files that end in every position around the 128-byte chunks and the
// blocks read from the system reach the caller whole and in order: without
// paging or stop keys (several chunks per write), with stop keys (a chunk
// per write) and with paging on a long screen (no line ends, so no prompt).
TEST_F(DisplayTest, EverySizeAroundChunksAndBlocksArrivesWhole) {
  SetExU16(ei::ScreenLength, 24);
  const size_t block = kDisplayReadBlock;
  const size_t sizes[] = {0, 1, 127, 128, 129, 256, block - 1, block, block + 1, block + 128, 2 * block + 130};
  struct Mode {
    const char* what;
    const char* stopKeys;
    uint8_t paging;
  };
  const Mode modes[] = {{"no paging, no stop keys", "", 0}, {"stop keys", "sS", 0}, {"paging", "", 1}};
  uint32_t seed = 7;
  for (size_t size : sizes) {
    // Letters and digits that differ from chunk to chunk, a CR now and then.
    std::string text;
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += i % 61 == 60 ? '\r' : static_cast<char>("abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 16) % 36]);
    }
    Write(root_ + "/lang/SIZED.ASC", text);
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(m.what) + ", " + std::to_string(size) + " bytes");
      EXPECT_EQ(DisplayFile("SIZED", m.stopKeys, m.paging), kDisplayDone);
      const std::string got = Caller();
      EXPECT_EQ(got.size(), text.size());
      EXPECT_TRUE(got == text) << "the bytes differ";
    }
  }
}

// Pages of a 12-line file on a 5-line screen (4 lines a page), the prompt
// answered with each key of "YN= Continue? [Yes/no/=]".
TEST_F(DisplayTest, MorePromptAnswers) {
  Write(root_ + "/lang/LONG.ASC", Lines(12));
  SetExU16(ei::ScreenLength, 5);
  const std::string prompt = "Continue? [Yes/no/=]";
  std::string erase;
  for (size_t i = 0; i < prompt.size(); ++i) erase += "\b \b";
  struct Case {
    const char* what;
    std::string keys;
    char result;
    int prompts;
    std::string lastShown;
  };
  const Case cases[] = {
      {"continue key pages on (a prompt also after the last full page)", "yY\r", kDisplayDone, 3, "L12\r\n"},
      {"extended keys and others are ignored", std::string("x\0\x3b", 3) + "yyy", kDisplayDone, 3, "L12\r\n"},
      {"non-stop key shows the rest without pauses", "=", kDisplayDone, 1, "L12\r\n"},
      {"stop key ends the display", "yn", kDisplayStopped, 2, "L8\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.PushKeys(c.keys);
    EXPECT_EQ(DisplayFile("LONG", "", 1), c.result);
    const std::string out = Caller();
    size_t prompts = 0;
    for (size_t at = 0; (at = out.find(prompt, at)) != std::string::npos; at += prompt.size()) ++prompts;
    EXPECT_EQ(prompts, static_cast<size_t>(c.prompts)) << out;
    EXPECT_EQ(out.rfind("L1\r\nL2\r\nL3\r\nL4\r\n", 0), 0u) << out;
    EXPECT_EQ(out.find("L5"), out.find(erase) + erase.size()) << "the prompt is erased before the next page";
    const size_t last = out.rfind(c.lastShown);
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_EQ(out.find("L", last + c.lastShown.size()), std::string::npos) << out;
    EXPECT_FALSE(DisplayInProgress);
    EXPECT_TRUE(StopKeys.empty());
    EXPECT_FALSE(host.KeyPressed());
  }
}

// A coloured text 68: its keys are its first three characters wherever the
// colour code stands, the prompt comes in that colour, and only what the
// caller saw is rubbed out.
TEST_F(DisplayTest, MorePromptInTheTextsColour) {
  const std::string prompt = "Continue? [Yes/no/=]";
  std::string erase;
  for (size_t i = 0; i < prompt.size(); ++i) erase += "\b \b";
  for (const char* list : {"68 11 YN= Continue? [Yes/no/=]\n", "68 11 YN= Continue? [Yes/no/=]\\xFF\\xFF\n"}) {
    SCOPED_TRACE(list);
    UseTextList(list);
    SetStr(LanguageRecord, lang::DisplayDir, root_ + "/lang");
    Write(root_ + "/lang/LONG.ASC", Lines(12));
    SetExU16(ei::ScreenLength, 5);
    AnsiMode = true;
    RemoteAttr = TextAttr = 7;
    host.PushKeys("=");
    EXPECT_EQ(DisplayFile("LONG", "", 1), kDisplayDone);
    const std::string out = Caller();
    EXPECT_EQ(out.find('`'), std::string::npos) << out;
    // Cyan, then the text's light cyan, the prompt, and back to light grey.
    EXPECT_NE(out.find("L4\r\n\x1b[36m\x1b[1m" + prompt + "\x1b[0m" + erase + "L5\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("L12\r\n"), std::string::npos) << out;
    EXPECT_FALSE(host.KeyPressed());
    CloseLanguage();
  }
}

TEST_F(DisplayTest, TinyScreenLengthShowsWithoutPausing) {
  Write(root_ + "/lang/LONG.ASC", Lines(30));
  for (uint16_t len : {0, 1}) {
    SetExU16(ei::ScreenLength, len);
    EXPECT_EQ(DisplayFile("LONG", "", 1), kDisplayDone);
    EXPECT_EQ(Caller(), Lines(30));
  }
}

TEST_F(DisplayTest, StopKeyEndsTheDisplayAndIsTheResult) {
  std::string big;
  for (int i = 0; i < 200; ++i) big += "line " + std::to_string(i) + "\r\n";
  Write(root_ + "/lang/BIG.ASC", big);
  host.comm.Push("xs");  // x is dropped, s stops
  EXPECT_EQ(DisplayFile("BIG", "sS", 0), 's');
  EXPECT_LT(Caller().size(), big.size());
  EXPECT_FALSE(DisplayInProgress);
  EXPECT_TRUE(StopKeys.empty());
  EXPECT_FALSE(CharWaiting());
}

TEST_F(DisplayTest, WithoutStopKeysTheFirstKeyTypedIsTheResult) {
  Write(root_ + "/lang/SHORT.ASC", "hello\r\n");
  host.PushKeys("q");
  EXPECT_EQ(DisplayFile("SHORT", "", 0), 'q');
  EXPECT_EQ(Caller(), "hello\r\n");
}

}  // namespace
}  // namespace moxi::test
