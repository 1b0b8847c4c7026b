#include "moxi/platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace moxi::clock {
namespace {

void SleepUs(long us) {
  const timespec ts{0, us * 1000};
  nanosleep(&ts, nullptr);
}

// The looks of one write call share a reading; a wait inside it, and the
// end of the outermost hold, let time be seen to pass again, never going back.
TEST(ClockHold, LooksShareOneReadingUntilAWaitOrTheEnd) {
  ASSERT_FALSE(Held());
  const uint64_t before = LookNs();
  uint64_t first = 0;
  {
    const Hold outer;
    first = LookNs();
    EXPECT_GE(first, before);
    SleepUs(200);
    EXPECT_EQ(LookNs(), first);
    {
      const Hold inner;  // a write made while writing
      EXPECT_EQ(LookNs(), first);
    }
    EXPECT_TRUE(Held());
    EXPECT_EQ(LookNs(), first) << "an inner hold must not end the outer one's reading";
    Forget();  // a wait
    const uint64_t after = LookNs();
    EXPECT_GT(after, first);
    SleepUs(200);
    EXPECT_EQ(LookNs(), after);
  }
  EXPECT_FALSE(Held());
  const uint64_t a = LookNs();
  SleepUs(200);
  EXPECT_GT(LookNs(), a) << "outside a hold every look reads the clock";
}

// Write calls in a row share the reading while the coarse clock stands
// still, and never see time go back.
TEST(ClockHold, CallsInARowShareItWithinOneCoarseStep) {
  uint64_t last = 0, lastCoarse = 0;
  int shared = 0;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t coarse = CoarseNs();
    const Hold call;
    const uint64_t now = LookNs();
    ASSERT_GE(now, last);
    if (coarse == lastCoarse && CoarseNs() == coarse) {
      EXPECT_EQ(now, last);
      ++shared;
    }
    last = now;
    lastCoarse = coarse;
  }
  EXPECT_GT(shared, 0);
  // A look outside a call is fresh, and the next call does not go back before it.
  const uint64_t outside = LookNs();
  {
    const Hold call;
    EXPECT_GE(LookNs(), outside);
  }
}

}  // namespace
}  // namespace moxi::clock
