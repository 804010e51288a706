// Pauses over the real waiting loop after a hang-up signal: a delay of the
// door is cut short, a lock-retry pause of a save keeps its length so the
// save still makes every attempt.
#include <gtest/gtest.h>

#include "fakes.h"
#include "game_data.h"
#include "signals.h"

namespace {

struct RealWaits {
  FakeClock clock;
  PollWaiter waiter{clock};
  FakeFossil fossil;
  Platform sys{clock, waiter, fossil};
  Door door{sys, [](const char*) -> const char* { return nullptr; }};
  RealWaits() { SetSignalHangup(true); }
  ~RealWaits() { SetSignalHangup(false); }
};

TEST(Pauses, AfterAHangUpADelayIsCutShortAPauseIsNot) {
  RealWaits w;
  const std::int64_t start = w.clock.ms();
  w.sys.Delay(300);
  EXPECT_EQ(w.clock.ms() - start, 0);
  w.sys.Pause(300);
  EXPECT_EQ(w.clock.ms() - start, 300);
}

TEST(Pauses, ALockedFileIsRetriedWithFullPausesAfterAHangUp) {
  RealWaits w;
  int attempts = 0;
  const std::int64_t start = w.clock.ms();
  const int err = RetryOpen(w.door, 10, 300, false, [&] {
    ++attempts;
    return 5;  // access denied: another node holds the lock
  });
  EXPECT_EQ(err, 5);
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(w.clock.ms() - start, 10 * 300);
}

}  // namespace
