// The high-score table: where a game goes in it, loading the file, and
// entering a game after it under the file's lock, with the retries while
// another node holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "files.h"
#include "game/game_data.h"
#include "game_files.h"
#include "game_rig.h"

namespace {

// Checks the ranking rules on tables in memory, then the loading and saving of the table file in a
// temporary directory, and last a whole visit. Expected files are built byte for byte from 41-byte
// entries, a free one being all zeros. Another node is played by a second open of the same file,
// and waiting passes on the rig's clock, so the tests can measure exactly how long a call retried.
// Games that could not be saved stay in the game data and go in with a later record or flush.
// Calls run inside the rig, which reports -1 when they return normally.
const std::string kFree = std::string(41, '\0');

// A table file: the given entries, then free ones up to ten.
std::string TableFile(const std::vector<std::string>& entries) {
  // Pads to ten entries of 41 bytes, 410 in all: one entry is followed by nine free ones. Nothing
  // is cut, so a test for an overlong file appends its extra bytes to the result.
  std::string f;
  for (const auto& e : entries) f += e;
  while (f.size() < 410) f += kFree;
  return f;
}

// Builds a table from names and scores with points and games left at 0. Places past the list stay
// free. The loop has no limit of its own, so the list may hold ten pairs at most.
HighScoreTable TableOf(const std::vector<std::pair<std::string, std::int16_t>>& entries) {
  HighScoreTable t{};
  for (std::size_t i = 0; i < entries.size(); ++i) t[i] = Player(entries[i].first, 0, 0, entries[i].second);
  return t;
}

// Lists the named entries in table order and skips free ones wherever they stand. A gap between
// two names would not show here, so tests that care about free places look at the table itself.
std::vector<std::pair<std::string, std::int16_t>> Listed(const HighScoreTable& t) {
  std::vector<std::pair<std::string, std::int16_t>> v;
  for (const auto& e : t)
    if (!e.Name.empty()) v.emplace_back(e.Name.str(), e.BestScore);
  return v;
}

using Entries = std::vector<std::pair<std::string, std::int16_t>>;

// A full table whose tenth place is 180.
const Entries kFull = {{"a", 300}, {"b", 290}, {"c", 280}, {"d", 270}, {"e", 260},
                       {"f", 250}, {"g", 240}, {"h", 230}, {"i", 220}, {"j", 180}};

// ------------------------------------------------------------ the order

TEST(HighScoreOrder, Qualifies) {
  const HighScoreTable fresh{};
  // A free place counts as a score of 0 and a game must beat the tenth place, so 0 fails on a
  // fresh table and 1 passes.
  EXPECT_FALSE(QualifiesForHighScores(fresh, 0));
  EXPECT_TRUE(QualifiesForHighScores(fresh, 1));
  const HighScoreTable full = TableOf(kFull);
  EXPECT_FALSE(QualifiesForHighScores(full, 179));
  EXPECT_FALSE(QualifiesForHighScores(full, 180)) << "equal to the tenth does not qualify";
  EXPECT_TRUE(QualifiesForHighScores(full, 181));
}

// A new entry goes in front of the first one with a lower score. In the full table 255 passes e
// with 260 and stops at f with 250, so it becomes sixth, f to i move down one and j falls out.
TEST(HighScoreOrder, Insertion) {
  const Entries& full = kFull;
  const struct {
    const char* what;
    Entries before;
    std::int16_t score;
    Entries after;
  } cases[] = {
      {"fresh table: first place", {}, 1, {{"new", 1}}},
      {"higher goes above", {{"x", 100}}, 101, {{"new", 101}, {"x", 100}}},
      {"equal goes below", {{"x", 100}}, 100, {{"x", 100}, {"new", 100}}},
      {"lower goes below", {{"x", 100}}, 99, {{"x", 100}, {"new", 99}}},
      {"below every equal one",
       {{"x", 300}, {"y", 250}, {"z", 250}, {"w", 200}},
       250,
       {{"x", 300}, {"y", 250}, {"z", 250}, {"new", 250}, {"w", 200}}},
      {"181 over a tenth of 180",
       full,
       181,
       {{"a", 300},
        {"b", 290},
        {"c", 280},
        {"d", 270},
        {"e", 260},
        {"f", 250},
        {"g", 240},
        {"h", 230},
        {"i", 220},
        {"new", 181}}},
      {"first place in a full table drops the tenth",
       full,
       400,
       {{"new", 400},
        {"a", 300},
        {"b", 290},
        {"c", 280},
        {"d", 270},
        {"e", 260},
        {"f", 250},
        {"g", 240},
        {"h", 230},
        {"i", 220}}},
      {"the middle of a full table",
       full,
       255,
       {{"a", 300},
        {"b", 290},
        {"c", 280},
        {"d", 270},
        {"e", 260},
        {"new", 255},
        {"f", 250},
        {"g", 240},
        {"h", 230},
        {"i", 220}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    HighScoreTable t = TableOf(k.before);
    // Insertion expects a score that qualifies, so each case proves that first.
    ASSERT_TRUE(QualifiesForHighScores(t, k.score));
    InsertHighScore(t, Player("new"), k.score);
    EXPECT_EQ(Listed(t), k.after);
    // Places behind the listed ones must be entirely blank, not just nameless. With ten entries
    // listed the loop has nothing to check.
    for (std::size_t i = Listed(t).size(); i < 10; ++i) EXPECT_EQ(t[i], PlayerRecord{}) << "free entry " << i + 1;
  }
}

TEST(HighScoreOrder, TheEntryIsTheCallerAsHeStoodThen) {
  HighScoreTable t{};
  PlayerRecord jane = Player("Jane Doe", 700, 4, 250);
  // The player's best is 250 but this game made 180, and the separate score argument is what ends
  // up in the entry.
  InsertHighScore(t, jane, 180);
  // Changing the record after the first insertion shows that the table holds a copy: the older
  // entry must keep 700 points and 4 games.
  jane.TotalPoints = 900;
  jane.GamesPlayed = 5;
  jane.BestScore = 250;
  InsertHighScore(t, jane, 200);
  EXPECT_EQ(t[0], Player("Jane Doe", 900, 5, 200)) << "BestScore is the game's total, not the player's best";
  EXPECT_EQ(t[1], Player("Jane Doe", 700, 4, 180)) << "the same player twice, each entry as it was";
}

// --------------------------------------------------------------- files

class HighScoreFile : public ::testing::Test {
 protected:
  TempDir dir;
  Rig rig;
  // Refers into rig, so it has to be declared after it; members are initialised in the order of
  // their declaration.
  Door& d = rig.door;
  // Carries the table, the pending games and the table_from_file flag from one call to the next.
  // Tests that loop over cases reuse it and must reset what the previous round left behind.
  GameData g;

  HighScoreFile() {
    // Both bulletins get names of their own so that a test can tell from the directory whether
    // they were written.
    g.config.AnsiBulletinName = "HOF.ANS";
    g.config.AsciiBulletinName = "HOF.ASC";
  }
  // Gives -1 when loading returns, otherwise the code the program ended with. A run-time error
  // comes back as 1000 plus its number.
  int Load() {
    return rig.Ends([&] { LoadHighScores(d, g); });
  }
  // Passes on the exit code, and through entered whether the table could be had. If the call ends
  // the program, entered keeps its old value, so tests preset it to the opposite of what they
  // expect.
  int Record(const PlayerRecord& r, std::int16_t total, bool* entered = nullptr) {
    return rig.Ends([&] {
      bool ok = RecordHighScore(d, g, r, total);
      if (entered) *entered = ok;
    });
  }
  std::string File() const { return dir.Read("QuinHigh.Usr"); }
  // Time on the rig's clock in milliseconds. Differences between two readings are exact, which
  // lets tests compare waits for equality.
  std::int64_t Now() const { return rig.clock.ms(); }
};

TEST_F(HighScoreFile, MissingAtLoadIsCreatedWithTenFreeEntries) {
  const auto t0 = Now();
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(Now() - t0, 0) << "not waited for";
  EXPECT_EQ(File(), std::string(410, '\0'));
  EXPECT_EQ(g.table, HighScoreTable{});
  // A table just created counts as read from the file, unlike one that was locked or unreadable.
  EXPECT_TRUE(g.table_from_file);
  EXPECT_FALSE(dir.Has("HOF.ANS")) << "loading writes no bulletins";
}

TEST_F(HighScoreFile, LoadReadsTheTenEntries) {
  const std::string file = TableFile({PlayerBytes("Jane Doe", 900, 5, 250), PlayerBytes("Al", 10, 1, 10)});
  // Written under a lower-case name, although the game creates it as QuinHigh.Usr: the lookup must
  // find it whatever the case. The last check reads the same name to see that it was left as it
  // was.
  dir.Write("quinhigh.usr", file);
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(g.table[0], Player("Jane Doe", 900, 5, 250));
  EXPECT_EQ(g.table[1], Player("Al", 10, 1, 10));
  for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(g.table[i], PlayerRecord{});
  EXPECT_TRUE(g.table_from_file);
  EXPECT_EQ(dir.Read("quinhigh.usr"), file);
}

TEST_F(HighScoreFile, LongFileOnlyItsFirstTenEntriesCount) {
  // Ten entries, an eleventh and 4 loose bytes make 455. The eleventh scores 999, so it would
  // stand out at once if it were taken in.
  const std::string file =
      TableFile({PlayerBytes("Jane Doe", 900, 5, 250)}) + PlayerBytes("Eleventh", 1, 1, 999) + "tail";
  dir.Write("QuinHigh.Usr", file);
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(Listed(g.table), (Entries{{"Jane Doe", 250}}));
  EXPECT_EQ(File(), file);
}

TEST_F(HighScoreFile, ShortFileIsARunTimeError) {
  const std::string full = TableFile({PlayerBytes("Jane Doe", 900, 5, 250)});
  // Cuts inside the first entry, right behind it and one byte before the end. 41 bytes hold a
  // whole entry and are still refused, as the table must have all ten.
  for (std::size_t size : {std::size_t{1}, std::size_t{40}, std::size_t{41}, std::size_t{409}}) {
    SCOPED_TRACE(size);
    dir.Write("QuinHigh.Usr", full.substr(0, size));
    // Error 100 is a disk read error in Turbo Pascal's numbering.
    EXPECT_EQ(Load(), 1000 + 100);
    EXPECT_EQ(File(), full.substr(0, size)) << "never replaced";
    // The game data outlives the round, so a pending game must not be carried into the next size.
    g.pending_scores.clear();
    EXPECT_EQ(Record(Player("Al"), 50), 1000 + 100) << "nor at a game's end";
    EXPECT_EQ(File(), full.substr(0, size));
  }
}

// An empty file holds no entries yet: it was made and never written (a
// sysop's touch, a copy that failed), not cut from a table. It is a table
// with ten free entries, and the first game that enters writes it whole.
TEST_F(HighScoreFile, EmptyFileIsATableWithNoEntries) {
  dir.Write("QuinHigh.Usr", "");
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(g.table_from_file);
  EXPECT_EQ(g.table, HighScoreTable{});
  EXPECT_EQ(File(), "") << "loading writes nothing";
  bool entered = false;
  ASSERT_EQ(Record(Player("Jane Doe", 50, 1, 50), 50, &entered), -1);
  EXPECT_TRUE(entered);
  // The first save writes all 410 bytes, with nine free entries behind the one game.
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 50, 1, 50)}));
}

// A name that is there but can never be read as the table: the caller plays
// without the Hall of Fame, the sysop is told why, nothing is made in its
// place or through it, and nothing waits for it.
TEST_F(HighScoreFile, ATableThatCannotBeReadIsPlayedWithout) {
  const struct {
    const char* what;
    std::function<void(Rig&)> make;
  } cases[] = {
      {"a link to an unmounted disk",
       [](Rig&) { ASSERT_EQ(symlink("/nonexistent/disk/QuinHigh.Usr", "QuinHigh.Usr"), 0); }},
      {"a directory", [](Rig&) { ASSERT_EQ(mkdir("QuinHigh.Usr", 0755), 0); }},
      {"a FIFO", [](Rig&) { ASSERT_EQ(mkfifo("quinhigh.usr", 0644), 0); }},
      {"a link to a device", [](Rig&) { ASSERT_EQ(symlink("/dev/zero", "QuinHigh.Usr"), 0); }},
      {"a disk that fails the read",
       [](Rig& node) {
         FILE* f = std::fopen("QuinHigh.Usr", "wb");
         ASSERT_TRUE(f);
         std::fwrite(std::string(410, '\0').data(), 1, 410, f);
         std::fclose(f);
         // Returns an errno value to make an operation fail, or 0 to let it go on. Opening still
         // works, which leads to the failure after a successful open.
         node.door.dos.set_fault_hook([](DosOp op, const std::string& path) {
           return op == DosOp::kRead && path.find("QuinHigh.Usr") != std::string::npos ? EIO : 0;
         });
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets its own directory, rig and game data. The bare file names used below rely on
    // this directory being the current one.
    TempDir here;
    Rig node;
    GameData data;
    data.config.AnsiBulletinName = "HOF.ANS";
    k.make(node);
    struct stat before {};
    // Uses lstat to look at the name itself, since stat would follow the dangling link and fail.
    // Both spellings are tried because the FIFO is made in lower case.
    ASSERT_EQ(lstat("QuinHigh.Usr", &before) == 0 || lstat("quinhigh.usr", &before) == 0, true);
    DiagCapture diag;
    const auto t0 = node.clock.ms();
    ASSERT_EQ(node.Ends([&] { LoadHighScores(node.door, data); }), -1);
    EXPECT_FALSE(data.table_from_file);
    EXPECT_EQ(data.table, HighScoreTable{});
    bool entered = true;
    ASSERT_EQ(node.Ends([&] { entered = RecordHighScore(node.door, data, Player("Jane Doe", 50, 1, 50), 50); }), -1);
    EXPECT_FALSE(entered);
    EXPECT_EQ(Listed(data.table), (Entries{{"Jane Doe", 50}})) << "shown meanwhile, as with a held table";
    EXPECT_EQ(node.clock.ms() - t0, 0) << "nothing waited for";
    node.door.dos.set_fault_hook(nullptr);
    // One message from the load and one from the attempt to record, as both come up against the
    // same file.
    EXPECT_GE(diag.Count({"QuinHigh.Usr", "cannot be read"}), 2) << diag.All();
    EXPECT_EQ(data.unlogged_failures.size(), 2u) << "each for PROG_ERR.LOG";
    struct stat after {};
    ASSERT_EQ(lstat("QuinHigh.Usr", &after) == 0 || lstat("quinhigh.usr", &after) == 0, true);
    // The same inode before and after shows that the link, directory or pipe was not swapped for a
    // new file.
    EXPECT_EQ(after.st_ino, before.st_ino) << "never replaced";
    EXPECT_FALSE(here.Has("HOF.ANS"));
    EXPECT_FALSE(here.Has("/nonexistent/disk/QuinHigh.Usr"));
  }
}

TEST_F(HighScoreFile, GarbageIsReadAsEntriesNeverPastThem) {
  std::string garbage(410, '\0');
  // Counts down from 0xFF and wraps below zero, so the entries begin with different bytes: 0xFF
  // for the first and 0xD6, 41 lower, for the second. Whatever lengths this suggests, a name may
  // not exceed 32 characters.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(0xFF - i);
  dir.Write("QuinHigh.Usr", garbage);
  ASSERT_EQ(Load(), -1);
  for (const auto& e : g.table) EXPECT_LE(e.Name.size(), 32u);
}

// Loading denies others writing: readers get in together, a writer keeps
// the load out for 5 attempts, 500 ms apart, and the table is then left
// alone and shown empty.
TEST_F(HighScoreFile, LoadAgainstAnotherNode) {
  const std::string file = TableFile({PlayerBytes("Jane Doe", 900, 5, 250)});
  dir.Write("QuinHigh.Usr", file);
  const struct {
    const char* what;
    std::uint8_t mode;
    bool loads;
  } cases[] = {
      {"another reader", dosmode::kReadDenyWrite, true},
      {"a writer denying all", dosmode::kReadWriteDenyAll, false},
      {"a writer in compatibility mode", dosmode::kCompatReadWrite, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Holds the file for one round and lets go when it leaves scope, before the next mode is
    // tried.
    OtherNode other("QuinHigh.Usr", k.mode);
    ASSERT_EQ(other.open_result, 0);
    const auto t0 = Now();
    ASSERT_EQ(Load(), -1);
    // Every failed attempt is followed by its pause, the fifth included, so giving up takes 2500
    // ms and not 2000.
    EXPECT_EQ(Now() - t0, k.loads ? 0 : 5 * 500);
    EXPECT_EQ(g.table_from_file, k.loads);
    // The first case has filled the shared table, so a later load that fails must empty it again
    // instead of leaving the old entry in view.
    EXPECT_EQ(Listed(g.table), k.loads ? (Entries{{"Jane Doe", 250}}) : Entries{});
    EXPECT_EQ(File(), file) << "an existing table is never replaced";
  }
}

TEST_F(HighScoreFile, LoadOnceTheOtherNodeLetsGo) {
  dir.Write("QuinHigh.Usr", TableFile({PlayerBytes("Jane Doe", 900, 5, 250)}));
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  // Attempts fall at 0, 500, 1000 and 1500 ms. The file is released at 1500, so the fourth gets in
  // and no fifth is needed.
  rig.clock.At(1500, [&] { other.Release(); });
  const auto t0 = Now();
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(Now() - t0, 1500);
  EXPECT_TRUE(g.table_from_file);
  EXPECT_EQ(Listed(g.table), (Entries{{"Jane Doe", 250}}));
}

// ------------------------------------------------------- after a game

TEST_F(HighScoreFile, QualifyingGameIsSavedAsTenEntriesOf41Bytes) {
  ASSERT_EQ(Load(), -1);
  bool entered = false;
  ASSERT_EQ(Record(Player("Jane Doe", 180, 1, 180), 180, &entered), -1);
  EXPECT_TRUE(entered);
  ASSERT_EQ(Record(Player("Al", 200, 1, 200), 200), -1);
  // Ties with Al at 200 and therefore goes below him, yet above the same player's earlier 180.
  ASSERT_EQ(Record(Player("Jane Doe", 380, 2, 200), 200), -1);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Al", 200, 1, 200), PlayerBytes("Jane Doe", 380, 2, 200),
                               PlayerBytes("Jane Doe", 180, 1, 180)}));
  EXPECT_EQ(Listed(g.table), (Entries{{"Al", 200}, {"Jane Doe", 200}, {"Jane Doe", 180}}));
  EXPECT_TRUE(dir.Has("HOF.ANS"));
  EXPECT_TRUE(dir.Has("HOF.ASC"));
  EXPECT_TRUE(g.pending_scores.empty());
}

TEST_F(HighScoreFile, FirstGameEverCreatesTheFile) {
  // Recorded without a load first: the save has to create the file on its own.
  ASSERT_EQ(Record(Player("Jane Doe", 42, 1, 42), 42), -1);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 42, 1, 42)}));
}

TEST_F(HighScoreFile, GameThatDoesNotQualifyChangesNothing) {
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i)
    entries.push_back(
        PlayerBytes(std::string("P").append(std::to_string(i)), 300, 1, static_cast<std::int16_t>(300 - i)));
  const std::string file = TableFile(entries);
  dir.Write("QuinHigh.Usr", file);
  ASSERT_EQ(Load(), -1);
  bool entered = false;
  ASSERT_EQ(Record(Player("Al", 291, 1, 291), 291, &entered), -1);
  EXPECT_TRUE(entered) << "the table was had; the game just did not qualify";
  EXPECT_EQ(File(), file);
  EXPECT_FALSE(dir.Has("HOF.ANS")) << "no bulletins without a change";
  EXPECT_FALSE(dir.Has("HOF.ASC"));
  EXPECT_TRUE(g.pending_scores.empty());
}

TEST_F(HighScoreFile, EntriesSavedByOtherNodesMeanwhileSurvive) {
  ASSERT_EQ(Load(), -1);
  // Another node saves its game after this node loaded the table.
  dir.Write("QuinHigh.Usr", TableFile({PlayerBytes("Other", 250, 1, 250)}));
  // The table in memory is still empty here. Recording must read the file again under the lock and
  // insert into that; writing the table from memory would wipe out the other node's entry.
  ASSERT_EQ(Record(Player("Jane Doe", 200, 1, 200), 200), -1);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Other", 250, 1, 250), PlayerBytes("Jane Doe", 200, 1, 200)}));
  EXPECT_EQ(Listed(g.table), (Entries{{"Other", 250}, {"Jane Doe", 200}})) << "the table shown is the file's";
}

TEST_F(HighScoreFile, LongFileIsCutToTenEntriesWhenSaved) {
  // The eleventh entry makes the file 451 bytes long. Loading leaves such a file alone, but a save
  // brings it back to 410.
  dir.Write("QuinHigh.Usr", TableFile({PlayerBytes("Jane Doe", 900, 5, 250)}) + PlayerBytes("Eleventh", 1, 1, 1));
  ASSERT_EQ(Record(Player("Al", 10, 1, 10), 10), -1);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 900, 5, 250), PlayerBytes("Al", 10, 1, 10)}));
}

// The game's end holds the file exclusively: any other node's open keeps
// it out for 5 attempts, 500 ms apart; the game then waits in memory for
// the next chance.
TEST_F(HighScoreFile, LockedAtTheGamesEndKeepsTheGamePending) {
  const std::string file = TableFile({PlayerBytes("Other", 250, 1, 250)});
  dir.Write("QuinHigh.Usr", file);
  ASSERT_EQ(Load(), -1);
  // Even a node that merely reads keeps the save out, although two readers can load side by side.
  for (std::uint8_t mode : {dosmode::kReadDenyWrite, dosmode::kReadWriteDenyAll}) {
    SCOPED_TRACE(int(mode));
    g.pending_scores.clear();
    // The previous round put its game into the shared table, so the starting point has to be set
    // up again.
    g.table = TableOf({{"Other", 250}});
    OtherNode other("QuinHigh.Usr", mode);
    ASSERT_EQ(other.open_result, 0);
    const auto t0 = Now();
    bool entered = true;
    ASSERT_EQ(Record(Player("Jane Doe", 300, 1, 300), 300, &entered), -1);
    EXPECT_FALSE(entered);
    EXPECT_EQ(Now() - t0, 5 * 500);
    EXPECT_EQ(g.pending_scores.size(), 1u);
    EXPECT_EQ(Listed(g.table), (Entries{{"Jane Doe", 300}, {"Other", 250}})) << "shown meanwhile";
    // The new game is in memory only; the file must not have been touched.
    EXPECT_EQ(File(), file);
    EXPECT_FALSE(dir.Has("HOF.ASC"));
  }
}

// A total that can never be entered is not kept waiting while the table is
// held: the end of the visit then has nothing to wait for. A game pending
// from before stays pending.
TEST_F(HighScoreFile, ATotalOfZeroOrLessIsNeverPending) {
  dir.Write("QuinHigh.Usr", TableFile({}));
  ASSERT_EQ(Load(), -1);
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  // Leaves one game pending, so the loop can tell a total that is refused from a list that was
  // cleared.
  ASSERT_EQ(Record(Player("Jane Doe", 300, 1, 300), 300), -1);
  ASSERT_EQ(g.pending_scores.size(), 1u);
  for (std::int16_t total : {std::int16_t{0}, std::int16_t{-5}}) {
    SCOPED_TRACE(total);
    bool entered = true;
    // The record's best is 300 in both rounds, but the total of this game decides whether it may
    // wait.
    ASSERT_EQ(Record(Player("Jane Doe", 300, 2, 300), total, &entered), -1);
    EXPECT_FALSE(entered);
    ASSERT_EQ(g.pending_scores.size(), 1u);
    // Each pending item pairs the player's record with the game's total; second is that total.
    EXPECT_EQ(g.pending_scores[0].second, 300);
    EXPECT_EQ(Listed(g.table), (Entries{{"Jane Doe", 300}})) << "only the one that can go in is shown";
  }
}

TEST_F(HighScoreFile, PendingGameGoesInWithTheNextOne) {
  dir.Write("QuinHigh.Usr", TableFile({PlayerBytes("Other", 250, 1, 250)}));
  ASSERT_EQ(Load(), -1);
  {
    // The inner scope ends the hold, so the next record finds the file free.
    OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
    ASSERT_EQ(Record(Player("Jane Doe", 300, 1, 300), 300), -1);
  }
  ASSERT_EQ(g.pending_scores.size(), 1u);
  // Meanwhile another node entered a game.
  dir.Write("QuinHigh.Usr", TableFile({PlayerBytes("Third", 280, 1, 280), PlayerBytes("Other", 250, 1, 250)}));
  const auto t0 = Now();
  bool entered = false;
  ASSERT_EQ(Record(Player("Jane Doe", 400, 2, 300), 100, &entered), -1);
  EXPECT_TRUE(entered);
  EXPECT_EQ(Now() - t0, 0);
  // The pending game goes in with the record as it stood then, 300 points after 1 game, and the
  // new one with 400 after 2. The new entry shows 100, its own total, in place of the best of 300.
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 300, 1, 300), PlayerBytes("Third", 280, 1, 280),
                               PlayerBytes("Other", 250, 1, 250), PlayerBytes("Jane Doe", 400, 2, 100)}));
  EXPECT_TRUE(g.pending_scores.empty());
}

TEST_F(HighScoreFile, EndOfVisitTriesTenTimesTwoHundredMsApart) {
  ASSERT_EQ(Load(), -1);
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(Record(Player("Jane Doe", 300, 1, 300), 300), -1);
  const auto t0 = Now();
  bool flushed = true;
  // The caller chooses the number of attempts and the pause: 10 of 200 ms give 2000 ms before it
  // gives up.
  ASSERT_EQ(rig.Ends([&] { flushed = FlushPendingHighScores(d, g, 10, 200); }), -1);
  EXPECT_FALSE(flushed);
  EXPECT_EQ(Now() - t0, 10 * 200);
  EXPECT_EQ(File(), std::string(410, '\0'));
  other.Release();
  // The same call succeeds once the file is free, which shows that the failed flush kept the game
  // pending.
  ASSERT_EQ(rig.Ends([&] { flushed = FlushPendingHighScores(d, g, 10, 200); }), -1);
  EXPECT_TRUE(flushed);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 300, 1, 300)}));
}

TEST_F(HighScoreFile, PendingGameThatNoLongerQualifiesIsDropped) {
  ASSERT_EQ(Load(), -1);
  {
    OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
    // 50 qualifies for the empty table this node knows, so the game is kept. By the time of the
    // flush all ten places stand at 100 and it no longer fits.
    ASSERT_EQ(Record(Player("Jane Doe", 50, 1, 50), 50), -1);
  }
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(PlayerBytes(std::string("P").append(std::to_string(i)), 300, 1, 100));
  const std::string file = TableFile(entries);
  dir.Write("QuinHigh.Usr", file);
  bool flushed = false;
  ASSERT_EQ(rig.Ends([&] { flushed = FlushPendingHighScores(d, g, 10, 200); }), -1);
  // True means that nothing is left waiting, not that an entry was made.
  EXPECT_TRUE(flushed);
  EXPECT_TRUE(g.pending_scores.empty());
  EXPECT_EQ(File(), file);
}

// With nothing pending the flush succeeds without opening the file, so it does not even create a
// missing one.
TEST_F(HighScoreFile, NothingPendingTouchesNothing) {
  bool flushed = false;
  ASSERT_EQ(rig.Ends([&] { flushed = FlushPendingHighScores(d, g, 10, 200); }), -1);
  EXPECT_TRUE(flushed);
  EXPECT_FALSE(dir.Has("QuinHigh.Usr"));
}

TEST_F(HighScoreFile, GameEndWaitsForTheOtherNodeToLetGo) {
  ASSERT_EQ(Load(), -1);
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  // Attempts at 0 and 500 ms fail, and the third at 1000 finds the file released.
  rig.clock.At(1000, [&] { other.Release(); });
  const auto t0 = Now();
  bool entered = false;
  ASSERT_EQ(Record(Player("Jane Doe", 300, 1, 300), 300, &entered), -1);
  EXPECT_TRUE(entered);
  EXPECT_EQ(Now() - t0, 1000);
  EXPECT_EQ(File(), TableFile({PlayerBytes("Jane Doe", 300, 1, 300)}));
}

}  // namespace

// ----------------------------------------------------- a whole visit

// One visit on a rig: one game scored, then quit, and no second game. The
// high-score file is held by another node throughout, so the game cannot
// be entered and the visit ends on its message, the statistics saved first.
TEST(HighScoreVisit, TableHeldThroughoutEndsTheVisitAfterTheSave) {
  TempDir dir;
  ConfigRecord cfg = ConfigDefaults();
  dir.Write("quintle.cfg", config_bytes(cfg));
  // The caller's first and last name stand on the seventh and eighth lines; the saved record is
  // checked for the two joined together.
  dir.Write("drop/DORINFO1.DEF",
            "Test BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
            "Jane\r\nDoe\r\nSpringfield\r\n1\r\n100\r\n60\r\n");
  const std::string table = TableFile({PlayerBytes("Other", 250, 1, 250)});
  dir.Write("QuinHigh.Usr", table);
  Rig rig;
  // The table was last changed this month: no monthly reset.
  const auto now = rig.clock.Now();
  std::tm tm{};
  // tm counts years from 1900 and months from 0, hence both subtractions. The date comes from the
  // rig's clock because the file just written carries the real one, which may be another month.
  tm.tm_year = now.year - 1900;
  tm.tm_mon = now.month - 1;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  const timespec times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  // Has to happen after the file is written, as a later write would set the time anew.
  ASSERT_EQ(utimensat(AT_FDCWD, "QuinHigh.Usr", times, 0), 0);
  OtherNode other("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  // Welcome, roll, roll again twice, take the suggested score, quit, no more.
  rig.fossil.Type("\r\r\r\r\rQN");
  Game game(rig.door);
  // A fixed seed makes the rolls the same on each run, so the suggested score is too.
  game.dice_seed = kTestDiceSeed;
  // 0 is an exit code: the visit ended the program itself, where a plain return would give -1.
  EXPECT_EQ(rig.Ends([&] { GameMain(game, "drop/"); }), 0);
  const std::string screen = LocalScreen(rig.sys);
  EXPECT_NE(screen.find("Error Saving GuinHigh.Usr"), std::string::npos) << screen;
  EXPECT_EQ(rig.fossil.sent.find("Error Saving"), std::string::npos) << "for the sysop only";
  const std::string players = dir.Read("Quintle.Usr");
  // One player in the file, stored in the same 41 bytes as a high-score entry.
  ASSERT_EQ(players.size(), 41u);
  const auto saved = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data()));
  EXPECT_EQ(saved.Name.str(), "Jane Doe");
  EXPECT_EQ(saved.GamesPlayed, 1);
  EXPECT_GT(saved.TotalPoints, 0);
  // After a single game the best score and the total points must be equal.
  EXPECT_EQ(saved.BestScore, saved.TotalPoints);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), table) << "the held table is never replaced";
  EXPECT_FALSE(dir.Has("Quinhigh.ans"));
}
