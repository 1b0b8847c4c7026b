#include "moxi/codec/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moxi {
namespace {

using Keys = std::vector<uint8_t>;

// Feeds the bytes one at a time, then lets a pending sequence time out, as the
// host does after the lone-ESC delay.
Keys Decode(const std::string& in, bool utf8 = false, bool latin1Meta = false) {
  KeyDecoder d(utf8, latin1Meta);
  Keys keys;
  uint8_t out[KeyDecoder::kMaxOut];
  for (unsigned char c : in) {
    int n = d.Feed(c, out);
    keys.insert(keys.end(), out, out + n);
  }
  if (d.Pending()) {
    int n = d.Expire(out);
    keys.insert(keys.end(), out, out + n);
  }
  EXPECT_FALSE(d.Pending());
  return keys;
}

Keys Ext(uint8_t scan) { return {0, scan}; }

struct Case {
  const char* name;
  std::string in;
  Keys out;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain", "aZ1 \r", {'a', 'Z', '1', ' ', '\r'}},
      {"ctrl bytes", std::string("\x01\x03\x09", 3), {1, 3, 9}},
      {"DEL is backspace", "\x7f", {8}},
      {"lone ESC", "\x1b", {27}},
      {"ESC then Enter", "\x1b\r", {27, '\r'}},
      {"xterm F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
      {"xterm F5", "\x1b[15~", Ext(0x3F)},
      {"xterm F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0, 0x40, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0x44}},
      {"F11 F12", "\x1b[23~\x1b[24~", {0, 0x85, 0, 0x86}},
      {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
      {"rxvt F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
      {"xterm Alt-F1", "\x1b[1;3P", Ext(0x68)},
      {"xterm Alt-F4", "\x1b[1;3S", Ext(0x6B)},
      {"xterm Alt-F5", "\x1b[15;3~", Ext(0x6C)},
      {"xterm Alt-F10", "\x1b[21;3~", Ext(0x71)},
      {"rxvt Alt-F1 (ESC prefix)", "\x1b\x1b[11~", Ext(0x68)},
      {"Alt-F2 as ESC + SS3", "\x1b\x1bOQ", Ext(0x69)},
      {"Shift-F1 Ctrl-F1", "\x1b[1;2P\x1b[1;5P", {0, 0x54, 0, 0x5E}},
      {"old xterm Ctrl-F1", "\x1bO5P", Ext(0x5E)},
      {"arrows CSI", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
      {"arrows SS3", "\x1bOA\x1bOB\x1bOD\x1bOC", {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
      {"home end xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F}},
      {"home end tmux/screen", "\x1b[1~\x1b[4~", {0, 0x47, 0, 0x4F}},
      {"home end rxvt", "\x1b[7~\x1b[8~", {0, 0x47, 0, 0x4F}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
      {"xterm ctrl-left/right", "\x1b[1;5D\x1b[1;5C", {0, 0x73, 0, 0x74}},
      {"old xterm ctrl-left", "\x1b[5D", Ext(0x73)},
      {"rxvt ctrl-left/right", "\x1bOd\x1bOc", {0, 0x73, 0, 0x74}},
      {"rxvt shift arrow", "\x1b[d", Ext(0x4B)},
      {"rxvt ctrl-home", "\x1b[7^", Ext(0x77)},
      {"alt arrows", "\x1b[1;3A", Ext(0x98)},
      {"shift-tab", "\x1b[Z", Ext(0x0F)},
      {"sysop alt letters", "\x1bj\x1bg\x1bh\x1bl\x1bn\x1bo\x1bq\x1bs",
       {0, 0x24, 0, 0x22, 0, 0x23, 0, 0x26, 0, 0x31, 0, 0x18, 0, 0x10, 0, 0x1F}},
      {"alt upper case", "\x1bJ\x1bS", {0, 0x24, 0, 0x1F}},
      {"alt digit", "\x1b" "1\x1b" "0", {0, 0x78, 0, 0x81}},
      {"ESC O alone is Alt-O", "\x1bO", Ext(0x18)},
      {"ESC ESC then letter", "\x1b\x1bq", {27, 0, 0x10}},
      {"ESC ESC alone", "\x1b\x1b", {27, 27}},
      {"keypad application", "\x1bOp\x1bOy\x1bOM", {'0', '9', '\r'}},
      {"unknown CSI dropped", "\x1b[99~x\x1b[1;5Xy", {'x', 'y'}},
      {"mouse/private reports dropped", "\x1b[<0;10;5M\x1b[?1;2c\x1b[Ia", {'a'}},
      {"control byte aborts a sequence", "\x1b[12\r", {'\r'}},
      {"ESC restarts inside a sequence", "\x1b[1;\x1b[A", Ext(0x48)},
      {"cut-off sequence dropped at timeout", "\x1b[1;5", {}},
      {"huge parameters clamp", "\x1b[999999999999999;3~z", {'z'}},
  };
  return cases;
}

TEST(KeyDecoder, Table) {
  for (const Case& c : Cases()) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

TEST(KeyDecoder, OneStreamOfAllKeys) {
  // All the cases back to back in one stream: no sequence leaks state into the next.
  std::string in;
  Keys want;
  for (const Case& c : Cases()) {
    KeyDecoder probe;
    uint8_t out[KeyDecoder::kMaxOut];
    for (unsigned char ch : c.in) probe.Feed(ch, out);
    if (probe.Pending()) continue;  // needs the timeout to finish
    in += c.in;
    want.insert(want.end(), c.out.begin(), c.out.end());
  }
  EXPECT_EQ(Decode(in), want);
}

TEST(KeyDecoder, PendingOnlyInsideSequences) {
  KeyDecoder d;
  uint8_t out[KeyDecoder::kMaxOut];
  EXPECT_EQ(d.Feed('a', out), 1);
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(d.Feed(0x1B, out), 0);
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(d.Feed('[', out), 0);
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(d.Feed('A', out), 2);
  EXPECT_EQ(out[1], 0x48);
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, EndlessSequenceNeverWedges) {
  // Ten thousand parameter bytes, then an ordinary key: the key still comes.
  std::string in = "\x1b[" + std::string(10000, '1') + std::string(10000, ';');
  EXPECT_EQ(Decode(in + "~k"), Keys({'k'}));
  EXPECT_EQ(Decode(in + "\rk"), Keys({'\r', 'k'}));
  // Cut off: the timeout drops it and the decoder is ready again.
  EXPECT_EQ(Decode(in), Keys());
}

TEST(KeyDecoder, SurplusSs3ParametersCarryNoModifier) {
  // More ';' than parameter slots: the key comes plain, nothing read past the slots.
  EXPECT_EQ(Decode("\x1bO;;;;A"), Ext(scan::Up));
  EXPECT_EQ(Decode("\x1bO;;;;;;;;;;;;A"), Ext(scan::Up));
  EXPECT_EQ(Decode("\x1b\x1bO;;;;;O"), Keys());
}

TEST(KeyDecoder, Utf8TerminalGivesCodePage437) {
  EXPECT_EQ(Decode("\xc3\xa9", true), Keys({0x82}));          // é
  EXPECT_EQ(Decode("\xe2\x96\x91", true), Keys({0xB0}));      // light shade
  EXPECT_EQ(Decode("\xe2\x82\xac" "a", true), Keys({'a'}));   // euro: no such key
  EXPECT_EQ(Decode("\xe2\x82" "a", true), Keys({'a'}));       // malformed, then a
  EXPECT_EQ(Decode("\xe2\x82", true), Keys());                // cut off
  // A lead byte alone is the eighth-bit Meta form of Alt-C.
  EXPECT_EQ(Decode("\xc3" "a", true), Keys({0, 0x2E, 'a'}));
  // Without UTF-8 the bytes are code page 437 already.
  EXPECT_EQ(Decode("\x82", false), Keys({0x82}));
}

// A UTF-8 terminal's characters reach the kit as code page 437, also when a
// character comes in two reads (the decoder takes a byte at a time); one
// that code page 437 lacks is dropped.
// Without UTF-8 the bytes are code page 437 already; with MOXI_META8BIT an
// eighth-bit byte is an Alt key either way.
TEST(KeyDecoder, CharactersOfEachTerminalAsCodePage437) {
  struct {
    const char* name;
    std::string in;
    bool utf8, meta8;
    Keys out;
  } cases[] = {
      {"e acute", "\xc3\xa9", true, false, {0x82}},
      {"u umlaut", "\xc3\xbc", true, false, {0x81}},
      {"pound", "\xc2\xa3", true, false, {0x9C}},
      {"one half", "\xc2\xbd", true, false, {0xAB}},
      {"box lines", "\xe2\x94\x80\xe2\x95\x94\xe2\x95\x9d", true, false, {0xC4, 0xC9, 0xBC}},
      {"no such character (euro, CJK) is dropped", "\xe2\x82\xac" "a\xe4\xb8\xad", true, false, {'a'}},
      {"in a word", "Caf\xc3\xa9!", true, false, {'C', 'a', 'f', 0x82, '!'}},
      {"code page 437 terminal", "Caf\x82", false, false, {'C', 'a', 'f', 0x82}},
      {"eighth-bit Alt-q on a code page 437 terminal", "\xf1", false, true, {0, 0x10}},
      {"eighth-bit Alt-q on a UTF-8 terminal", "\xf1", true, false, {0, 0x10}},
  };
  for (auto& c : cases) EXPECT_EQ(Decode(c.in, c.utf8, c.meta8), c.out) << c.name;
}

// Every form in which the terminals we know send Alt-F1 .. Alt-F10.
TEST(KeyDecoder, AltFunctionKeysInEveryTerminalsForm) {
  // The unmodified F-key of each terminal; Alt comes as a modifier
  // parameter (xterm, tmux with xterm-keys) or as an ESC before the key
  // (Linux console, rxvt, screen, tmux without xterm-keys).
  const char* const xterm[10] = {"\x1b[1;3P", "\x1b[1;3Q", "\x1b[1;3R", "\x1b[1;3S", "\x1b[15;3~",
                                 "\x1b[17;3~", "\x1b[18;3~", "\x1b[19;3~", "\x1b[20;3~", "\x1b[21;3~"};
  const char* const oldXterm[4] = {"\x1bO3P", "\x1bO3Q", "\x1bO3R", "\x1bO3S"};
  const char* const linuxFn[10] = {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E",
                                   "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  const char* const rxvtFn[10] = {"\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~",
                                  "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  const char* const screenFn[10] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~",
                                    "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  for (int n = 0; n < 10; ++n) {
    const Keys want = Ext(static_cast<uint8_t>(scan::AltF1 + n));
    const std::string esc = "\x1b";
    EXPECT_EQ(Decode(xterm[n]), want) << "xterm / tmux xterm-keys Alt-F" << n + 1;
    if (n < 4) {
      EXPECT_EQ(Decode(oldXterm[n]), want) << "old xterm Alt-F" << n + 1;
    }
    EXPECT_EQ(Decode(esc + linuxFn[n]), want) << "Linux console Alt-F" << n + 1;
    EXPECT_EQ(Decode(esc + rxvtFn[n]), want) << "rxvt Alt-F" << n + 1;
    EXPECT_EQ(Decode(esc + screenFn[n]), want) << "screen / tmux Alt-F" << n + 1;
    EXPECT_EQ(Decode(esc + screenFn[n], true), want) << "UTF-8 terminal Alt-F" << n + 1;
  }
}

// The sysop's Alt letters and arrows in each way a terminal sends them.
TEST(KeyDecoder, SysopKeysFromRealTerminals) {
  struct { const char* name; std::string in; bool utf8, latin1; Keys out; } cases[] = {
      {"ESC + letter", "\x1bq\x1bh\x1bl", true, false, {0, 0x10, 0, 0x23, 0, 0x26}},
      {"8-bit meta bytes", "\xf1\xe8\xec", true, false, {0, 0x10, 0, 0x23, 0, 0x26}},
      {"8-bit meta, then a key", "\xf3x", true, false, {0, 0x1F, 'x'}},
      {"8-bit meta at the timeout", "\xea", true, false, {0, 0x24}},
      {"8-bit meta digit", "\xb1", true, false, {0, 0x78}},
      {"a UTF-8 letter is no meta key", "\xc3\xb1", true, false, {0xA4}},
      {"UTF-8 encoded meta (eightBitInput)", "\xc3\xb1\xc3\xa7", true, true, {0, 0x10, 0, 0x22}},
      {"UTF-8 encoded meta leaves other text", "\xe2\x96\x91", true, true, {0xB0}},
      {"broken UTF-8 after two bytes is dropped", "\xe2\x96x", true, false, {'x'}},
      {"modifyOtherKeys Alt-q", "\x1b[27;3;113~", true, false, {0, 0x10}},
      {"CSI u Alt-s", "\x1b[115;3u", true, false, {0, 0x1F}},
      {"CSI u Ctrl-Alt-s is no PC key", "\x1b[115;7u", true, false, {}},
      {"Up Down normal mode", "\x1b[A\x1b[B", true, false, {0, 0x48, 0, 0x50}},
      {"Up Down application mode", "\x1bOA\x1bOB", true, false, {0, 0x48, 0, 0x50}},
  };
  for (auto& c : cases) EXPECT_EQ(Decode(c.in, c.utf8, c.latin1), c.out) << c.name;
}

TEST(KeyDecoder, AltScanCodes) {
  struct { uint8_t ch, scan; } table[] = {{'q', 0x10}, {'w', 0x11}, {'o', 0x18}, {'p', 0x19},
                                          {'a', 0x1E}, {'s', 0x1F}, {'l', 0x26}, {'z', 0x2C},
                                          {'m', 0x32}, {'9', 0x80}, {'!', 0}};
  for (auto& t : table) EXPECT_EQ(AltScanCode(t.ch), t.scan) << t.ch;
}

}  // namespace
}  // namespace moxi
