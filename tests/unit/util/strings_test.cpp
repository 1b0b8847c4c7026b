#include "moxi/util/strings.h"

#include <gtest/gtest.h>

#include <climits>

namespace moxi {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(IntToStr, NonPositiveIsZeroAndLargestHasTenDigits) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-5), "0");
  EXPECT_EQ(IntToStr(INT32_MIN), "0");
  EXPECT_EQ(IntToStr(7), "7");
  EXPECT_EQ(IntToStr(1000), "1000");
  EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
}

TEST(ShownText, ControlCharactersBecomeQuestionMarksAndGlyphsStay) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[2J\x1b[12;20HSYSOP", "?[2J?[12;20HSYSOP"},
      {B({0, 1, 7, 8, 9, 10, 12, 13, 22, 25, 26, 27, 31, 127}), std::string(14, '?')},
      {"J\x81rgen", "J\x81rgen"},                  // code page 437 letters
      {B({32, 126, 128, 155, 176, 201, 205, 255}), B({32, 126, 128, 155, 176, 201, 205, 255})},
      {"`A14:\x06" "A", "`A14:?A"},  // a grave accent is a glyph; the interpreter never sees this text
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.in), c.out) << c.in;
}

TEST(Padding, PadsButNeverCuts) {
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("7", 2, '0'), "07");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("abcdef", 3, '.'), "abcdef");
  EXPECT_EQ(PadLeftBlank("x", 3), "  x");
  EXPECT_EQ(PadRightBlank("x", 3), "x  ");
  EXPECT_EQ(PadLeft("", 0, '0'), "");
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', 255).size(), 255u);
}

TEST(Trimming, AllFourBlankCharactersFromBothEnds) {
  std::string blanks = B({0, 9, 32, 255});
  EXPECT_EQ(Trim(blanks + "a b" + blanks), "a b");
  EXPECT_EQ(TrimLeft(blanks + "a "), "a ");
  EXPECT_EQ(TrimRight(" a" + blanks), " a");
  EXPECT_EQ(Trim(blanks), "");
  EXPECT_FALSE(IsBlank('\n'));
  EXPECT_EQ(LastChar(""), '\0');
  EXPECT_EQ(LastChar("ab"), 'b');
}

TEST(AddBackslash, TrimsAndAddsOnlyWhereNeeded) {
  struct Case { std::string in, out; } cases[] = {
      {" C:", "C:"}, {"C:\\RA", "C:\\RA\\"}, {"C:\\RA\\", "C:\\RA\\"}, {"", ""}, {"   ", ""},
      {" /tmp/bbs ", "/tmp/bbs\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << "[" << c.in << "]";
}

TEST(UpCase, LettersAndTheEightAccentedCapitals) {
  EXPECT_EQ(UpCaseStr("moxi Nora z{"), "MOXI NORA Z{");
  const int pairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128}, {145, 146}, {148, 153}, {164, 165}};
  for (const auto& p : pairs) EXPECT_EQ(static_cast<uint8_t>(UpCaseChar(static_cast<char>(p[0]))), p[1]);
  EXPECT_EQ(static_cast<uint8_t>(UpCaseChar(static_cast<char>(225))), 225);  // sharp s stays
  EXPECT_EQ(static_cast<uint8_t>(UpCaseChar(static_cast<char>(154))), 154);
}

TEST(StrToInt, StandardReadingOrZero) {
  struct Case { const char* in; int32_t out; } cases[] = {
      {" 42 ", 42}, {"+5", 5}, {"-17", -17}, {"$1F", 31}, {"$1f", 31}, {"12x", 0}, {"-", 0}, {"", 0},
      {"$", 0}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", 0},
      {"99999999999", 0}, {"1 2", 0}, {"$FFFFFFFF", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.in), c.out) << "[" << c.in << "]";
}

TEST(Hex, ByteToHexAndHexToByte) {
  EXPECT_EQ(ByteToHex(15), "0F");
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  struct Case { const char* in; uint8_t out; } cases[] = {{"1f", 31}, {"G7", 7}, {"123", 0x23}, {"", 0}, {"zz", 0}, {"fF", 255}};
  for (const auto& c : cases) EXPECT_EQ(HexToByte(c.in), c.out) << "[" << c.in << "]";
}

}  // namespace
}  // namespace moxi
