// The league's state file: written and read back exactly, anything else
// refused; held by one run at a time, also across its replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "league/league_state.h"
#include "league_fixtures.h"

namespace {

// The state a run makes where there was none.
LeagueState fresh_state() {
  LeagueState st;
  st.league = "TEST";
  st.address = *ParseFtnAddress("21:1/100@fsxnet");
  return st;
}

LeagueState Sample() {
  LeagueState st;
  st.league = "TEST";
  st.address = *ParseFtnAddress("21:1/100@fsxnet");
  st.exported = 41;
  st.peers[*ParseFtnAddress("21:1/101@fsxnet")] = {7, std::string(32, 'a'), std::string(32, '0')};
  st.peers[*ParseFtnAddress("21:1/102@fsxnet")] = {0, "", std::string(32, 'b')};
  const FtnAddress a = *ParseFtnAddress("21:1/101@fsxnet"), h = *ParseFtnAddress("21:1/100@fsxnet");
  st.boards[a] = {a, "Alpha 100%", {2027, 1}, {{"J\x8Ergen", 301}, {"Bob", 0}}};
  st.boards[h] = {h, "Hub", {2026, 12}, {}};
  return st;
}

}  // namespace

TEST(LeagueState, WrittenAndReadBackExactly) {
  const LeagueState st = Sample();
  const std::string text = FormatLeagueState(st);
  EXPECT_EQ(text,
            "QUINTLE LEAGUE STATE 1\n"
            "league TEST\n"
            "address 21:1/100@fsxnet\n"
            "exported 41\n"
            "peer 21:1/101@fsxnet 7 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 00000000000000000000000000000000\n"
            "peer 21:1/102@fsxnet 0 - bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
            "board 21:1/100@fsxnet 2026-12 Hub\n"
            "board 21:1/101@fsxnet 2027-01 Alpha 100%25\n"
            "entry 301 J\x8Ergen\n"
            "entry 0 Bob\n");
  LeagueState back;
  std::string why;
  ASSERT_TRUE(ParseLeagueState(text, &back, &why)) << why;
  EXPECT_EQ(back, st);
}

TEST(LeagueState, AnythingElseIsDamage) {
  const std::string good = FormatLeagueState(Sample());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    return s.replace(s.find(from), from.size(), to);
  };
  std::string eleven = good;
  for (int i = 0; i < 9; ++i) eleven += "entry 1 Filler\n";
  const std::vector<std::pair<std::string, const char*>> cases = {
      {with("STATE 1", "STATE 2"), "line 1"},
      {with("league TEST", "league"), "line 2"},
      {with("exported 41", "exported -1"), "line 4"},
      {with("peer 21:1/101@fsxnet 7", "peer 21:1/103@fsxnet 7"), "line 6: peers out of order"},
      {with(std::string(32, 'a'), std::string(31, 'a')), "line 5"},
      {with("Alpha 100%25", "Alpha\x01"), "line 8"},  // a raw control code
      {with("Alpha 100%25", "Alpha%01"), "line 8"},
      {with("entry 0 Bob", "entry 0 "), "line 10"},
      {with(" 2026-12 Hub", " 2026-12"), "line 7"},  // a board without its name
      {eleven, "more than ten entries"},
      {good + "tables 3\n", "line 11: unknown line"},
      {good.substr(0, good.size() - 1), "the last line is not ended"},
  };
  for (const auto& [text, where] : cases) {
    LeagueState st;
    std::string why;
    EXPECT_FALSE(ParseLeagueState(text, &st, &why)) << text;
    EXPECT_NE(why.find(where), std::string::npos) << why;
  }
}

// The door and another run meet the lock of a run.
TEST(LeagueState, OneRunHoldsItReadersAndOtherRunsWait) {
  TempDir dir;
  Rig rig;
  const LeagueState fresh = fresh_state();
  LeagueStateLock run;
  ASSERT_EQ(run.Take(rig.door.dos, fresh, 1, 0), 0);
  EXPECT_EQ(dir.Read(kLeagueStateFile), FormatLeagueState(fresh)) << "made whole when missing";
  LeagueState seen;
  std::string why;
  EXPECT_EQ(ReadLeagueStateShared(rig.door.dos, &seen, &why), doserr::kAccessDenied);
  LeagueStateLock second;
  const std::int64_t t0 = rig.clock.ms();
  EXPECT_EQ(second.Take(rig.door.dos, fresh, 3, 500), doserr::kAccessDenied);
  EXPECT_GE(rig.clock.ms() - t0, 1500) << "three attempts 500 ms apart, on the test's clock";
  // Replaced, the new file is held before the old one is let go.
  LeagueState changed = fresh;
  changed.exported = 5;
  ASSERT_EQ(run.Replace(rig.door.dos, changed), 0);
  EXPECT_EQ(ReadLeagueStateShared(rig.door.dos, &seen, &why), doserr::kAccessDenied);
  EXPECT_EQ(second.Take(rig.door.dos, fresh, 1, 0), doserr::kAccessDenied);
  run.Release();
  ASSERT_EQ(ReadLeagueStateShared(rig.door.dos, &seen, &why), 0) << why;
  EXPECT_EQ(seen, changed);
}

// A run that opened the file, then waited for its lock while the holder
// replaced it, must not go on with the old file it finally locks.
TEST(LeagueState, AWaitingRunTakesTheFileThatReplacedTheOneItOpened) {
  TempDir dir;
  Rig rig;
  const LeagueState fresh = fresh_state();
  LeagueStateLock holder;
  ASSERT_EQ(holder.Take(rig.door.dos, fresh, 1, 0), 0);
  LeagueState newer = fresh;
  newer.exported = 9;
  // While the waiter's open retries its lock (100 ms apart), the holder
  // replaces the file and finishes.
  rig.clock.At(50, [&] {
    ASSERT_EQ(holder.Replace(rig.door.dos, newer), 0);
    holder.Release();
  });
  ShareSettings patient;
  patient.retries = 5;
  patient.pause = 10000;
  DosFiles waiting(patient, rig.clock);
  LeagueStateLock waiter;
  ASSERT_EQ(waiter.Take(waiting, fresh, 1, 0), 0);
  LeagueState seen;
  std::string why;
  ASSERT_TRUE(waiter.Read(&seen, &why)) << why;
  EXPECT_EQ(seen.exported, 9u) << "the state as the holder left it, not the file it replaced";
}

TEST(LeagueState, AStateThatCanNeverBeHadIsNotWaitedFor) {
  TempDir dir;
  Rig rig;
  mkdir(kLeagueStateFile, 0755);  // a directory where the state should be
  LeagueState fresh;
  fresh.league = "TEST";
  LeagueStateLock run;
  const std::int64_t t0 = rig.clock.ms();
  EXPECT_NE(run.Take(rig.door.dos, fresh, 120, 500), 0);
  EXPECT_LT(rig.clock.ms() - t0, 500) << "refused at once, not after a minute of tries";
}
