// The monthly reset: due at the first start in a month other than that of
// the high-score file's last change; the player file deleted and the table
// emptied, once, however many nodes start together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>

#include "diag_capture.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"

namespace {

// A save's patience on the fake clock: 50 attempts, each the DOS sharing
// retry (100 retries 2 ms apart) and a pause of 200 ms.
constexpr std::int64_t kSaveBudgetMs = 50 * (100 * 2 + 200);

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

// The players stay held past a save's patience (the sharing retry and 50
// attempts 200 ms apart): the table is left as well, so the next start finds
// the reset still due, and the sysop is told why.
TEST_F(MonthlyResetTest, PlayerFileHeldByAnotherNodeIsLeftAlone) {
  LastMonthsFiles(2026, 3, 31);
  Today(2026, 4, 1);
  const std::string players = dir.Read("Quintle.Usr");
  const std::string table = dir.Read("QuinHigh.Usr");
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  DiagCapture diag;
  GameData g;
  const auto t0 = rig.clock.ms();
  ASSERT_EQ(rig.Ends([&] { MonthlyReset(d, g); }), -1);
  EXPECT_EQ(rig.clock.ms() - t0, kSaveBudgetMs);
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), table) << "never the table without the players";
  EXPECT_TRUE(Due()) << "the next start resets";
  EXPECT_EQ(diag.Count({"Quintle.Usr", "monthly reset is not made", "50 attempts"}), 1) << diag.All();
  ASSERT_EQ(g.unlogged_failures.size(), 1u) << "for PROG_ERR.LOG once the caller is known";
  EXPECT_EQ(g.unlogged_failures[0].file, "Quintle.Usr");
  EXPECT_EQ(rig.sys.bios.share.retries, Rig().sys.bios.share.retries) << "the sharing retry is given back";
}

// Held for less than that, by a save or by another node's reset: the reset
// waits and then removes the players and empties the table together.
TEST_F(MonthlyResetTest, AFileHeldWithinASavesPatienceIsWaitedFor) {
  const struct {
    const char* held;
    std::int64_t release_ms;
  } cases[] = {
      {"Quintle.Usr", 300},
      {"Quintle.Usr", kSaveBudgetMs - 500},
      {"QuinHigh.Usr", 300},
      {"QuinHigh.Usr", kSaveBudgetMs - 500},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.held) + " let go after " + std::to_string(k.release_ms) + " ms");
    LastMonthsFiles(2026, 3, 31);
    Today(2026, 4, 1);
    OtherNode other(k.held, dosmode::kReadWriteDenyAll);
    ASSERT_EQ(other.open_result, 0);
    rig.clock.At(k.release_ms, [&] { other.Release(); });
    DiagCapture diag;
    GameData g;
    const auto t0 = rig.clock.ms();
    ASSERT_EQ(rig.Ends([&] { MonthlyReset(d, g); }), -1);
    EXPECT_GE(rig.clock.ms() - t0, k.release_ms);
    EXPECT_LT(rig.clock.ms() - t0, kSaveBudgetMs);
    EXPECT_FALSE(dir.Has("Quintle.Usr"));
    EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
    EXPECT_TRUE(g.unlogged_failures.empty());
    EXPECT_EQ(diag.lines.size(), 0u) << diag.All();
  }
}

// A table that is there but cannot be read is never taken for last month's:
// the players stay, whatever the file's date, and the sysop is told why.
TEST_F(MonthlyResetTest, ATableThatCannotBeReadNeverRemovesThePlayers) {
  const struct {
    const char* what;
    std::function<void(const TempDir&, Rig&)> make;
    bool due;  // by its date alone, before it is opened
  } cases[] = {
      {"a link to an unmounted disk",
       [](const TempDir&, Rig&) { ASSERT_EQ(symlink("/nonexistent/disk/QuinHigh.Usr", "QuinHigh.Usr"), 0); }, false},
      {"a directory under another spelling", [](const TempDir&, Rig&) { ASSERT_EQ(mkdir("QUINHIGH.USR", 0755), 0); },
       false},
      {"a FIFO", [](const TempDir&, Rig&) { ASSERT_EQ(mkfifo("QuinHigh.Usr", 0644), 0); }, false},
      {"a link to a device", [](const TempDir&, Rig&) { ASSERT_EQ(symlink("/dev/null", "QuinHigh.Usr"), 0); }, false},
      {"a disk that fails the read",
       [](const TempDir& here, Rig& node) {
         here.Write("QuinHigh.Usr", Table(Rec("Jane Doe", 200)));
         SetLastWrite("QuinHigh.Usr", 2026, 3, 31);
         node.door.dos.set_fault_hook([](DosOp op, const std::string& path) {
           return op == DosOp::kRead && path.find("QuinHigh.Usr") != std::string::npos ? EIO : 0;
         });
       },
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir here;
    Rig node;
    node.clock.Set(2026, 4, 1, 10, 0, 0);
    here.Write("Quintle.Usr", Rec("Jane Doe", 200) + Rec("Al", 90));
    k.make(here, node);
    EXPECT_EQ(MonthlyResetDue(node.door), k.due);
    DiagCapture diag;
    GameData g;
    ASSERT_EQ(node.Ends([&] { MonthlyReset(node.door, g); }), -1);
    node.door.dos.set_fault_hook(nullptr);
    EXPECT_EQ(here.Read("Quintle.Usr"), Rec("Jane Doe", 200) + Rec("Al", 90));
    EXPECT_EQ(diag.Count({"QuinHigh.Usr", "monthly reset is not made"}), 1) << diag.All();
    EXPECT_FALSE(here.Has("/nonexistent/disk/QuinHigh.Usr")) << "nothing is made through the link";
  }
}

// A table of this month under another spelling is the table: no reset.
// Deleted under every spelling, it is gone: the reset removes the players.
TEST_F(MonthlyResetTest, TheTableIsLookedForUnderEverySpelling) {
  LastMonthsFiles(2026, 4, 2);
  ASSERT_EQ(rename("QuinHigh.Usr", "quinhigh.usr"), 0);
  Today(2026, 4, 20);
  EXPECT_FALSE(Due());
  ASSERT_EQ(Reset(), -1);
  EXPECT_EQ(dir.Read("Quintle.Usr"), Rec("Jane Doe", 200) + Rec("Al", 90));
  ASSERT_EQ(unlink("quinhigh.usr"), 0);
  EXPECT_TRUE(Due());
  ASSERT_EQ(Reset(), -1);
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
}

// No permission to the table (another user's file, a door run under the
// wrong account): the players stay.
TEST_F(MonthlyResetTest, ATableThisUserMayNotReadNeverRemovesThePlayers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a node as another user";
  LastMonthsFiles(2026, 3, 31);
  ASSERT_EQ(chmod("QuinHigh.Usr", 0600), 0);
  ASSERT_EQ(chmod("Quintle.Usr", 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Rig node;
    node.clock.Set(2026, 4, 1, 10, 0, 0);
    if (MonthlyResetDue(node.door)) _exit(3);
    GameData g;
    if (node.Ends([&] { MonthlyReset(node.door, g); }) != -1) _exit(4);
    _exit(g.unlogged_failures.size() == 1 && g.unlogged_failures[0].file == "QuinHigh.Usr" ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.Read("Quintle.Usr"), Rec("Jane Doe", 200) + Rec("Al", 90));
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), Table(Rec("Jane Doe", 200)));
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
