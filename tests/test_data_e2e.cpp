// The data files under the real quintle: nodes killed at any moment of
// their visits, nodes racing at the turn of the month, a high-score file
// that cannot be read, a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/game_data.h"
#include "game_files.h"
#include "platform_fakes.h"
#include "player_index_check.h"
#include "visit_driver.h"

namespace {

const std::string kQuintle = QN_BUILD_DIR "/game/quintle";

int ThisMonth() {
  const time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_mon + 1;
}

// Runs `nodes` nodes of visits on the directory at once; every outcome.
std::vector<visits::Outcome> RunNodes(const TempDir& dir, int nodes, int each, unsigned seed) {
  mkdir((dir / "outcomes").c_str(), 0755);
  std::vector<pid_t> pids;
  for (int node = 1; node <= nodes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      visits::NodeRun(kQuintle, dir.path(), node, each, seed * 97 + static_cast<unsigned>(node),
                      dir / ("outcomes/" + std::to_string(node)));
      _exit(0);
    }
    pids.push_back(pid);
  }
  std::vector<visits::Outcome> all;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    EXPECT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver " << i + 1;
    const auto some = visits::ReadOutcomes(dir / ("outcomes/" + std::to_string(i + 1)));
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

}  // namespace

// Eight nodes, twelve callers shared between them, visits that end
// normally, by a hang-up or by SIGKILL at a key wait or 0-3 ms after a key:
// every game a caller saw finished is in the player file once, and the only
// games lost are those in play when a node was killed.
TEST(QuintleKillLoop, OnlyTheGameInPlayAtAKillIsEverLost) {
  TempDir dir;
  WriteConfig(dir);
  const int month = ThisMonth();
  const auto outcomes = RunNodes(dir, 8, 12, 20260416);
  if (ThisMonth() != month) GTEST_SKIP() << "the month turned during the run: a reset was due";
  const std::string file = dir.Read("Quintle.Usr");
  ASSERT_FALSE(outcomes.empty());
  ASSERT_EQ(file.size() % PlayerRecord::kSize, 0u)
      << "whole records only; outcome 1: exit " << outcomes[0].exit_code << (outcomes[0].stuck ? ", stuck" : "");
  const visits::Figures f = visits::Check(outcomes, Records(file));
  for (const std::string& v : f.violations) ADD_FAILURE() << v;
  EXPECT_EQ(f.stuck, 0) << "a visit hung";
  EXPECT_EQ(f.bad_exits, 0) << "a node ended with an error";
  EXPECT_EQ(f.visits, 96);
  EXPECT_GT(f.kills, 0);
  EXPECT_GT(f.hang_ups, 0);
  EXPECT_LE(f.lost, f.in_play);
  EXPECT_EQ(f.saved + f.lost, f.finished);
  RecordProperty("finished", f.finished);
  RecordProperty("saved", f.saved);
  RecordProperty("lost", f.lost);
  RecordProperty("in_play_at_a_kill", f.in_play);
  std::string why;
  EXPECT_TRUE(PlayerIndexCurrent(&why)) << why;
  const std::string table = dir.Read("QuinHigh.Usr");
  EXPECT_EQ(table.size(), kHighScoreFileSize);
}

namespace {

// A quintle with the caller on a socket it inherits as descriptor 5, the
// drop file DORINFO1.DEF of `caller` in the node's own directory.
class Quintle : public DoorProcess {
 public:
  bool Start(const TempDir& dir, const std::string& node, const std::string& caller) {
    const std::size_t space = caller.find(' ');
    dir.Write(node + "/DORINFO1.DEF", remote_dorinfo(caller.substr(0, space), caller.substr(space + 1)));
    return StartOnSocket(
        {kQuintle, {node + "/"}, DoorEnvironment({"KV_CONSOLE=none", "FOSSIL_PORT0=fd:5"}), dir.path()}, 5);
  }
  // From the welcome screen: a game quit at once, no other; the exit code.
  int QuitVisit() {
    if (!WaitFor(visits::kWelcomeEnd)) return -2;
    Send("\r");
    if (!WaitFor(visits::kRoll)) return -3;
    Send("Q");
    if (!WaitFor(visits::kAgain)) return -4;
    Send("N");
    if (!WaitFor(visits::kHallOfFame)) return -5;
    Send("\r");
    return Exit();
  }
};

std::string Entries(int n, const std::string& prefix, std::int16_t best) {
  std::string s;
  for (int i = 0; i < n; ++i) s += PlayerBytes(prefix + std::to_string(i), 1000 + i, 3, best);
  return s;
}

// Puts a file's last change `days` ago.
void Age(const std::string& path, int days) {
  const time_t t = time(nullptr) - static_cast<time_t>(days) * 24 * 3600;
  const timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

int MonthOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  return tm.tm_mon + 1;
}

bool HasName(const std::vector<PlayerRecord>& players, const std::string& name) {
  for (const PlayerRecord& r : players)
    if (r.Name.str() == name) return true;
  return false;
}

}  // namespace

// The first node of a new month starts while another process holds the
// player file (a long save): it waits, touching nothing, and once the file
// is let go removes the players and empties the table together.
TEST(QuintleMonthlyReset, WaitsForThePlayersAnotherProcessHolds) {
  TempDir dir;
  WriteConfig(dir);
  dir.Write("Quintle.Usr", Entries(3, "Last month's caller ", 200));
  const std::string table = Entries(3, "Last month's caller ", 200) + std::string(7 * 41, '\0');
  dir.Write("QuinHigh.Usr", table);
  Age(dir / "QuinHigh.Usr", 40);
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  Quintle n;
  ASSERT_TRUE(n.Start(dir, "node1", "Ann Smith"));
  usleep(700 * 1000);  // well into the reset's wait, far from its end
  EXPECT_EQ(n.Unread(), 0) << "no welcome while the reset waits";
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), table) << "nothing touched while the players are held";
  EXPECT_EQ(dir.Read("Quintle.Usr"), Entries(3, "Last month's caller ", 200));
  other.Release();
  EXPECT_EQ(n.QuitVisit(), 0);
  const auto players = Records(dir.Read("Quintle.Usr"));
  ASSERT_EQ(players.size(), 1u) << "last month's callers are gone";
  EXPECT_EQ(players[0].Name.str(), "Ann Smith");
  EXPECT_EQ(players[0].GamesPlayed, 1);
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
  EXPECT_EQ(MonthOf(dir / "QuinHigh.Usr"), ThisMonth());
  EXPECT_FALSE(dir.Has("PROG_ERR.LOG")) << dir.Read("PROG_ERR.LOG");
}

// A node of last month saves a game just as the first node of the new month
// starts; the save holds the player file while it rebuilds the index of a
// large file. Whoever comes first, the reset is whole: the players gone
// with the table emptied, never one without the other.
TEST(QuintleMonthlyReset, ASavingNodeAndAStartingNodeAtTheTurnOfTheMonth) {
  constexpr int kRounds = 4;
  const std::string old_players = Entries(200000, "Old caller ", 5);
  // Ten entries no game of the test beats: the saving node never writes the
  // table, whose date alone tells whether the reset was made.
  const std::string old_table = Entries(10, "Old best ", 9000);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    WriteConfig(dir);
    dir.Write("Quintle.Usr", old_players);
    dir.Write("QuinHigh.Usr", old_table);
    Quintle saver;
    ASSERT_TRUE(saver.Start(dir, "node1", "Sam Saver"));
    ASSERT_TRUE(saver.WaitFor(visits::kWelcomeEnd));
    saver.Send("\r");
    ASSERT_TRUE(saver.WaitFor(visits::kRoll));
    // The month turns; the next save rebuilds the index.
    Age(dir / "QuinHigh.Usr", 40);
    ASSERT_EQ(unlink((dir / "Quintle.Idx").c_str()), 0);
    saver.Send("Q");
    Quintle starter;
    ASSERT_TRUE(starter.Start(dir, "node2", "Nia New"));
    EXPECT_EQ(starter.QuitVisit(), 0);
    // The saver's visit ends as last month's visits end after a reset.
    ASSERT_TRUE(saver.WaitFor(visits::kAgain));
    saver.Send("N");
    saver.HangUp();  // at its last Hall of Fame, unless its save ended it first
    EXPECT_EQ(saver.Exit(), 0);
    const std::string file = dir.Read("Quintle.Usr");
    ASSERT_EQ(file.size() % PlayerRecord::kSize, 0u);
    const auto players = Records(file);
    EXPECT_EQ(MonthOf(dir / "QuinHigh.Usr"), ThisMonth()) << "the reset was made";
    EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
    EXPECT_FALSE(HasName(players, "Old caller 0")) << "the players went with the table";
    EXPECT_TRUE(HasName(players, "Nia New"));
    EXPECT_LE(players.size(), 2u);
  }
}

// A high-score file that is there but cannot be read (a link to a disk
// that is not mounted, a directory) erases nobody, visit after visit; the
// callers play without the Hall of Fame and the log says why. An empty one
// is a table without entries.
TEST(QuintleHighScoreFile, OneThatCannotBeReadNeverErasesThePlayers) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    bool readable;
  } cases[] = {
      {"a link to an unmounted disk",
       [](const TempDir& d) { ASSERT_EQ(symlink("/nonexistent/disk/QuinHigh.Usr", (d / "QuinHigh.Usr").c_str()), 0); },
       false},
      {"a directory", [](const TempDir& d) { ASSERT_EQ(mkdir((d / "QUINHIGH.USR").c_str(), 0755), 0); }, false},
      {"an empty file", [](const TempDir& d) { d.Write("QuinHigh.Usr", ""); }, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    WriteConfig(dir);
    const std::string players = Entries(100, "Caller ", 50);
    dir.Write("Quintle.Usr", players);
    k.make(dir);
    const std::vector<std::string> callers = {"Ann Smith", "Bob Jones", "Cy Young", "Di Prince"};
    for (const std::string& caller : callers) {
      Quintle n;
      ASSERT_TRUE(n.Start(dir, "node1", caller));
      EXPECT_EQ(n.QuitVisit(), 0) << caller;
    }
    const auto after = Records(dir.Read("Quintle.Usr"));
    ASSERT_EQ(after.size(), 104u) << "every player kept";
    EXPECT_EQ(dir.Read("Quintle.Usr").substr(0, players.size()), players);
    for (const std::string& caller : callers) EXPECT_TRUE(HasName(after, caller)) << caller;
    const std::string log = dir.Read("PROG_ERR.LOG");
    if (k.readable) {
      EXPECT_EQ(log, "<missing>");
      EXPECT_EQ(dir.Read("QuinHigh.Usr"), "") << "loading writes nothing; a game of 0 enters nowhere";
    } else {
      EXPECT_NE(log.find("\r\nData file error\r\nNode : 01\r\nUser : Ann Smith\r\nFile : QuinHigh.Usr\r\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("Run-time error"), std::string::npos) << log;
      EXPECT_FALSE(dir.Has("/nonexistent/disk/QuinHigh.Usr"));
    }
  }
}

// A full disk (here the file size limit, 4096 bytes: 99 records and 37
// bytes of the next) as a new caller is added: the part written is cut
// away, the visit goes on as with a failed add, and the file never holds
// part of a record; the end of the visit is the run-time error it was.
TEST(QuintlePlayerFile, AShortAppendOnAFullDiskLeavesWholeRecords) {
  TempDir dir;
  WriteConfig(dir);
  const std::string players = Entries(99, "Caller ", 50);
  dir.Write("Quintle.Usr", players);
  dir.Write("QuinHigh.Usr", std::string(410, '\0'));
  Quintle n;
  {
    // Inherited by the node: the limit and the signal it would raise.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const rlimit limit{4096, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool started = n.Start(dir, "node1", "New Caller");
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(started);
  }
  ASSERT_TRUE(n.WaitFor(visits::kWelcomeEnd));
  EXPECT_EQ(dir.Read("Quintle.Usr"), players) << "the add is undone";
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(visits::kRoll));
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(visits::kAgain)) << "the game's save ends nothing";
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  n.Send("N");
  n.Drain();
  EXPECT_EQ(n.Exit(), 101);
  EXPECT_EQ(dir.Read("Quintle.Usr"), players);
  const std::string log = dir.Read("PROG_ERR.LOG");
  EXPECT_NE(log.find("File : Quintle.Usr\r\nReason : the look-up of \"New Caller\" failed (run-time error 101"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nExitcode = 101\r\n"), std::string::npos) << log;
}
