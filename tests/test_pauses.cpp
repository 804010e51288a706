// Pauses over the real waiting loop after a hang-up signal: a delay of the
// door is cut short, a lock-retry pause of a save keeps its length so the
// save goes on trying, but never past the grace that follows the hang-up.
#include <gtest/gtest.h>

#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game_files.h"
#include "platform/dos_file.h"
#include "platform/signals.h"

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

// Every pause after the hang-up takes its length out of one grace: what is
// left of it bounds the next, and once it is over a pause takes nothing.
TEST(Pauses, PausesAfterAHangUpShareOneGrace) {
  RealWaits w;
  const struct {
    int pause;
    std::int64_t took;
  } steps[] = {{500, 500}, {200, 200}, {500, kHangupGraceMs - 700}, {300, 0}, {0, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.pause);
    const std::int64_t before = w.clock.ms();
    w.sys.Pause(s.pause);
    EXPECT_EQ(w.clock.ms() - before, s.took);
  }
  EXPECT_EQ(w.clock.GraceLeftMs(), 0);
}

TEST(Pauses, WithTheCallerThereAPauseIsWhole) {
  Rig rig;
  EXPECT_EQ(rig.clock.GraceLeftMs(), -1);
  const std::int64_t start = rig.clock.ms();
  rig.sys.Pause(5000);
  EXPECT_EQ(rig.clock.ms() - start, 5000);
}

// A lock another node holds is retried after a hang-up for what is left of
// the grace, not for all the attempts, and the outcome says why it stopped.
TEST(Pauses, ALockedFileIsRetriedAfterAHangUpWithinTheGraceOnly) {
  TempDir dir;
  dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 1, 1, 1));
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  RealWaits w;
  DosFile f;
  RetryOutcome how;
  const std::int64_t start = w.clock.ms();
  const int err = RetryOpen(
      w.door.sys, 10, 300, false, [&] { return f.Open(w.door.dos, "QUINTLE.USR", dosmode::kReadWriteDenyWrite); },
      &how);
  EXPECT_EQ(err, doserr::kAccessDenied);
  EXPECT_EQ(w.clock.ms() - start, kHangupGraceMs);
  EXPECT_EQ(how.attempts, 4) << "at 0, 300, 600 and at the end of the grace";
  EXPECT_TRUE(how.cut_by_hangup);
}

// A hang-up in the middle of a save's retries: the attempts go on from its
// moment for the grace, then stop.
TEST(Pauses, AHangUpDuringTheRetriesLeavesThemTheGrace) {
  TempDir dir;
  dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 1, 1, 1));
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  Rig rig;
  rig.clock.At(1000, [] { SetSignalHangup(true); });
  DosFile f;
  RetryOutcome how;
  const std::int64_t start = rig.clock.ms();
  const int err = RetryOpen(
      rig.door.sys, 50, 200, false, [&] { return f.Open(rig.door.dos, "QUINTLE.USR", dosmode::kReadWriteDenyWrite); },
      &how);
  SetSignalHangup(false);
  EXPECT_EQ(err, doserr::kAccessDenied);
  EXPECT_EQ(rig.clock.ms() - start, 1000 + kHangupGraceMs);
  EXPECT_EQ(how.attempts, 1 + (1000 + kHangupGraceMs) / 200);
  EXPECT_TRUE(how.cut_by_hangup);
}

// What no retry changes is final at once, hang-up or not; a file that is
// not there is waited for only when asked.
TEST(Pauses, AFinalRefusalIsNotRetried) {
  TempDir dir;
  ASSERT_EQ(mkdir("Quintle.Usr", 0755), 0);
  ASSERT_EQ(mkfifo("QuinHigh.Usr", 0644), 0);
  const struct {
    const char* name;
    bool wait_for_missing;
    int err;
    int attempts;
  } cases[] = {
      {"QUINTLE.USR", true, doserr::kAccessDenied, 1},   // a directory
      {"QuinHigh.Usr", true, doserr::kAccessDenied, 1},  // a FIFO
      {"quintle.cfg", false, doserr::kFileNotFound, 1},
      {"quintle.cfg", true, doserr::kFileNotFound, 20},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig;
    DosFile f;
    RetryOutcome how;
    const std::int64_t start = rig.clock.ms();
    EXPECT_EQ(RetryOpen(
                  rig.door.sys, 20, 200, k.wait_for_missing,
                  [&] { return f.Open(rig.door.dos, k.name, dosmode::kReadDenyWrite); }, &how),
              k.err);
    EXPECT_EQ(how.attempts, k.attempts);
    EXPECT_EQ(rig.clock.ms() - start, k.attempts == 1 ? 0 : 20 * 200);
    EXPECT_FALSE(how.cut_by_hangup);
  }
}

}  // namespace
