#include "moxi/text/display.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "moxi/platform/exit.h"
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
    TheSettings.TextFileDir = root_ + "/text";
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
    TheSession.AnsiMode = c.ansi;
    TheSession.AvatarMode = c.avatar;
    TheSession.RipGraphics = c.rip ? 1 : 0;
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
  TheSession.ScreenLength = 24;
  EXPECT_EQ(DisplayFile("BIG", "", 0), kDisplayDone);
  EXPECT_EQ(Caller(), big);
  EXPECT_FALSE(DisplayInProgress);
}

// Files that end in every position around the 128-byte chunks and the
// blocks read from the system reach the caller whole and in order: without
// paging or stop keys (several chunks per write), with stop keys (a chunk
// per write) and with paging on a long screen (no line ends, so no prompt).
TEST_F(DisplayTest, EverySizeAroundChunksAndBlocksArrivesWhole) {
  TheSession.ScreenLength = 24;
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
  TheSession.ScreenLength = 5;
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
    TheSession.ScreenLength = 5;
    TheSession.AnsiMode = true;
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

// An AVATAR screen pauses where its ANSI twin does: the arguments of its
// sequences (colours 0x0A, 0x0C and 0x0D, a cursor position, repeat counts)
// are no line feeds, form feeds or carriage returns, also when a sequence
// spans two chunks; a repeat counts as the characters it stands for.
TEST_F(DisplayTest, AvatarScreenPausesWhereItsAnsiTwinDoes) {
  struct Piece {
    std::string avatar, ansi;
  };
  const Piece colours[] = {{"\x16\x01\x0A", "\x1b[1;32m"}, {"\x16\x01\x0C", "\x1b[1;31m"}, {"\x16\x01\x0D", "\x1b[1;35m"}};
  const Piece extras[] = {
      {"\x19-\x0A", std::string(10, '-')},
      {"\x19*\x5A", std::string(90, '*')},  // wraps once on both
      {"\x16\x08\x0D\x0A", "\x1b[13;10H"},
      {"\x16\x19\x02=-\x0C", "=-=-=-=-=-=-=-=-=-=-=-=-"},
      {"\x16\x0C\x0A\x0D\x0A", ""},  // a filled area: nothing drawn at the cursor
  };
  std::string avatar, ansi;
  for (int i = 1; i <= 40; ++i) {
    const Piece& c = colours[i % 3];
    avatar += c.avatar + "L" + std::to_string(i);
    ansi += c.ansi + "L" + std::to_string(i);
    if (i % 6 == 0) {
      const Piece& e = extras[(i / 6 - 1) % 5];
      avatar += e.avatar;
      ansi += e.ansi;
    }
    avatar += "\r\n";
    ansi += "\r\n";
  }
  Write(root_ + "/lang/TWIN.AVT", avatar);
  Write(root_ + "/lang/TWIN.ANS", ansi);
  TheSession.ScreenLength = 24;
  const std::string prompt = "Continue? [Yes/no/=]";
  // The number of the last line shown before each prompt.
  const auto pauses = [&](bool avatarMode) {
    TheSession.AnsiMode = true;
    TheSession.AvatarMode = avatarMode;
    host.PushKeys("y");
    EXPECT_EQ(DisplayFile("TWIN", "", 1), kDisplayDone);
    const std::string out = Caller();
    std::vector<int> lines;
    for (size_t at = 0; (at = out.find(prompt, at)) != std::string::npos; at += prompt.size())
      lines.push_back(std::atoi(out.c_str() + out.rfind('L', at) + 1));
    return lines;
  };
  const std::vector<int> ansiPauses = pauses(false);
  EXPECT_EQ(ansiPauses, std::vector<int>{22});
  EXPECT_EQ(pauses(true), ansiPauses);
}

TEST_F(DisplayTest, TinyScreenLengthShowsWithoutPausing) {
  Write(root_ + "/lang/LONG.ASC", Lines(30));
  for (uint16_t len : {0, 1}) {
    TheSession.ScreenLength = len;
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

// A line that has taken everything ends the display at once: no slice given
// up, no tick spent after the last byte went.
TEST_F(DisplayTest, AnEmptiedLineEndsTheWaitWithoutGivingUpATick) {
  Write(root_ + "/lang/SHORT.ASC", "hello\r\n");
  for (const char* stopKeys : {"", "sS"}) {
    const uint32_t ticks = host.ticks;
    const int slices = host.releaseCount, delays = host.delayCount;
    EXPECT_EQ(DisplayFile("SHORT", stopKeys, 0), kDisplayDone);
    EXPECT_EQ(Caller(), "hello\r\n");
    EXPECT_EQ(host.ticks, ticks) << stopKeys;
    EXPECT_EQ(host.releaseCount, slices) << stopKeys;
    EXPECT_EQ(host.delayCount, delays) << stopKeys;
  }
}

// The wait for the caller's line at the end of a display: a line that keeps
// the file's bytes unsent (until they are purged), and one event while the
// kit waits on it.
class DisplayEndTest : public DisplayTest {
 protected:
  enum class Event { None, Signal, StopKey, CarrierLost };
  void SetUp() override {
    DisplayTest::SetUp();
    InstallFaultHandlers();
    Write(root_ + "/lang/SHORT.ASC", "hello\r\n");
  }
  void TearDown() override {
    SendHook = nullptr;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      signal(sig, SIG_DFL);
    char buf[64];
    while (read(SignalWakeFd(), buf, sizeof buf) > 0) {
    }
    ResetExitState();
    DisplayTest::TearDown();
  }
  static void Stuck(bool stuck) {
    uint16_t& bits = static_cast<FakeHost&>(CurrentHost()).comm.statusBits;
    bits = stuck ? bits & static_cast<uint16_t>(~CommDevice::kOutputEmpty) : bits | CommDevice::kOutputEmpty;
  }
  // The line stops draining with the file's last byte.
  static void StopDraining(uint8_t ch) {
    if (ch != '\n' || sent_) return;
    sent_ = true;
    Stuck(true);
  }
  // Brings `ev` at the first wait (of any kind) after the file was sent.
  void At(Event ev) {
    sent_ = fired_ = false;
    firedAt_ = endedAt_ = 0;
    const int purges = host.comm.purgeCount;
    auto fire = [this, ev, purges](FakeHost& h) {
      if (h.comm.purgeCount != purges) Stuck(false);  // a purge empties the line
      if (!sent_ || fired_) return;
      fired_ = true;
      firedAt_ = h.ticks;
      if (ev == Event::Signal) raise(SIGTERM);
      if (ev == Event::StopKey) h.comm.Push("s");
      if (ev == Event::CarrierLost) h.comm.SetCarrier(false);
    };
    host.onIdle = fire;
    host.onDelay = fire;
    SendHook = StopDraining;
    AddExitRoutine([] { endedAt_ = CurrentHost().Ticks(); });
  }
  static inline bool sent_ = false;
  static inline uint32_t endedAt_ = 0;
  bool fired_ = false;
  uint32_t firedAt_ = 0;
};

// A display file has no size limit (it may be endless), so a stop signal
// ends it between chunks, also where no key poll runs (a local program).
TEST_F(DisplayEndTest, AStopSignalEndsAnEndlessFileOnTheLocalScreen) {
  Write(root_ + "/lang/ENDLESS.ASC", std::string(1 << 20, 'x'));
  DoorStarted = false;
  raise(SIGTERM);
  EXPECT_THROW(DisplayFile("ENDLESS", "", 0), FakeExit);
  ResetDisplayState();
}

TEST_F(DisplayEndTest, EndsOnASignalAStopKeyOrACarrierLossElseAfterTheLimit) {
  struct Case {
    Event ev;
    const char* stopKeys;
    bool ends;    // the door ends (a stop signal, or the watch finding the carrier gone)
    char result;  // else what the display answers
  } cases[] = {
      {Event::Signal, "", true, 0},
      {Event::Signal, "sS", true, 0},
      {Event::StopKey, "sS", false, 's'},
      {Event::CarrierLost, "", true, 0},
      {Event::CarrierLost, "sS", true, 0},
      {Event::None, "sS", false, kDisplayDone},
      {Event::None, "", false, kDisplayDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.ev)) + " '" + c.stopKeys + "'");
    host.comm.statusBits = CommDevice::kCarrier | CommDevice::kOutputEmpty;
    host.comm.input.clear();
    ResetExitState();
    At(c.ev);
    const uint32_t start = host.ticks;
    bool ended = false;
    char result = 0;
    try {
      result = DisplayFile("SHORT", c.stopKeys, 0);
    } catch (const FakeExit&) {
      ended = true;
    }
    const uint32_t end = ended ? endedAt_ : host.ticks;
    EXPECT_EQ(ended, c.ends);
    if (!c.ends) {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(host.comm.output.substr(0, 7), "hello\r\n");
    if (c.ev == Event::None) {
      EXPECT_GE(end - start, kDrainLimitTicks);
    } else {
      ASSERT_TRUE(fired_);
      EXPECT_LE(end - firedAt_, 1u) << "waited on after the event";
    }
    ResetDisplayState();
    Stuck(false);
    SetStopKeys("");
    host.comm.TakeWritten();
  }
}

}  // namespace
}  // namespace moxi::test
