// The player statistics file: finding or adding the caller at the start,
// writing the record back at the end, the retries while another node holds
// the file, and damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game/rules.h"
#include "game_files.h"
#include "platform/dos_file.h"
#include "platform/signals.h"
#include "player_file_test.h"

namespace {

ScoreCard CardWorth(std::int16_t total) {
  ScoreCard card;
  ResetCard(card);
  card[Chance] = total;
  return card;
}

class PlayerFile : public PlayerFileTest {
 protected:
  int SaveGame() {
    return rig.Ends([&] { SaveFinishedGame(d, g); });
  }
  void Play(std::int16_t total) { UpdatePlayerStats(g.player, CardWorth(total)); }
  std::string Screen() const { return LocalScreen(rig.sys); }
  bool Shows(const std::string& text) const { return Screen().find(text) != std::string::npos; }
  std::int64_t Now() const { return rig.clock.ms(); }
};

// ------------------------------------------------------------ look-up

TEST_F(PlayerFile, FirstCallerEverCreatesTheFile) {
  const auto t0 = Now();
  ASSERT_EQ(Find("Jane Doe"), -1);
  EXPECT_EQ(Now() - t0, 0) << "a missing file is created at once";
  EXPECT_EQ(File(), PlayerBytes("Jane Doe", 0, 0, 0));
  EXPECT_TRUE(g.player_in_file);
  EXPECT_EQ(g.player.Name.str(), "Jane Doe");
  EXPECT_EQ(g.player.GamesPlayed, 0);
}

TEST_F(PlayerFile, LookUpByExactName) {
  const std::string before =
      PlayerBytes("Jane Doe", 500, 3, 220) + PlayerBytes("JANE DOE", 90, 1, 90) + PlayerBytes("Jane", 7, 1, 7);
  const struct {
    const char* name;
    std::int32_t points;
    std::int16_t games, best;
  } cases[] = {{"Jane Doe", 500, 3, 220}, {"JANE DOE", 90, 1, 90}, {"Jane", 7, 1, 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    dir.Write("Quintle.Usr", before);
    ASSERT_EQ(Find(k.name), -1);
    EXPECT_EQ(g.player.Name.str(), k.name);
    EXPECT_EQ(g.player.TotalPoints, k.points);
    EXPECT_EQ(g.player.GamesPlayed, k.games);
    EXPECT_EQ(g.player.BestScore, k.best);
    EXPECT_TRUE(g.player_in_file);
    EXPECT_EQ(File(), before) << "a caller who is there adds nothing";
  }
}

TEST_F(PlayerFile, NewCallersAreAppendedInOrder) {
  dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 500, 3, 220));
  ASSERT_EQ(Find("jane doe"), -1);
  ASSERT_EQ(Find("Bob"), -1);
  EXPECT_EQ(File(),
            PlayerBytes("Jane Doe", 500, 3, 220) + PlayerBytes("jane doe", 0, 0, 0) + PlayerBytes("Bob", 0, 0, 0));
}

TEST_F(PlayerFile, EmptyFileGetsTheCallerAsRecordOne) {
  dir.Write("Quintle.Usr", "");
  ASSERT_EQ(Find("Al"), -1);
  EXPECT_EQ(File(), PlayerBytes("Al", 0, 0, 0));
}

TEST_F(PlayerFile, NamesAreCutTo32BeforeTheLookUp) {
  const std::string first32 = "Bartholomew Fitzgerald-Hamilton ";  // 32 characters
  ASSERT_EQ(first32.size(), 32u);
  ASSERT_EQ(Find(first32 + "the Third"), -1);
  ASSERT_EQ(Find(first32 + "Junior"), -1);
  EXPECT_EQ(File(), PlayerBytes(first32, 0, 0, 0)) << "both callers share one record";
  EXPECT_EQ(g.player.Name.str(), first32);
}

TEST_F(PlayerFile, StoredNamesAreReadByTheirLength) {
  // Garbage behind a name, and a length byte beyond the field.
  std::string garbage = PlayerBytes("Bob", 10, 1, 10);
  for (int i = 4; i < 33; ++i) garbage[static_cast<std::size_t>(i)] = 'x';
  std::string overlong = PlayerBytes(std::string(32, 'Q'), 20, 2, 15);
  overlong[0] = static_cast<char>(200);
  dir.Write("Quintle.Usr", garbage + overlong);
  ASSERT_EQ(Find("Bob"), -1);
  EXPECT_EQ(g.player.TotalPoints, 10);
  ASSERT_EQ(Find(std::string(32, 'Q')), -1);
  EXPECT_EQ(g.player.TotalPoints, 20);
  ASSERT_EQ(Find("Bobx"), -1);
  EXPECT_EQ(File().size(), 3 * 41u) << "a name that only matches the garbage is a new caller";
}

TEST_F(PlayerFile, StrayBytesAtTheEndGiveWayToANewRecord) {
  const std::string whole = PlayerBytes("Jane Doe", 500, 3, 220);
  dir.Write("Quintle.Usr", whole + std::string(20, '\x7f'));
  ASSERT_EQ(Find("Jane Doe"), -1);
  EXPECT_EQ(g.player.TotalPoints, 500);
  ASSERT_EQ(Find("Bob"), -1);
  EXPECT_EQ(File(), whole + PlayerBytes("Bob", 0, 0, 0));
  EXPECT_TRUE(g.player_in_file);
}

// The file is opened denying all others: any other node's open keeps the
// look-up out for 10 attempts, 300 ms apart; the file is then left as it
// is and the caller kept in memory.
TEST_F(PlayerFile, LockedThroughoutTheLookUpLeavesTheFileAlone) {
  const std::string before = PlayerBytes("Jane Doe", 500, 3, 220);
  dir.Write("Quintle.Usr", before);
  for (std::uint8_t mode : {dosmode::kReadDenyWrite, dosmode::kReadWriteDenyAll, dosmode::kCompatReadWrite}) {
    SCOPED_TRACE(int(mode));
    OtherNode other("Quintle.Usr", mode);
    ASSERT_EQ(other.open_result, 0);
    const auto t0 = Now();
    ASSERT_EQ(Find("Jane Doe"), -1);
    EXPECT_EQ(Now() - t0, 10 * 300);
    EXPECT_FALSE(g.player_in_file);
    EXPECT_EQ(g.player.Name.str(), "Jane Doe");
    EXPECT_EQ(g.player.GamesPlayed, 0) << "the visit starts from nothing in memory";
    EXPECT_EQ(File(), before);
    EXPECT_FALSE(Shows("Error")) << "nothing of this is shown";
  }
}

TEST_F(PlayerFile, LookUpOnceTheOtherNodeLetsGo) {
  dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 500, 3, 220));
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  rig.clock.At(900, [&] { other.Release(); });
  const auto t0 = Now();
  ASSERT_EQ(Find("Jane Doe"), -1);
  EXPECT_EQ(Now() - t0, 900) << "three refused attempts, the fourth opens";
  EXPECT_TRUE(g.player_in_file);
  EXPECT_EQ(g.player.TotalPoints, 500);
}

// ---------------------------------------------------------------- save

TEST_F(PlayerFile, SaveWritesOverTheCallersRecordOnly) {
  dir.Write("Quintle.Usr", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 500, 3, 220));
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(180);
  Play(240);
  // Meanwhile other nodes add callers in front of nobody: at the end.
  {
    Rig other_rig;
    GameData other;
    FindOrAddPlayer(other_rig.door, other, "Zed");
  }
  const auto t0 = Now();
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(Now() - t0, 0);
  EXPECT_EQ(File(), PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 920, 5, 240) + PlayerBytes("Zed", 0, 0, 0));
  EXPECT_FALSE(Shows("Error"));
}

TEST_F(PlayerFile, CallerWhoQuitsAtOnceHasOneGameAndNoPoints) {
  ASSERT_EQ(Find("Quick Quitter"), -1);
  Play(0);
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(File(), PlayerBytes("Quick Quitter", 0, 1, 0));
}

TEST_F(PlayerFile, SaveFindsTheRecordByNameAfterItMoved) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  // Another node's monthly reset and new callers: the record now sits elsewhere.
  dir.Write("Quintle.Usr", PlayerBytes("Al", 5, 1, 5) + PlayerBytes("Bo", 6, 1, 6) + PlayerBytes("Jane Doe", 0, 0, 0));
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(File(), PlayerBytes("Al", 5, 1, 5) + PlayerBytes("Bo", 6, 1, 6) + PlayerBytes("Jane Doe", 100, 1, 100));
}

TEST_F(PlayerFile, CallerNoLongerInTheFile) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  const std::string other = PlayerBytes("Al", 5, 1, 5);
  dir.Write("Quintle.Usr", other);
  EXPECT_EQ(Save(), -1) << "the program goes on";
  EXPECT_TRUE(Shows("User doesn't exist error in SavePlayerData")) << Screen();
  EXPECT_EQ(File(), other) << "the visit's statistics are not stored";
  EXPECT_EQ(rig.sys.bios.WhereX(), 1) << "the message ends with CR LF";
}

TEST_F(PlayerFile, LockedThroughoutTheSaveEndsTheProgram) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  const std::string before = File();
  for (std::uint8_t mode : {dosmode::kReadDenyWrite, dosmode::kReadWriteDenyAll}) {
    SCOPED_TRACE(int(mode));
    OtherNode other("Quintle.Usr", mode);
    ASSERT_EQ(other.open_result, 0);
    const auto t0 = Now();
    EXPECT_EQ(Save(), 0);
    EXPECT_EQ(Now() - t0, 50 * 200);
    EXPECT_TRUE(Shows("Error Opening Quintle.Usr")) << Screen();
    EXPECT_EQ(File(), before);
  }
}

TEST_F(PlayerFile, SaveOnceTheOtherNodeLetsGo) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  rig.clock.At(5000, [&] { other.Release(); });
  const auto t0 = Now();
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(Now() - t0, 5000);
  EXPECT_EQ(File(), PlayerBytes("Jane Doe", 100, 1, 100));
  EXPECT_FALSE(Shows("Error"));
}

TEST_F(PlayerFile, MissingAtTheSaveEndsTheProgramAtOnce) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  ASSERT_EQ(unlink("Quintle.Usr"), 0);
  const auto t0 = Now();
  EXPECT_EQ(Save(), 0);
  EXPECT_EQ(Now() - t0, 0) << "a file that is not there is not waited for";
  EXPECT_TRUE(Shows("Error Opening Quintle.Usr"));
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
}

// A visit whose record could not be had at the start is added to the file
// at the save: to the record another visit left meanwhile, or as a new one.
TEST_F(PlayerFile, VisitKeptInMemoryIsAddedAtTheSave) {
  const struct {
    const char* what;
    std::string file_before;
    std::string file_after;
  } cases[] = {
      {"record there, best raised", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 500, 3, 200),
       PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 500 + 330, 5, 210)},
      {"record there, best kept", PlayerBytes("Jane Doe", 900, 4, 300), PlayerBytes("Jane Doe", 900 + 330, 6, 300)},
      {"record absent", PlayerBytes("Al", 1, 1, 1), PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 330, 2, 210)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dir.Write("Quintle.Usr", PlayerBytes("Al", 1, 1, 1));
    {
      OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
      ASSERT_EQ(Find("Jane Doe"), -1);
    }
    ASSERT_FALSE(g.player_in_file);
    Play(120);
    Play(210);
    dir.Write("Quintle.Usr", k.file_before);
    ASSERT_EQ(Save(), -1);
    EXPECT_EQ(File(), k.file_after);
    EXPECT_FALSE(Shows("Error")) << Screen();
    // A second save (the exit path after the normal end) adds nothing twice.
    ASSERT_EQ(Save(), -1);
    EXPECT_EQ(File(), k.file_after);
  }
}

// ------------------------------------------ what stands in the file's way

// What no retry changes at the name is final at once: the look-up keeps
// the visit in memory and the save gives up, each without its 3 or 10 s
// of attempts.
TEST_F(PlayerFile, ARefusalNoRetryChangesIsFinalAtOnce) {
  const struct {
    const char* what;
    std::function<int()> make;
  } cases[] = {
      {"a directory", [] { return mkdir("Quintle.Usr", 0755); }},
      {"a FIFO", [] { return mkfifo("Quintle.Usr", 0644); }},
      {"a link to a device", [] { return symlink("/dev/zero", "Quintle.Usr"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 500, 3, 220));
    g = GameData{};
    ASSERT_EQ(Find("Jane Doe"), -1);
    Play(100);
    ASSERT_EQ(unlink("Quintle.Usr"), 0);
    ASSERT_EQ(k.make(), 0);
    DiagCapture diag;
    auto t0 = Now();
    EXPECT_EQ(Save(), 0);
    EXPECT_EQ(Now() - t0, 0);
    EXPECT_TRUE(Shows("Error Opening Quintle.Usr"));
    EXPECT_EQ(diag.Count({"Quintle.Usr", "after 1 attempt", "1 game and 100 points are lost"}), 1) << diag.All();
    GameData later;
    t0 = Now();
    ASSERT_EQ(rig.Ends([&] { FindOrAddPlayer(d, later, "Jane Doe"); }), -1);
    EXPECT_EQ(Now() - t0, 0);
    EXPECT_FALSE(later.player_in_file);
    struct stat st {};
    ASSERT_EQ(lstat("Quintle.Usr", &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    rmdir("Quintle.Usr");
    unlink("Quintle.Usr");
  }
}

// The save opens the file by the path the visit had it under: it needs no
// listing of the directory, which may fail at that moment.
TEST_F(PlayerFile, TheSaveFindsTheFileWhereTheVisitHadIt) {
  dir.Write("quintle.usr", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 500, 3, 220));
  ASSERT_EQ(Find("Jane Doe"), -1);
  EXPECT_EQ(g.player_path, "quintle.usr");
  Play(100);
  int listings = 0;
  d.dos.set_fault_hook([&](DosOp op, const std::string&) { return op == DosOp::kList ? (++listings, EMFILE) : 0; });
  ASSERT_EQ(Save(), -1);
  d.dos.set_fault_hook(nullptr);
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(dir.Read("quintle.usr"), PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 600, 4, 220));
}

// When the file has left that path too, it is looked for in every spelling;
// a listing that fails meanwhile is retried as a lock is, and told, never
// taken for a file that is not there.
TEST_F(PlayerFile, AListingThatFailsAtTheSaveIsRetried) {
  const struct {
    const char* what;
    int failing;  // listings that fail before one succeeds
    int code;
    std::int64_t took;
  } cases[] = {
      {"fails three times", 3, -1, 3 * 200},
      {"fails throughout", 1000, 0, 50 * 200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 500, 3, 220));
    g = GameData{};
    ASSERT_EQ(Find("Jane Doe"), -1);
    Play(100);
    // A sysop's restore brings the file back in another spelling.
    ASSERT_EQ(rename("Quintle.Usr", "QUINTLE.USR"), 0);
    int left = k.failing;
    d.dos.set_fault_hook([&](DosOp op, const std::string&) { return op == DosOp::kList && left-- > 0 ? ENOMEM : 0; });
    DiagCapture diag;
    const auto t0 = Now();
    EXPECT_EQ(Save(), k.code);
    d.dos.set_fault_hook(nullptr);
    EXPECT_EQ(Now() - t0, k.took);
    EXPECT_EQ(diag.Count(
                  {"Quintle.Usr (" + dir.path() + "/Quintle.Usr): the directory " + dir.path() + " could not be listed",
                   "Cannot allocate memory"}),
              1)
        << diag.All();
    if (k.code == -1) {
      EXPECT_EQ(dir.Read("QUINTLE.USR"), PlayerBytes("Jane Doe", 600, 4, 220));
      EXPECT_EQ(g.player_path, "QUINTLE.USR") << "the next save goes straight there";
    } else {
      EXPECT_EQ(dir.Read("QUINTLE.USR"), PlayerBytes("Jane Doe", 500, 3, 220));
      EXPECT_TRUE(Shows("Error Opening Quintle.Usr"));
      EXPECT_EQ(diag.Count({"after 50 attempts", "Cannot allocate memory", "1 game and 100 points are lost"}), 1)
          << diag.All();
      EXPECT_EQ(diag.Count({"not found"}), 0) << diag.All();
    }
    EXPECT_FALSE(dir.Has("Quintle.Usr")) << "no second file beside it";
    ASSERT_EQ(unlink("QUINTLE.USR"), 0);
  }
}

// After a hang-up a save waiting on another node's lock goes on trying for
// the grace only, and tells what could not be saved and why.
TEST_F(PlayerFile, AHangUpLeavesTheSaveItsGraceOnly) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  const std::string before = File();
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  SetSignalHangup(true);
  DiagCapture diag;
  const auto t0 = Now();
  EXPECT_EQ(Save(), 0);
  SetSignalHangup(false);
  EXPECT_EQ(Now() - t0, kHangupGraceMs);
  EXPECT_TRUE(Shows("Error Opening Quintle.Usr"));
  EXPECT_EQ(diag.Count({"Quintle.Usr", "another node holds it", "no longer waited for as the caller has hung up",
                        "1 game and 100 points are lost"}),
            1)
      << diag.All();
  EXPECT_EQ(File(), before);
}

// A data directory that may be searched but not listed (mode 0300), from
// the first visit on: the file is made, found and saved by its spelling.
TEST_F(PlayerFile, VisitsInADirectoryThatCannotBeListed) {
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir("data", 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown("data", user, user), 0);
  }
  ASSERT_EQ(chmod("data", 0300), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(99);
    if (chdir("data") != 0) _exit(98);
    for (std::int16_t total : {120, 80}) {
      Rig visit;
      GameData data;
      FindOrAddPlayer(visit.door, data, "Jane Doe");
      if (!data.player_in_file) _exit(1);
      UpdatePlayerStats(data.player, CardWorth(total));
      if (visit.Ends([&] { SavePlayerData(visit.door, data); }) != -1) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(chmod("data", 0755), 0);
  EXPECT_EQ(dir.Read("data/Quintle.Usr"), PlayerBytes("Jane Doe", 200, 2, 120));
}

TEST_F(PlayerFile, DamagedFileAtTheSaveIsARunTimeError) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"half a record", PlayerBytes("Al", 1, 1, 1).substr(0, 20)},
      {"stray bytes behind whole records", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Bo", 2, 1, 2) + "xyz"},
      {"garbage", std::string(100, '\xe9')},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dir.Write("Quintle.Usr", "");
    ASSERT_EQ(Find("Jane Doe"), -1);
    Play(50);
    dir.Write("Quintle.Usr", k.content);
    EXPECT_EQ(Save(), 1000 + 100);
    EXPECT_EQ(File(), k.content) << "nothing is written into a damaged file";
  }
}

TEST_F(PlayerFile, DamageBehindTheCallersRecordIsNeverReached) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(50);
  dir.Write("Quintle.Usr", PlayerBytes("Jane Doe", 0, 0, 0) + "torn");
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(File(), PlayerBytes("Jane Doe", 50, 1, 50) + "torn");
}

TEST_F(PlayerFile, GarbageWithTheSizeOfWholeRecordsIsReadAsRecords) {
  std::string garbage(3 * 41, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37 + 11);
  dir.Write("Quintle.Usr", garbage);
  ASSERT_EQ(Find("Jane Doe"), -1);
  EXPECT_EQ(File(), garbage + PlayerBytes("Jane Doe", 0, 0, 0));
  Play(10);
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(File(), garbage + PlayerBytes("Jane Doe", 10, 1, 10));
}

// ------------------------------------------------ the game's own save

// Each game goes into the record as it ends; the visit's end then has
// nothing left to write and does not even wait for the file.
TEST_F(PlayerFile, EachGameIsSavedAsItEndsAndTheEndSavesOnlyTheRest) {
  dir.Write("Quintle.Usr", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 500, 3, 220));
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  ASSERT_EQ(SaveGame(), -1);
  EXPECT_EQ(File(), PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 600, 4, 220));
  // Another node's game of the same caller in between stays counted.
  dir.Write("Quintle.Usr", PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 900, 5, 300));
  Play(250);
  ASSERT_EQ(SaveGame(), -1);
  const std::string saved = PlayerBytes("Al", 1, 1, 1) + PlayerBytes("Jane Doe", 1150, 6, 300);
  EXPECT_EQ(File(), saved);
  EXPECT_EQ(g.player.TotalPoints, 1150) << "the record as the file now has it";
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  const auto t0 = Now();
  ASSERT_EQ(Save(), -1);
  EXPECT_EQ(Now() - t0, 0) << "nothing left to save";
  EXPECT_EQ(File(), saved);
  EXPECT_FALSE(Shows("Error")) << Screen();
}

// After a game the file cannot be had: the visit goes on without a
// message for anybody but the sysop's log, and the next save (the next
// game's, or the visit's end, which then ends as it always did) takes it.
TEST_F(PlayerFile, AGameThatCannotBeSavedWaitsForTheNextSave) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  {
    OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
    ASSERT_EQ(other.open_result, 0);
    DiagCapture diag;
    const auto t0 = Now();
    ASSERT_EQ(SaveGame(), -1) << "nothing ends";
    EXPECT_EQ(Now() - t0, 50 * 200) << "a save's patience";
    EXPECT_EQ(File(), PlayerBytes("Jane Doe", 0, 0, 0));
    EXPECT_FALSE(Shows("Error")) << Screen();
    EXPECT_EQ(diag.Count({"Quintle.Usr", "1 game and 100 points wait for the next save"}), 1) << diag.All();
    ASSERT_EQ(g.unlogged_failures.size(), 1u);
  }
  Play(50);
  ASSERT_EQ(SaveGame(), -1);
  EXPECT_EQ(File(), PlayerBytes("Jane Doe", 150, 2, 100)) << "both games, once each";
  // Gone before the next game's save: kept again; the visit's end says so.
  Play(70);
  ASSERT_EQ(unlink("Quintle.Usr"), 0);
  ASSERT_EQ(SaveGame(), -1);
  EXPECT_FALSE(Shows("Error"));
  EXPECT_EQ(Save(), 0);
  EXPECT_TRUE(Shows("Error Opening Quintle.Usr")) << Screen();
  EXPECT_EQ(g.unlogged_failures.size(), 3u);
  EXPECT_NE(g.unlogged_failures.back().reason.find("1 game and 70 points are lost"), std::string::npos)
      << g.unlogged_failures.back().reason;
}

// The record went (another node's monthly reset): the game is not stored,
// as the visit's end would not store it, and is not offered again.
TEST_F(PlayerFile, ARecordGoneAfterAGameIsToldOnce) {
  ASSERT_EQ(Find("Jane Doe"), -1);
  Play(100);
  dir.Write("Quintle.Usr", PlayerBytes("Al", 5, 1, 5));
  EXPECT_EQ(SaveGame(), -1);
  EXPECT_TRUE(Shows("User doesn't exist error in SavePlayerData")) << Screen();
  rig.sys.video.Fill(' ', 0x07);
  EXPECT_EQ(Save(), -1);
  EXPECT_FALSE(Shows("User doesn't exist")) << "nothing left to tell";
  EXPECT_EQ(File(), PlayerBytes("Al", 5, 1, 5));
}

// A full disk cuts an append short (here the file size limit: 99 records
// and 37 bytes of the next fit under 4096). The bytes that went in are
// taken out before the lock goes; the look-up goes on with the caller in
// memory, a game's save keeps the game for later, and only the visit's end
// makes it the run-time error it always was.
TEST_F(PlayerFile, AShortAppendIsCutBackToWholeRecords) {
  std::string records;
  for (int i = 0; i < 99; ++i)
    records += PlayerBytes("Caller " + std::to_string(i), i, 1, static_cast<std::int16_t>(i));
  for (const std::string& tail : {std::string(), std::string(20, '\x7f')}) {
    SCOPED_TRACE(tail.size());
    dir.Write("Quintle.Usr", records + tail);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      Rig node;
      GameData data;
      if (node.Ends([&] { FindOrAddPlayer(node.door, data, "New Caller"); }) != -1 || data.player_in_file) _exit(3);
      if (DosFiles::Resolve("Quintle.Usr").empty()) _exit(4);
      struct stat st {};
      if (stat("Quintle.Usr", &st) != 0 || st.st_size != 99 * 41) _exit(5);
      UpdatePlayerStats(data.player, CardWorth(80));
      if (node.Ends([&] { SaveFinishedGame(node.door, data); }) != -1) _exit(6);
      if (stat("Quintle.Usr", &st) != 0 || st.st_size != 99 * 41) _exit(7);
      if (node.Ends([&] { SavePlayerData(node.door, data); }) != 1000 + 101) _exit(8);
      if (stat("Quintle.Usr", &st) != 0 || st.st_size != 99 * 41) _exit(9);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << WEXITSTATUS(status);
    EXPECT_EQ(File(), records);
    // With room again the caller goes in as record 100.
    ASSERT_EQ(Find("New Caller"), -1);
    EXPECT_EQ(File(), records + PlayerBytes("New Caller", 0, 0, 0));
  }
}

// The reason the sysop reads is that of the step that failed: an append the
// disk refused, not the cut back to whole records that failed after it,
// nor an open of another file before it.
TEST_F(PlayerFile, AFailedAppendIsToldWithItsOwnReason) {
  dir.Write("Quintle.Usr", PlayerBytes("Al", 1, 1, 1));
  {
    DosFile other;
    ASSERT_EQ(other.Open(d.dos, "NOSUCH.DAT", dosmode::kReadDenyWrite), doserr::kFileNotFound);
  }
  d.dos.set_fault_hook([](DosOp op, const std::string& path) {
    if (path.find("Quintle.Usr") == std::string::npos) return 0;
    return op == DosOp::kWrite ? ENOSPC : op == DosOp::kTruncate ? EIO : 0;
  });
  DiagCapture diag;
  ASSERT_EQ(Find("Jane Doe"), -1) << "the visit goes on";
  d.dos.set_fault_hook(nullptr);
  EXPECT_FALSE(g.player_in_file);
  EXPECT_EQ(diag.Count({"the look-up of \"Jane Doe\" failed (run-time error 101, No space left on device)"}), 1)
      << diag.All();
  EXPECT_EQ(diag.Count({"Input/output error"}), 0) << diag.All();
  EXPECT_EQ(diag.Count({"No such file or directory"}), 0) << diag.All();
  EXPECT_EQ(File(), PlayerBytes("Al", 1, 1, 1));
}

// ------------------------------------------------------ the sysop's log

// Once the caller is known, a failed save is an entry of its own in
// PROG_ERR.LOG; the same failure met again in a row is told once, and a log
// that cannot be written ends nothing.
TEST_F(PlayerFile, FailedSavesAreLoggedOnceEachAndNeverEndTheVisit) {
  d.info.UserName = "Jane Doe";
  d.info.ProgramName = "Quintle v1.00";
  ASSERT_EQ(Find("Jane Doe"), -1);
  dir.Write("Quintle.Usr", PlayerBytes("Al", 5, 1, 5));  // her record is gone
  ReportDataFailure(d, g, "QuinHigh.Usr", "before the caller was known");
  EXPECT_EQ(dir.Read("PROG_ERR.LOG"), "<missing>") << "kept until the caller is known";
  StartFailureLog(d, g);
  for (int game = 0; game < 2; ++game) {
    Play(0);  // the same loss each time
    ASSERT_EQ(SaveGame(), -1);
  }
  const std::string log = dir.Read("PROG_ERR.LOG");
  EXPECT_EQ(log.rfind("Error Log Generated by Quintle v1.00\r\n \r\nDate : ", 0), 0u) << log;
  EXPECT_NE(log.find("\r\nData file error\r\nNode : 01\r\nUser : Jane Doe\r\nFile : QuinHigh.Usr\r\n"
                     "Reason : before the caller was known\r\n"),
            std::string::npos)
      << log;
  const std::string lost =
      "File : Quintle.Usr\r\nReason : \"Jane Doe\" is no longer in it at the save; "
      "1 game and 0 points are not stored\r\n";
  ASSERT_NE(log.find(lost), std::string::npos) << log;
  EXPECT_EQ(log.find(lost, log.find(lost) + 1), std::string::npos) << "told once";
  // A directory where the log should be: the failure is still only told.
  ASSERT_EQ(unlink("PROG_ERR.LOG"), 0);
  ASSERT_EQ(mkdir("PROG_ERR.LOG", 0755), 0);
  DiagCapture diag;
  Play(10);
  EXPECT_EQ(SaveGame(), -1);
  EXPECT_EQ(diag.Count({"PROG_ERR.LOG", "could not be written"}), 1) << diag.All();
}

}  // namespace
