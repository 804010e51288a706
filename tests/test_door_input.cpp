// Keys, hot keys, sysop keys and the time limits, on the fake clock.
#include <gtest/gtest.h>

#include <string>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"
#include "platform/signals.h"

namespace {

constexpr std::int64_t kMinute = 60000;

// 10:30:00.00 on the fake clock, with the first minute already counted.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    d.info.MinutesLeft = 1000;
    d.IdleLimit = 200;  // tests of the idle time-out set their own
    DoorCheckTime(d);
    base = r.clock.ms();
    r.waiter.stuck_guard = 20000;
  }
  void TearDown() override { SetSignalHangup(false); }
  std::int64_t Elapsed() const { return r.clock.ms() - base; }
  // Registers a hot key that counts its calls.
  void HotKeyAt(int entry, const std::string& key, int* counter) {
    d.UserHotKeys[static_cast<std::size_t>(entry - 1)] =
        HotKey{PStr<2>(std::string_view(key)), [counter] { ++*counter; }};
  }

  Rig r;
  Door& d = r.door;
  std::int64_t base = 0;
};

const std::string kLeft{'\0', 75};

TEST_F(Keys, OrdinaryKeysComeFromBothSidesLocalFirst) {
  r.Remote(1);
  r.keyboard.Type("a");
  r.fossil.Type("b");
  EXPECT_EQ(DoorGetKey(d), 'a');
  EXPECT_EQ(DoorGetKey(d), 'b');
}

TEST_F(Keys, EveryByteFromTheCallerIsAKey) {
  r.Remote(1);
  for (bool keys_on : {false, true}) {
    d.UserKeysOn = keys_on;
    for (int b = 0; b < 256; ++b) {
      r.fossil.TypeByte(static_cast<std::uint8_t>(b));
      ASSERT_EQ(DoorGetKey(d), b) << "keys on " << keys_on;
      ASSERT_FALSE(d.ExtendedKey);
    }
  }
}

TEST_F(Keys, EveryNonZeroByteFromTheLocalKeyboardIsAKey) {
  for (int b = 1; b < 256; ++b) {
    r.keyboard.Push(static_cast<std::uint8_t>(b));
    ASSERT_EQ(DoorGetKey(d), b);
  }
}

TEST_F(Keys, CallerEscapeSequencesAndNulsAreNeverExtendedKeys) {
  r.Remote(1);
  int left = 0;
  HotKeyAt(1, kLeft, &left);
  d.UserKeysOn = true;
  // A cursor key is the keypad digit, never the sysop's extended key.
  r.fossil.Type(std::string("\x1b[D") + '\0' + "K" + "\x1b[X");
  const int want[] = {'4', 0, 'K', 27, '[', 'X'};
  for (int w : want) EXPECT_EQ(DoorGetKey(d), w);
  EXPECT_EQ(left, 0);
}

TEST_F(Keys, HotKeysRunInsideGetKeyAndAreConsumed) {
  for (bool from_caller : {false, true}) {
    for (bool keys_on : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "caller " << from_caller << " keys on " << keys_on);
      Rig rig;
      rig.door.info.MinutesLeft = 1000;
      rig.Remote(1);
      int calls = 0;
      rig.door.UserHotKeys[4] = HotKey{"R", [&] { ++calls; }};
      rig.door.UserKeysOn = keys_on;
      if (from_caller) {
        rig.fossil.Type("Rr");
      } else {
        rig.keyboard.Type("Rr");
      }
      if (keys_on) {
        EXPECT_EQ(DoorGetKey(rig.door), 'r');  // case matters: "r" is no hot key
        EXPECT_EQ(calls, 1);
      } else {
        EXPECT_EQ(DoorGetKey(rig.door), 'R');
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(DoorGetKey(rig.door), 'r');
      }
    }
  }
}

TEST_F(Keys, AHotKeyCallbackMayWriteAndReadKeysItself) {
  r.Remote(1);
  std::uint8_t inner = 0;
  d.UserHotKeys[0] = HotKey{"H", [&] {
                              DoorWrite(d, Color::Fg(15), "[help]");
                              inner = DoorGetKey(d);
                            }};
  d.UserKeysOn = true;
  r.fossil.Type("Hyz");
  EXPECT_EQ(DoorGetKey(d), 'z');
  EXPECT_EQ(inner, 'y');
  EXPECT_EQ(r.fossil.sent, "[help]");
}

TEST_F(Keys, IsUserHotKeyLooksAtAllTwentyEntries) {
  EXPECT_FALSE(IsUserHotKey(d, 'Q'));
  EXPECT_FALSE(IsUserHotKey(d, 0));  // empty entries never match
  d.UserHotKeys[19].key = std::string{'\0', 'Q'};
  EXPECT_FALSE(IsUserHotKey(d, 'Q'));  // two-character strings are local extended keys
  EXPECT_FALSE(IsUserHotKey(d, 0));
  d.UserHotKeys[19].key = "Q";
  EXPECT_TRUE(IsUserHotKey(d, 'Q'));
  EXPECT_FALSE(IsUserHotKey(d, 'q'));
}

TEST_F(Keys, AConsumedHotKeyStartsTheIdleCountdownAfresh) {
  r.Remote(1);
  d.IdleLimit = 3;
  int calls = 0;
  HotKeyAt(1, "R", &calls);
  d.UserKeysOn = true;
  // The warning at 10:32 (two minutes of no key); the hot key comes at 10:32:30.
  r.clock.At(150000, [&] { r.fossil.Type("R"); });
  EXPECT_EQ(r.Ends([&] { DoorGetKey(d); }), 3);
  EXPECT_EQ(calls, 1);
  // Three minutes more of idleness from the hot key: 10:35:30, then the pause.
  EXPECT_EQ(Elapsed(), 5 * kMinute + 30000 + 1000);
  EXPECT_EQ(r.fossil.sent, "\a\a\a\a\a");  // a warning per countdown, then three
}

TEST_F(Keys, ExtendedKeysAreConsumed) {
  r.keyboard.PushExtended(71);  // Home
  r.keyboard.PushExtended(83);  // Del
  r.keyboard.PushExtended(72);  // up
  r.keyboard.Type("a");
  EXPECT_EQ(DoorGetKey(d), 'a');
  EXPECT_FALSE(d.ExtendedKey);
  EXPECT_EQ(r.keyboard.queued(), 0u);
}

TEST_F(Keys, FunctionKeysSelectStatusPagesAndF10HidesTheBar) {
  for (int page = 1; page <= 9; ++page) {
    SCOPED_TRACE(page);
    d.StatusLineVisible = false;
    r.keyboard.PushExtended(static_cast<std::uint8_t>(58 + page));
    r.keyboard.Type("k");
    EXPECT_EQ(DoorGetKey(d), 'k');
    EXPECT_EQ(d.StatusPage, page);
    EXPECT_TRUE(d.StatusLineVisible);
    EXPECT_EQ(r.sys.video.Get(80, 24).attr, 0x70);
  }
  r.keyboard.PushExtended(68);  // F10
  r.keyboard.Type("k");
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_FALSE(d.StatusLineVisible);
  EXPECT_EQ(d.StatusPage, 10);
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(r.sys.video.Get(c, 24), (Cell{' ', 0x07})) << c;
    EXPECT_EQ(r.sys.video.Get(c, 25), (Cell{' ', 0x07})) << c;
  }
}

TEST_F(Keys, AltDTogglesSnoopRemotelyAndDrawsTheBarEvenWhenHidden) {
  r.Remote(1);
  d.StatusPage = 3;
  ASSERT_FALSE(d.StatusLineVisible);
  r.keyboard.PushExtended(32);
  r.keyboard.Type("k");
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_FALSE(d.Snoop);
  EXPECT_FALSE(d.StatusLineVisible);  // drawn, not shown for good
  EXPECT_NE(r.Row(25).find("[Snoop OFF]"), std::string::npos) << r.Row(25);
  EXPECT_EQ(r.sys.video.Get(1, 25).attr, 0x70);

  r.keyboard.PushExtended(32);
  r.keyboard.Type("k");
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_TRUE(d.Snoop);
  EXPECT_NE(r.Row(25).find("[Snoop ON]"), std::string::npos) << r.Row(25);
  EXPECT_EQ(r.fossil.sent, "") << "the bar never reaches the caller";
}

TEST_F(Keys, AltDInLocalModeLeavesSnoopOn) {
  for (bool before : {true, false}) {
    d.Snoop = before;
    r.keyboard.PushExtended(32);
    r.keyboard.Type("k");
    EXPECT_EQ(DoorGetKey(d), 'k');
    EXPECT_TRUE(d.Snoop) << "was " << before;
  }
}

TEST_F(Keys, F3ThenTheRHotKeyShowsPageThreeThenRunsTheCallback) {
  int page_seen = 0;
  std::string row_seen;
  d.UserHotKeys[2] = HotKey{"R", [&] {
                              page_seen = d.StatusPage;
                              row_seen = r.Row(24);
                            }};
  d.UserKeysOn = true;
  r.keyboard.PushExtended(61);  // F3
  r.keyboard.Type("Rz");
  EXPECT_EQ(DoorGetKey(d), 'z');
  EXPECT_EQ(page_seen, 3);
  EXPECT_EQ(row_seen.substr(0, 21), " Program started on: ");
}

TEST_F(Keys, AnArrowKeyIsConsumedOrDispatchedAsUserKeysOnSays) {
  for (bool keys_on : {false, true}) {
    int left = 0, plain = 0;
    HotKeyAt(1, kLeft, &left);
    HotKeyAt(2, "K", &plain);  // the scan code's letter: not the same key
    d.UserKeysOn = keys_on;
    r.keyboard.PushExtended(75);
    r.keyboard.Type("q");
    EXPECT_EQ(DoorGetKey(d), 'q');
    EXPECT_EQ(left, keys_on ? 1 : 0);
    EXPECT_EQ(plain, 0);
    EXPECT_FALSE(d.ExtendedKey);
  }
}

struct IdleCase {
  int limit;
  std::int64_t key_ms;  // the caller's last key, from 10:30:00
  int minutes;          // of idleness after it until the drop
};

// The configured minutes of no key, from the last key whatever second of
// the clock's minute it came at; one BEL a minute before when there is a
// minute before. Counted by the clock's minute, a key at 10:30:50 with one
// minute set was dropped ten seconds later.
TEST(IdleTimeout, DropsTheConfiguredMinutesAfterTheLastKey) {
  const IdleCase cases[] = {
      {1, 500, 1},   {1, 10000, 1}, {1, 29990, 1}, {1, 50000, 1},   {1, 59990, 1},   {2, 45000, 2}, {3, 0, 3},
      {3, 31000, 3}, {3, 59500, 3}, {5, 20000, 5}, {60, 59000, 60}, {0, 30000, 256},  // the 8-bit countdown wraps: the
                                                                                      // longest limit there is
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", key at " << c.key_ms << " ms");
    Rig r;
    r.Remote(1);
    r.door.info.MinutesLeft = 1000;
    r.door.IdleLimit = static_cast<std::uint8_t>(c.limit);
    DoorCheckTime(r.door);
    const std::int64_t base = r.clock.ms();
    r.clock.At(c.key_ms, [&] { r.fossil.Type("k"); });
    ASSERT_EQ(DoorGetKey(r.door), 'k');
    ASSERT_EQ(r.clock.ms() - base, c.key_ms);
    const std::int64_t drop = c.key_ms + c.minutes * kMinute - (r.clock.ms() - base);  // from now
    const bool warns = c.minutes > 1;
    std::string before_warning = "-", after_warning = "-", before_drop, after_drop;
    if (warns) {
      r.clock.At(drop - kMinute - 1, [&] { before_warning = r.fossil.sent; });
      r.clock.At(drop - kMinute + 1, [&] { after_warning = r.fossil.sent; });
    }
    r.clock.At(drop - 1, [&] { before_drop = r.fossil.sent; });
    r.clock.At(drop + 1, [&] { after_drop = r.fossil.sent; });
    const int waits_before = r.waiter.waits;
    const std::int64_t start = r.clock.ms();
    EXPECT_EQ(r.Ends([&] { DoorGetKey(r.door); }), 3);
    EXPECT_EQ(r.clock.ms() - start, drop + 1000) << "three BELs at the limit, then a pause of 1000 ms";
    const std::string warning = warns ? "\a" : "";
    if (warns) {
      EXPECT_EQ(before_warning, "");
      EXPECT_EQ(after_warning, "\a");
    }
    EXPECT_EQ(before_drop, warning);
    EXPECT_EQ(after_drop, warning + "\a\a\a");
    EXPECT_EQ(r.fossil.sent, warning + "\a\a\a");
    // A waiting key read blocks until the next five-second slot or idle
    // minute: no spinning.
    EXPECT_LE(r.waiter.waits - waits_before, 13 * c.minutes + 3);
  }
}

// A caller who types a key every 59 seconds is never idle for a minute,
// whichever minutes of the clock the keys fall in.
TEST(IdleTimeout, EveryKeyStartsTheMinutesAfresh) {
  Rig r;
  r.Remote(1);
  r.door.info.MinutesLeft = 1000;
  r.door.IdleLimit = 1;
  DoorCheckTime(r.door);
  for (int key = 1; key <= 20; ++key) {
    r.clock.At(59000, [&] { r.fossil.Type("k"); });
    ASSERT_EQ(r.Ends([&] { EXPECT_EQ(DoorGetKey(r.door), 'k'); }), -1) << "key " << key;
  }
  EXPECT_EQ(r.fossil.sent, "");
  const std::int64_t last_key = r.clock.ms();
  EXPECT_EQ(r.Ends([&] { DoorGetKey(r.door); }), 3);
  EXPECT_EQ(r.clock.ms() - last_key, kMinute + 1000);
}

// The wake-ups for the idle minutes leave the status line as it was: drawn
// at every five-second slot and no more, its time left counted by the
// clock's minutes.
TEST(IdleTimeout, TheStatusLineGoesOnRefreshingWhileACallerIsIdle) {
  Rig r;
  r.Remote(1);
  r.door.info.MinutesLeft = 1000;
  r.door.IdleLimit = 2;
  BuildStatusPages(r.door);
  r.door.StatusLineVisible = true;
  DoorCheckTime(r.door);  // 10:30:00, 999 minutes left
  r.clock.At(17500, [&] { r.fossil.Type("k"); });
  ASSERT_EQ(DoorGetKey(r.door), 'k');
  // The drop comes at 10:32:17.5, the warning at 10:31:17.5; from 10:30:20
  // to 10:32:15 every slot's first moment redraws the bar.
  int redrawn = 0, early = 0;
  for (std::int64_t slot = 20000; slot <= 135000; slot += 5000) {
    const std::int64_t from_now = slot - 17500;
    r.clock.At(from_now - 2500, [&] { r.sys.video.Put(40, 24, Cell{'X', 0x70}); });
    r.clock.At(from_now - 1, [&] { early += r.sys.video.Get(40, 24).ch != 'X'; });
    r.clock.At(from_now + 1, [&] { redrawn += r.sys.video.Get(40, 24).ch == ' '; });
  }
  std::string at_31, at_32;
  r.clock.At(60500 - 17500, [&] { at_31 = r.Row(25); });
  r.clock.At(120500 - 17500, [&] { at_32 = r.Row(25); });
  EXPECT_EQ(r.Ends([&] { DoorGetKey(r.door); }), 3);
  EXPECT_EQ(redrawn, 24);
  EXPECT_EQ(early, 0) << "drawn only when a slot begins";
  EXPECT_NE(at_31.find("Time : 998 Min"), std::string::npos) << at_31;
  EXPECT_NE(at_32.find("Time : 997 Min"), std::string::npos) << at_32;
}

TEST(IdleTimeout, LocalCallsAreDroppedWithoutBels) {
  Rig r;
  r.door.info.MinutesLeft = 1000;
  DoorCheckTime(r.door);
  r.door.IdleLimit = 2;
  EXPECT_EQ(r.Ends([&] { DoorGetKey(r.door); }), 3);
  EXPECT_EQ(r.fossil.sent, "");
  EXPECT_TRUE(r.fossil.calls.empty());
  EXPECT_EQ(r.presenter.beeps, 0);
}

TEST(IdleTimeout, WritingOutputNeverCountsIdleTime) {
  Rig r;
  r.Remote(1);
  r.door.info.MinutesLeft = 1000;
  r.door.IdleLimit = 1;
  DoorCheckTime(r.door);
  for (int i = 0; i < 5; ++i) {
    r.clock.Advance(kMinute);
    EXPECT_EQ(r.Ends([&] { DoorWrite(r.door, Color::Fg(15), "x"); }), -1);
  }
  EXPECT_EQ(r.door.info.MinutesLeft, 994);
  EXPECT_EQ(r.fossil.sent, "xxxxx");
}

TEST_F(Keys, AWaitingKeyReadDoesNotSpin) {
  r.Remote(1);
  r.clock.At(kMinute, [&] { r.fossil.Type("k"); });
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_EQ(Elapsed(), kMinute);
  EXPECT_GE(r.waiter.waits, 12);  // one per five-second slot...
  EXPECT_LE(r.waiter.waits, 14);  // ... and no more
}

TEST_F(Keys, TimeRunsOutWhileOutputIsWritten) {
  r.Remote(1);
  d.info.MinutesLeft = 1;
  r.clock.Advance(59000);
  EXPECT_EQ(r.Ends([&] { DoorWrite(d, Color::Fg(15), "still here"); }), -1);
  r.clock.Advance(1000);  // 10:31:00
  EXPECT_EQ(r.Ends([&] { DoorWrite(d, Color::Fg(15), "gone"); }), 2);
  EXPECT_EQ(r.fossil.sent, "still here") << "the check before the text ends the call";
}

TEST_F(Keys, TimeRunsOutDuringAKeyWaitBeforeTheIdleLimit) {
  r.Remote(1);
  d.info.MinutesLeft = 3;
  d.IdleLimit = 10;
  EXPECT_EQ(r.Ends([&] { DoorGetKey(d); }), 2);
  EXPECT_EQ(Elapsed(), 3 * kMinute);
  EXPECT_EQ(r.fossil.sent, "") << "no message and no BEL before a drop for time";
}

TEST_F(Keys, EveryClockMinuteTakesOneMinute) {
  d.info.MinutesLeft = 10;
  r.clock.At(150000, [&] { r.keyboard.Type("k"); });
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_EQ(d.info.MinutesLeft, 8);

  // Hour and day changes are minute changes like any other.
  Rig late;
  late.clock.Set(2026, 12, 31, 23, 58, 30);
  late.door.info.MinutesLeft = 10;
  DoorCheckTime(late.door);
  EXPECT_EQ(late.door.info.MinutesLeft, 9);
  late.clock.Advance(kMinute);  // 23:59:30
  DoorCheckTime(late.door);
  late.clock.Advance(kMinute);  // 00:00:30 on the next day
  DoorCheckTime(late.door);
  EXPECT_EQ(late.door.info.MinutesLeft, 7);
}

struct FirstCheckCase {
  int h, m, s;
  int minutes_after;
};

TEST(TimeCheck, TheFirstCheckCountsAMinuteUnlessTheClockReadsMidnight) {
  const FirstCheckCase cases[] = {
      {10, 30, 0, 4}, {0, 0, 0, 5}, {0, 0, 59, 5}, {0, 1, 0, 4}, {23, 59, 59, 4}, {1, 0, 0, 4},
  };
  for (const FirstCheckCase& c : cases) {
    Rig r;
    r.clock.Set(2026, 12, 22, c.h, c.m, c.s);
    DoorCheckTime(r.door);
    EXPECT_EQ(r.door.info.MinutesLeft, c.minutes_after) << c.h << ":" << c.m << ":" << c.s;
    DoorCheckTime(r.door);  // the same minute again counts nothing
    EXPECT_EQ(r.door.info.MinutesLeft, c.minutes_after);
  }
}

TEST(TimeCheck, ACallerWithOneMinuteLeftIsDroppedByTheFirstWrite) {
  Rig r;
  r.Remote(1);
  r.door.info.MinutesLeft = 1;
  EXPECT_EQ(r.Ends([&] { DoorWrite(r.door, Color::Fg(15), "x"); }), 2);
}

TEST_F(Keys, CarrierLossEndsTheCall) {
  r.Remote(1);
  r.fossil.carrier = false;
  EXPECT_EQ(r.Ends([&] { DoorCheckTime(d); }), 1);
  EXPECT_EQ(r.Ends([&] { DoorWrite(d, Color::Fg(15), "x"); }), 1);
  EXPECT_EQ(r.fossil.sent, "");
}

TEST_F(Keys, CarrierLossDuringAKeyWaitIsFoundByTheNextPoll) {
  r.Remote(1);
  r.clock.At(92000, [&] { r.fossil.carrier = false; });
  EXPECT_EQ(r.Ends([&] { DoorGetKey(d); }), 1);
  EXPECT_EQ(Elapsed(), 95000);
}

TEST_F(Keys, ALocalCallHasNoCarrierToLose) {
  r.fossil.carrier = false;
  EXPECT_EQ(r.Ends([&] { DoorWrite(d, Color::Fg(15), "x"); }), -1);
  r.keyboard.Type("k");
  EXPECT_EQ(DoorGetKey(d), 'k');
  EXPECT_TRUE(r.fossil.calls.empty());
}

TEST_F(Keys, AHangUpSignalEndsTheCallEvenLocally) {
  SetSignalHangup(true);
  EXPECT_EQ(r.Ends([&] { DoorCheckTime(d); }), 1);
}

TEST_F(Keys, TheStatusLineIsRedrawnOncePerFiveSecondSlot) {
  d.StatusLineVisible = true;
  r.clock.Advance(1000);
  DoorCheckTime(d);                               // same slot as SetUp's check
  EXPECT_EQ(r.sys.video.Get(40, 24).attr, 0x07);  // not drawn yet: nothing changed
  r.clock.Advance(4000);                          // 10:30:05, a new slot
  DoorCheckTime(d);
  ASSERT_EQ(r.sys.video.Get(40, 24).attr, 0x70);
  r.sys.video.Put(40, 24, Cell{'X', 0x70});
  r.clock.Advance(4990);  // 10:30:09.99
  DoorCheckTime(d);
  DoorCheckTime(d);
  EXPECT_EQ(r.sys.video.Get(40, 24).ch, 'X');
  r.clock.Advance(10);  // 10:30:10
  DoorCheckTime(d);
  EXPECT_EQ(r.sys.video.Get(40, 24).ch, ' ');

  d.StatusLineVisible = false;
  r.sys.video.Put(40, 24, Cell{'X', 0x70});
  r.clock.Advance(kMinute);
  DoorCheckTime(d);
  EXPECT_EQ(r.sys.video.Get(40, 24).ch, 'X') << "a hidden bar is never drawn";
}

}  // namespace

// The door's own pauses end the visit once the caller has gone; a pause
// of the exit path itself only ends.
TEST_F(Keys, ADelayEndsTheVisitWhenTheCallerHasGone) {
  struct Case {
    const char* what;
    bool local, signal, carrier;
    int code;
  };
  const Case cases[] = {
      {"caller there", false, false, true, -1},
      {"carrier dropped", false, false, false, 1},
      {"hang-up signal", false, true, true, 1},
      {"local call, signal", true, true, true, 1},
      {"local call, no carrier to lose", true, false, false, -1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    if (!c.local) rig.Remote(1);
    rig.fossil.carrier = c.carrier;
    SetSignalHangup(c.signal);
    EXPECT_EQ(rig.Ends([&] { Delay(rig.door, 500); }), c.code) << c.what;
    SetSignalHangup(false);
  }
}
