#include <deque>
#include <string>

#include "moxi/terminal/translate.h"
#include "moxi/text/control.h"
#include "unit/terminal/session_fixture.h"

namespace moxi::test {
namespace {

std::deque<uint8_t> draws;
uint8_t Scripted() {
  uint8_t v = draws.front();
  draws.pop_front();
  draws.push_back(v);  // the script repeats
  return v;
}

// The draw rule of line noise: up to three draws while above 32, excluded
// values thrown away and the character drawn again from the start.
TEST(LineNoise, DrawRule) {
  struct Case {
    const char* name;
    std::deque<uint8_t> script;
    std::string first;  // the characters the script's first pass gives
  } cases[] = {
      {"a low first draw stands", {7}, "\x07"},
      {"above 32 draws again", {200, 5}, "\x05"},
      {"the third draw stands whatever it is", {200, 100, 254}, "\xfe"},
      {"NUL is line noise too", {0}, std::string(1, '\0')},
      {"an excluded value starts over uncounted", {1, 9}, "\x09"},
      {"the backquote as third draw is excluded", {40, 50, 96, 33, 34, 35}, "#"},
  };
  for (const Case& c : cases) {
    draws = c.script;
    const std::string noise = NoiseText(Scripted);
    EXPECT_EQ(noise.size(), 51u) << c.name;
    EXPECT_EQ(noise.substr(0, c.first.size()), c.first) << c.name;
  }
}

TEST(LineNoise, RealGeneratorIsUniformAndNeverSendsACode) {
  // The generator alone: every value 0-254, none more than 25% off its share.
  int seen[256] = {};
  const int n = 255 * 400;
  for (int i = 0; i < n; ++i) ++seen[NoiseDraw()];
  EXPECT_EQ(seen[255], 0);
  for (int v = 0; v < 255; ++v) {
    EXPECT_GT(seen[v], 300) << v;
    EXPECT_LT(seen[v], 500) << v;
  }
  // The noise: control characters most of the time, never an excluded one.
  int low = 0, total = 0;
  for (int i = 0; i < 400; ++i) {
    for (unsigned char ch : NoiseText(NoiseDraw)) {
      for (int bad : {1, 6, 11, 12, 17, 19, 22, 23, 25, 26, 96}) ASSERT_NE(ch, bad);
      low += ch <= 32;
      ++total;
    }
  }
  // Drawn by the rule, about a quarter of the characters are 0-32.
  EXPECT_GT(low * 100, total * 23);
  EXPECT_LT(low * 100, total * 29);
}

// What reaches the caller is the noise as it was drawn: a ^X in it, which
// the control codes would take for the start of a command, is a character.
TEST_F(SessionTest, LineNoiseIsNeverTakenForAControlCode) {
  seam::InstallControlCodes();
  TheSettings.ControlXCommands = true;
  draws = {24, 200, 100, 124};  // ^X, then a vertical bar on the third draw
  const std::string noise = NoiseText(Scripted);
  ASSERT_EQ(noise.substr(0, 4), "\x18|\x18|");
  ControlCodes = true;
  host.comm.TakeWritten();
  seam::NoiseSource = Scripted;
  draws = {24, 200, 100, 124};
  LineNoise();
  seam::NoiseSource = NoiseDraw;
  EXPECT_EQ(host.comm.TakeWritten(), noise);
  EXPECT_TRUE(ControlCodes);
}

}  // namespace
}  // namespace moxi::test
