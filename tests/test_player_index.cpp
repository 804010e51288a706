// The index beside the player file: built on the first look-up, kept in step
// by the door's own writes, and never trusted when it does not describe the
// file: changed behind its back, damaged, cut, or not a file at all.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game/rules.h"
#include "game_files.h"
#include "player_file_test.h"
#include "player_index_check.h"

namespace {

std::string Name(int i) { return "Caller " + std::to_string(i); }

// `n` callers, each with points that tell them apart; `twice` names a
// caller stored a second time at the end, with other figures.
std::string Players(int n, int twice = -1) {
  std::string file;
  for (int i = 0; i < n; ++i)
    file += PlayerBytes(Name(i), 1000 + i, static_cast<std::int16_t>(i % 7), static_cast<std::int16_t>(i % 300));
  if (twice >= 0) file += PlayerBytes(Name(twice), 5, 1, 5);
  return file;
}

PlayerRecord RecordAt(const std::string& file, std::size_t i) {
  return PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(file.data()) + i * PlayerRecord::kSize);
}

class PlayerIndex : public PlayerFileTest {
 protected:
  // The first record of `name` in the file as it is, or -1: what any
  // look-up must answer, with or without an index.
  static long FirstOf(const std::string& file, const std::string& name) {
    for (std::size_t at = 0; at + PlayerRecord::kSize <= file.size(); at += PlayerRecord::kSize) {
      const auto r = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(file.data() + at));
      if (r.Name.str() == name) return static_cast<long>(at / PlayerRecord::kSize);
    }
    return -1;
  }

  // Every name in `names` is found as its first record, and the file is
  // left as it was.
  void ExpectFound(const std::vector<std::string>& names) {
    const std::string file = File();
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      const long at = FirstOf(file, name);
      ASSERT_GE(at, 0);
      ASSERT_EQ(Find(name), -1);
      EXPECT_TRUE(g.player_in_file);
      EXPECT_EQ(g.player, RecordAt(file, static_cast<std::size_t>(at)));
    }
    EXPECT_EQ(File(), file) << "a look-up of callers who are there writes nothing";
  }

  void ExpectCurrent() {
    std::string why;
    EXPECT_TRUE(PlayerIndexCurrent(&why)) << why;
  }
};

TEST_F(PlayerIndex, FirstLookUpBuildsItAndTheNextOnesUseIt) {
  dir.Write("Quintle.Usr", Players(500, 17));
  ASSERT_EQ(Find(Name(17)), -1);
  EXPECT_EQ(g.player_index_use, IndexUse::kRebuilt);
  EXPECT_EQ(g.player.TotalPoints, 1017) << "the first of two records of a name";
  ExpectCurrent();
  ExpectFound({Name(0), Name(17), Name(250), Name(499)});
  EXPECT_EQ(g.player_index_use, IndexUse::kIndexed);
}

TEST_F(PlayerIndex, NewCallersAndSavesKeepItCurrent) {
  dir.Write("Quintle.Usr", Players(300));
  ASSERT_EQ(Find(Name(3)), -1);
  std::vector<std::string> names;
  // Past the table's first size: it grows on the way.
  for (int i = 0; i < 400; ++i) {
    names.push_back("New caller " + std::to_string(i));
    ASSERT_EQ(Find(names.back()), -1);
    ASSERT_TRUE(g.player_in_file);
    UpdatePlayerStats(g.player, [&] {
      ScoreCard c;
      ResetCard(c);
      c[Chance] = static_cast<std::int16_t>(i % 30 + 1);
      return c;
    }());
    ASSERT_EQ(Save(), -1);
  }
  EXPECT_EQ(File().size(), 700 * PlayerRecord::kSize) << "each caller once";
  ExpectCurrent();
  ExpectFound(names);
  EXPECT_EQ(g.player_index_use, IndexUse::kIndexed);
  EXPECT_EQ(g.player.GamesPlayed, 1);
  EXPECT_EQ(g.player.TotalPoints, 399 % 30 + 1);
}

// Whatever was done to the file by something other than a node, the
// look-ups answer as a scan of the file would.
TEST_F(PlayerIndex, ChangesBehindItsBackAreNeverTrusted) {
  const struct {
    const char* what;
    std::string (*change)(std::string);
  } cases[] = {
      {"two records swapped, the size kept",
       [](std::string f) {
         const std::size_t k = PlayerRecord::kSize;
         std::string a = f.substr(10 * k, k);
         f.replace(10 * k, k, f.substr(90 * k, k));
         f.replace(90 * k, k, a);
         return f;
       }},
      {"a record renamed to the name of a later one",
       [](std::string f) {
         return f.replace(5 * PlayerRecord::kSize, PlayerRecord::kSize, PlayerBytes(Name(80), 7, 7, 7));
       }},
      {"cut to half", [](std::string f) { return f.substr(0, 50 * PlayerRecord::kSize); }},
      {"records added at the end",
       [](std::string f) { return f + PlayerBytes("Added 1", 1, 1, 1) + PlayerBytes("Added 2", 2, 2, 2); }},
      {"stray bytes at the end", [](std::string f) { return f + "xyz"; }},
      {"records added in front", [](std::string f) { return PlayerBytes(Name(40), 3, 3, 3) + f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("Quintle.Usr", Players(100));
    ASSERT_EQ(Find(Name(1)), -1);
    ExpectCurrent();
    // Rewritten in place, and as a new file moved over the name.
    for (bool replace : {false, true}) {
      SCOPED_TRACE(replace ? "a new file" : "in place");
      const std::string changed = c.change(File());
      if (replace) {
        dir.Write("Quintle.Usr.new", changed);
        ASSERT_EQ(rename("Quintle.Usr.new", "Quintle.Usr"), 0);
      } else {
        dir.Write("Quintle.Usr", changed);
      }
      std::vector<std::string> names;
      for (int i = 0; i < 100; i += 3) names.push_back(Name(i));
      names.push_back(Name(80));
      names.push_back(Name(40));
      names.push_back("Added 2");
      std::vector<std::string> there;
      for (const auto& n : names)
        if (FirstOf(changed, n) >= 0) there.push_back(n);
      ExpectFound(there);
      ExpectCurrent();
    }
  }
}

// Any bytes in the index: the answers stay those of a scan, and the index
// is whole again afterwards.
TEST_F(PlayerIndex, DamagedIndexIsRebuiltNeverBelieved) {
  dir.Write("Quintle.Usr", Players(200, 150));
  ASSERT_EQ(Find(Name(0)), -1);
  const std::string good = dir.Read(kPlayerIndexFile);
  ASSERT_GT(good.size(), 128u);
  std::mt19937 rng(4242);
  const std::vector<std::string> probe = {Name(0), Name(99), Name(150), Name(199)};
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bad = good;
    switch (round % 6) {
      case 0:  // a byte of the header
        bad[rng() % 128] ^= static_cast<char>(1 + rng() % 255);
        break;
      case 1:  // a byte of a block
        bad[128 + rng() % (bad.size() - 128)] ^= static_cast<char>(1 + rng() % 255);
        break;
      case 2:  // cut anywhere
        bad.resize(rng() % bad.size());
        break;
      case 3:  // grown
        bad += std::string(1 + rng() % 200, '\0');
        break;
      case 4:  // two blocks swapped
      {
        const std::size_t blocks = (bad.size() - 128) / 64;
        const std::size_t a = rng() % blocks, b = (a + 1 + rng() % (blocks - 1)) % blocks;
        std::string x = bad.substr(128 + a * 64, 64);
        bad.replace(128 + a * 64, 64, bad.substr(128 + b * 64, 64));
        bad.replace(128 + b * 64, 64, x);
        break;
      }
      case 5:  // noise behind a good header
        for (std::size_t i = 128; i < bad.size(); ++i) bad[i] = static_cast<char>(rng());
        break;
    }
    dir.Write(kPlayerIndexFile, bad);
    ExpectFound(probe);
    ASSERT_EQ(Find("Somebody new " + std::to_string(round)), -1);
    EXPECT_EQ(FirstOf(File(), "Somebody new " + std::to_string(round)), 200 + 1 + round) << "appended once, at the end";
    ExpectCurrent();
  }
}

// An index of another player file says nothing about this one.
TEST_F(PlayerIndex, IndexOfAnotherDirectoryIsNotTaken) {
  dir.Write("Quintle.Usr", Players(50));
  ASSERT_EQ(Find(Name(0)), -1);
  const std::string index = dir.Read(kPlayerIndexFile);
  dir.Write("Quintle.Usr", Players(50).replace(0, PlayerRecord::kSize, PlayerBytes(Name(49), 1, 1, 1)));
  dir.Write(kPlayerIndexFile, index);
  ExpectFound({Name(49)});
  EXPECT_EQ(g.player.TotalPoints, 1);
  EXPECT_NE(g.player_index_use, IndexUse::kIndexed);
}

// An index that cannot be had leaves every look-up and save to a scan, and
// nothing at its name is touched.
TEST_F(PlayerIndex, NoIndexToBeHadFallsBackToTheScan) {
  const struct {
    const char* what;
    void (*make)();
  } cases[] = {
      {"a directory", [] { mkdir(kPlayerIndexFile, 0755); }},
      {"a symlink", [] { ASSERT_EQ(symlink("elsewhere", kPlayerIndexFile), 0); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo(kPlayerIndexFile, 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("Quintle.Usr", Players(60, 30));
    c.make();
    ExpectFound({Name(0), Name(30), Name(59)});
    EXPECT_EQ(g.player_index_use, IndexUse::kScanned);
    g.player.GamesPlayed = static_cast<std::int16_t>(g.player.GamesPlayed + 2);
    ASSERT_EQ(Save(), -1);
    EXPECT_EQ(FirstOf(File(), Name(59)), 59);
    EXPECT_EQ(RecordAt(File(), 59).GamesPlayed, 59 % 7 + 2);
    ASSERT_EQ(Find("Brand new"), -1);
    EXPECT_EQ(FirstOf(File(), "Brand new"), 61);
    struct stat st {};
    ASSERT_EQ(lstat(kPlayerIndexFile, &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    EXPECT_FALSE(dir.Has("elsewhere"));
    std::filesystem::remove_all(dir / kPlayerIndexFile);
  }
}

TEST_F(PlayerIndex, MonthlyResetTakesItWithThePlayers) {
  dir.Write("Quintle.Usr", Players(20));
  ASSERT_EQ(Find(Name(0)), -1);
  ASSERT_TRUE(dir.Has(kPlayerIndexFile));
  ASSERT_EQ(rig.Ends([&] { MonthlyReset(d); }), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
  EXPECT_FALSE(dir.Has(kPlayerIndexFile));
  ASSERT_EQ(Find(Name(3)), -1);
  EXPECT_EQ(File(), PlayerBytes(Name(3), 0, 0, 0));
  ExpectCurrent();
}

// A table of any contents whose checks all pass (as a damaged disk or a
// tampering hand might leave it): still never another caller's record, and
// a caller who is there is never taken for a new one twice.
TEST_F(PlayerIndex, SealedNonsenseNeverGivesAnotherCallersRecord) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.Write("Quintle.Usr", Players(100, 40));
    ASSERT_EQ(Find(Name(0)), -1);
    std::string index = dir.Read(kPlayerIndexFile);
    // Slots pointing anywhere, tags of anything, or no free slot at all.
    for (std::size_t i = 128; i < index.size(); ++i) {
      const std::size_t in_slot = (i - 128) % 64;
      if (in_slot >= 56) continue;
      if (round % 3 == 0 || (in_slot % 8 < 4 && round % 3 == 1))
        index[i] = static_cast<char>(rng() % (round % 2 ? 256 : 4));
    }
    dir.Write(kPlayerIndexFile, index);
    ASSERT_TRUE(SealPlayerIndex());
    const std::string file = File();
    for (int i : {0, 40, 77, 99}) {
      ASSERT_EQ(Find(Name(i)), -1);
      EXPECT_TRUE(g.player_in_file);
      EXPECT_EQ(g.player.Name.str(), Name(i));
      if (File() == file) {
        const auto records = file.size() / PlayerRecord::kSize;
        bool one_of_its_records = false;
        for (std::size_t r = 0; r < records; ++r) one_of_its_records |= RecordAt(file, r) == g.player;
        EXPECT_TRUE(one_of_its_records);
      }
    }
    EXPECT_EQ(File().size() % PlayerRecord::kSize, 0u);
  }
}

// A full disk: no index can be made or grown, and the look-ups and saves go
// on by scans with the right answers; once there is room, the index is back.
TEST_F(PlayerIndex, FullDiskLeavesTheLookUpsRight) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ASSERT_EQ(mkdir("disk", 0755), 0);
  if (mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs to be mounted here";
  struct Unmount {
    ~Unmount() {
      if (chdir("..") == 0) umount("disk");
    }
  } unmount;
  ASSERT_EQ(chdir("disk"), 0);
  dir.Write("disk/Quintle.Usr", Players(300));
  ASSERT_EQ(Find(Name(0)), -1);
  ExpectCurrent();
  {
    // Fill every byte that is left.
    FILE* f = std::fopen("filler", "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(512, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  // Past the table's room: it would have to grow.
  std::vector<std::string> names = {Name(0), Name(150), Name(299)};
  for (int i = 0; i < 60; ++i) {
    names.push_back("Full disk caller " + std::to_string(i));
    ASSERT_EQ(Find(names.back()), -1);
    ASSERT_TRUE(g.player_in_file) << names.back();
    g.player.GamesPlayed = 3;
    ASSERT_EQ(Save(), -1);
  }
  EXPECT_EQ(g.player_index_use, IndexUse::kScanned) << "the disk was meant to be too full for the grown table";
  const std::string file = dir.Read("disk/Quintle.Usr");
  EXPECT_EQ(file.size(), 360 * PlayerRecord::kSize);
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Find(n), -1);
    EXPECT_EQ(g.player, RecordAt(file, static_cast<std::size_t>(FirstOf(file, n))));
  }
  EXPECT_EQ(g.player.GamesPlayed, 3);
  ASSERT_EQ(unlink("filler"), 0);
  ASSERT_EQ(Find(Name(7)), -1);
  EXPECT_EQ(g.player_index_use, IndexUse::kRebuilt);
  ExpectCurrent();
}

// An index that passes every check yet has lost a caller (all slots free):
// the save looks again by a scan rather than lose the visit.
TEST_F(PlayerIndex, SaveDoesNotTakeTheIndexsWordForAMissingCaller) {
  dir.Write("Quintle.Usr", Players(80));
  ASSERT_EQ(Find(Name(33)), -1);
  g.player.GamesPlayed = static_cast<std::int16_t>(g.player.GamesPlayed + 4);
  const std::string index = dir.Read(kPlayerIndexFile);
  dir.Write(kPlayerIndexFile, index.substr(0, 128) + std::string(index.size() - 128, '\0'));
  ASSERT_TRUE(SealPlayerIndex());
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(LocalScreen(rig.sys).find("doesn't exist"), std::string::npos);
  EXPECT_EQ(RecordAt(File(), 33).GamesPlayed, 33 % 7 + 4);
  EXPECT_EQ(File().size(), 80 * PlayerRecord::kSize);
  ExpectCurrent();
}

}  // namespace

namespace {

// A save whose write to the player file fails leaves the index flagged as
// pending over a file that did not change, as a writer killed at that
// moment would: the next look-up finds it exact and clears the flag.
TEST_F(PlayerIndex, APendingFlagOverAnUnchangedFileIsCleared) {
  dir.Write("Quintle.Usr", Players(50));
  ASSERT_EQ(Find(Name(10)), -1);
  ExpectCurrent();
  const std::string before = File();
  g.player.GamesPlayed = static_cast<std::int16_t>(g.player.GamesPlayed + 1);
  d.dos.set_fault_hook([](DosOp op, const std::string& path) {
    return op == DosOp::kWrite && path.find("Quintle.Usr") != std::string::npos ? EIO : 0;
  });
  const int code = Save();
  d.dos.set_fault_hook(nullptr);
  EXPECT_NE(code, -1) << "the failed write is a run-time error";
  ASSERT_EQ(File(), before);
  std::string why;
  EXPECT_FALSE(PlayerIndexCurrent(&why));
  EXPECT_EQ(why, "pending");
  ExpectFound({Name(20), Name(10)});
  EXPECT_EQ(g.player_index_use, IndexUse::kIndexed) << "the index was used, not rebuilt";
  ExpectCurrent();
}

}  // namespace
