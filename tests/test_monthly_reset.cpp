// The monthly reset: due at the first start in a month other than that of
// the high-score file's last change; the player file deleted and the table
// emptied, once, however many nodes start together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "fakes.h"
#include "game_data.h"

namespace {

// Noon, so that the date is the same in every time zone the test may run in.
void SetLastWrite(const char* name, int y, int mo, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  const time_t t = timegm(&tm);
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name, times, 0), 0) << name;
}

ino_t Inode(const char* name) {
  struct stat st {};
  return stat(name, &st) == 0 ? st.st_ino : 0;
}

std::string Rec(const std::string& name, std::int16_t best) {
  std::string b(1, static_cast<char>(name.size()));
  b += name;
  b.resize(33, '\0');
  b += std::string("\x64\0\0\0\x01\0", 6);
  b += static_cast<char>(best);
  b += '\0';
  return b;
}

std::string Table(const std::string& first) { return first + std::string(410 - first.size(), '\0'); }

class MonthlyResetTest : public ::testing::Test {
 protected:
  TempDir dir;
  Rig rig;
  Door& d = rig.door;

  void Today(int y, int mo, int day) { rig.clock.Set(y, mo, day, 10, 0, 0); }
  // The real date: what a reset and later writes stamp on the files.
  static std::tm RealToday() {
    const time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
  }
  void Now(Rig& r) const {
    const std::tm tm = RealToday();
    r.clock.Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  bool Due() { return MonthlyResetDue(d); }
  int Reset() {
    return rig.Ends([&] { MonthlyReset(d); });
  }
  // A month's files: players, a table last changed on the given day, bulletins.
  void LastMonthsFiles() {
    const std::tm tm = RealToday();
    const int month = tm.tm_mon == 0 ? 12 : tm.tm_mon;
    LastMonthsFiles(tm.tm_year + 1900 - (month == 12 ? 1 : 0), month, 15);
    Now(rig);
  }
  void LastMonthsFiles(int y, int mo, int day) {
    dir.Write("Quintle.Usr", Rec("Jane Doe", 200) + Rec("Al", 90));
    dir.Write("QuinHigh.Usr", Table(Rec("Jane Doe", 200)));
    dir.Write("Quinhigh.ans", "ansi bulletin");
    dir.Write("Quinhigh.asc", "plain bulletin");
    SetLastWrite("QuinHigh.Usr", y, mo, day);
  }
};

TEST_F(MonthlyResetTest, DueWhenTheMonthDiffersWhateverTheYear) {
  const struct {
    const char* what;
    int file_y, file_m, file_d, y, m, d;
    bool due;
  } cases[] = {
      {"31 March, then 1 April", 2026, 3, 31, 2026, 4, 1, true},
      {"earlier in the same month", 2026, 3, 1, 2026, 3, 31, false},
      {"the same day", 2026, 7, 14, 2026, 7, 14, false},
      {"March, then March of the next year", 2026, 3, 15, 2027, 3, 15, false},
      {"December, then January", 2025, 12, 20, 2026, 1, 2, true},
      {"a later month of an earlier year", 2025, 8, 1, 2026, 2, 1, true},
      {"a file from the future month", 2026, 5, 1, 2026, 4, 30, true},
  };
  dir.Write("QuinHigh.Usr", Table(""));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SetLastWrite("QuinHigh.Usr", k.file_y, k.file_m, k.file_d);
    Today(k.y, k.m, k.d);
    EXPECT_EQ(Due(), k.due);
  }
}

TEST_F(MonthlyResetTest, DueWithoutAHighScoreFile) {
  dir.Write("Quintle.Usr", Rec("Jane Doe", 200));
  for (int month = 1; month <= 12; ++month) {
    Today(2026, month, 10);
    EXPECT_TRUE(Due()) << month;
  }
}

TEST_F(MonthlyResetTest, ResetDeletesPlayersAndEmptiesTheTableInPlace) {
  LastMonthsFiles();
  ASSERT_TRUE(Due());
  const ino_t table_inode = Inode("QuinHigh.Usr");
  ASSERT_EQ(Reset(), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0')) << "ten empty entries";
  EXPECT_EQ(Inode("QuinHigh.Usr"), table_inode) << "emptied, not replaced";
  EXPECT_EQ(dir.Read("Quinhigh.ans"), "ansi bulletin") << "the bulletins are not touched";
  EXPECT_EQ(dir.Read("Quinhigh.asc"), "plain bulletin");
  EXPECT_FALSE(Due()) << "the table now dates from this month";
}

TEST_F(MonthlyResetTest, LongTableIsEmptiedToTenEntries) {
  LastMonthsFiles(2026, 3, 31);
  dir.Write("QuinHigh.Usr", Table(Rec("Jane Doe", 200)) + Rec("Extra", 1) + "tail");
  SetLastWrite("QuinHigh.Usr", 2026, 3, 31);
  Today(2026, 4, 1);
  ASSERT_EQ(Reset(), -1);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
}

// Two nodes start together in a new month: both find the reset due, one
// resets, and the other, finding the table of this month once it holds it,
// leaves alone what the first one has begun since.
TEST_F(MonthlyResetTest, TwoNodesStartingTogetherResetOnce) {
  LastMonthsFiles();
  Rig other_rig;
  Now(other_rig);
  ASSERT_TRUE(MonthlyResetDue(other_rig.door));
  ASSERT_TRUE(Due());
  ASSERT_EQ(Reset(), -1);
  GameData g;
  ASSERT_EQ(rig.Ends([&] {
              LoadHighScores(d, g);
              FindOrAddPlayer(d, g, "First Caller");
              ASSERT_TRUE(RecordHighScore(d, g, g.player, 150));
            }),
            -1);
  const std::string players = dir.Read("Quintle.Usr");
  const std::string table = dir.Read("QuinHigh.Usr");
  ASSERT_EQ(players.size(), 41u);
  ASSERT_EQ(rig.Ends([&] { MonthlyReset(other_rig.door); }), -1);
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), table);
}

// The other node holds the table (it is resetting it, or entering a game):
// nothing is deleted from under it.
TEST_F(MonthlyResetTest, TableHeldByAnotherNodeIsNoResetHere) {
  LastMonthsFiles(2026, 3, 31);
  Today(2026, 4, 1);
  ASSERT_TRUE(Due());
  const std::string players = dir.Read("Quintle.Usr");
  const std::string table = dir.Read("QuinHigh.Usr");
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  ASSERT_EQ(Reset(), -1);
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), table);
}

TEST_F(MonthlyResetTest, PlayerFileHeldByAnotherNodeIsLeftAlone) {
  LastMonthsFiles(2026, 3, 31);
  Today(2026, 4, 1);
  const std::string players = dir.Read("Quintle.Usr");
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  ASSERT_EQ(Reset(), -1);
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
}

TEST_F(MonthlyResetTest, MissingTableStillDeletesThePlayers) {
  dir.Write("Quintle.Usr", Rec("Jane Doe", 200));
  ASSERT_TRUE(Due());
  ASSERT_EQ(Reset(), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
  EXPECT_FALSE(dir.Has("QuinHigh.Usr")) << "created by the start-up steps that follow, not here";
}

// Without a table two nodes may reset together: the one that waited for the
// player file finds it deleted by the other once it gets in.
TEST_F(MonthlyResetTest, PlayerFileDeletedByAnotherNodeMeanwhile) {
  dir.Write("Quintle.Usr", Rec("Jane Doe", 200));
  OtherNode other("Quintle.Usr", dosmode::kCompatReadWrite);
  ASSERT_EQ(other.open_result, 0);
  rig.sys.bios.share.retries = 10;
  rig.sys.bios.share.pause = 100;  // 1 ms
  rig.clock.At(3, [&] {
    unlink("Quintle.Usr");
    other.Release();
  });
  EXPECT_EQ(Reset(), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
}

TEST_F(MonthlyResetTest, FirstStartEver) {
  ASSERT_TRUE(Due());
  ASSERT_EQ(Reset(), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
  EXPECT_FALSE(dir.Has("QuinHigh.Usr"));
  GameData g;
  ASSERT_EQ(rig.Ends([&] { LoadHighScores(d, g); }), -1);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
  ASSERT_EQ(rig.Ends([&] { FindOrAddPlayer(d, g, "Jane Doe"); }), -1);
  EXPECT_EQ(dir.Read("Quintle.Usr"), Rec("Jane Doe", 0).substr(0, 33) + std::string(8, '\0'));
  EXPECT_TRUE(g.player_in_file);
  EXPECT_TRUE(g.table_from_file);
}

TEST_F(MonthlyResetTest, NotDueLeavesEverything) {
  LastMonthsFiles(2026, 4, 2);
  Today(2026, 4, 30);
  ASSERT_FALSE(Due());
  ASSERT_EQ(Reset(), -1) << "called anyway, it checks again under the lock";
  EXPECT_EQ(dir.Read("Quintle.Usr"), Rec("Jane Doe", 200) + Rec("Al", 90));
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), Table(Rec("Jane Doe", 200)));
}

}  // namespace
