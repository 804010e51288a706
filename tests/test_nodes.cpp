// Many nodes on one directory at once, and nodes killed in the middle of
// their saves: real processes, the real clock and the real retries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game/rules.h"
#include "game_files.h"
#include "player_index_check.h"

namespace {

// A node as the real program puts it together: the system clock, real
// waits, and a FOSSIL nobody opens.
struct RealNode {
  SystemClock clock;
  PollWaiter waiter{clock};
  FakeFossil fossil;
  Platform sys{clock, waiter, fossil};
  Door door{sys,
            [](const char* name) -> const char* { return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr; }};
};

// The messages a node may show about its data files.
bool ShowsAFileError(const Platform& sys) {
  const std::string s = LocalScreen(sys);
  return s.find("Error") != std::string::npos || s.find("doesn't exist") != std::string::npos;
}

// How a node process ended: 0 when its body returned and it showed no
// file error; otherwise something to tell the test.
enum NodeExit { kNodeOk = 0, kNodeShowedError = 3, kNodeEnded = 4, kNodeRunTimeError = 5, kNodeCrashed = 6 };

// Runs `body` on a real door in a child process; the child's pid.
// With a start pipe, the node waits until its writing end is closed.
template <class Body>
pid_t StartNode(Body body, const int* start = nullptr) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(120);  // a node that hangs fails the test instead of hanging it
  if (start) {
    close(start[1]);
    const int wait_fd = start[0];
    char c;
    while (read(wait_fd, &c, 1) > 0) {
    }
    close(wait_fd);
  }
  int code = kNodeOk;
  try {
    RealNode n;
    DoorInit(n.door);
    body(n.door);
    if (ShowsAFileError(n.sys)) code = kNodeShowedError;
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "node %d ended with code %d\n", int(getpid()), e.code);
    code = kNodeEnded;
  } catch (const RunTimeError& e) {
    std::fprintf(stderr, "node %d: run-time error %d\n", int(getpid()), e.number);
    code = kNodeRunTimeError;
  } catch (...) {
    code = kNodeCrashed;
  }
  _exit(code);
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

ScoreCard CardWorth(std::int16_t total) {
  ScoreCard card;
  ResetCard(card);
  card[Chance] = total;
  return card;
}

HighScoreTable TableFrom(const std::string& file) {
  HighScoreTable t{};
  const auto v = Records(file);
  for (std::size_t i = 0; i < t.size() && i < v.size(); ++i) t[i] = v[i];
  return t;
}

// The listed entries of a bulletin, read back from its lines (escape
// sequences dropped), or nothing when it holds no bulletin at all.
std::optional<HighScoreTable> BulletinEntries(const std::string& content) {
  const std::string title = "Quintle Hall Of Fame";
  std::size_t at = content.find(title);
  if (at == std::string::npos) return std::nullopt;
  for (int skip = 0; skip < 3; ++skip) {  // the title, the rule, the empty line
    at = content.find("\r\n", at);
    if (at == std::string::npos) return std::nullopt;
    at += 2;
  }
  HighScoreTable t{};
  std::size_t n = 0;
  while (at < content.size()) {
    std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    std::string line;
    for (std::size_t i = at; i < end; ++i) {
      if (content[i] == '\x1b') {
        while (i < end && content[i] != 'm') ++i;
        continue;
      }
      line += content[i];
    }
    at = end + 2;
    if (line.empty()) break;
    if (n == t.size() || line.size() < 65 || line.compare(0, 8, std::string(8, ' ')) != 0) return std::nullopt;
    const std::size_t last_space = line.rfind(' ');
    std::size_t name_end = line.find_last_not_of('.', last_space - 1);
    if (name_end == std::string::npos || line[name_end] != ' ') return std::nullopt;
    t[n].Name = line.substr(8, name_end - 8);
    t[n].BestScore = static_cast<std::int16_t>(std::stoi(line.substr(last_space + 1)));
    ++n;
  }
  return t;
}

// A bulletin is whole when it is exactly the bulletin of the entries it lists.
::testing::AssertionResult WholeBulletin(const std::string& content, bool ansi) {
  if (content == "<missing>") return ::testing::AssertionSuccess() << "not written yet";
  const auto t = BulletinEntries(content);
  if (!t) return ::testing::AssertionFailure() << "no bulletin: " << ::testing::PrintToString(content);
  const std::string rebuilt = ansi ? AnsiBulletin(*t) : AsciiBulletin(*t);
  if (rebuilt != content) return ::testing::AssertionFailure() << "torn: " << ::testing::PrintToString(content);
  for (std::size_t i = 1; i < t->size(); ++i)
    if ((*t)[i].BestScore > (*t)[i - 1].BestScore && !(*t)[i].Name.empty())
      return ::testing::AssertionFailure() << "out of order";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WholeTable(const std::string& file) {
  if (file.size() != kHighScoreFileSize) return ::testing::AssertionFailure() << "size " << file.size();
  const HighScoreTable t = TableFrom(file);
  bool free_seen = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].Name.empty()) {
      if (!(t[i] == PlayerRecord{})) return ::testing::AssertionFailure() << "free entry " << i + 1 << " not empty";
      free_seen = true;
      continue;
    }
    if (free_seen) return ::testing::AssertionFailure() << "entry " << i + 1 << " after a free one";
    if (i > 0 && t[i].BestScore > t[i - 1].BestScore)
      return ::testing::AssertionFailure() << "out of order at " << i + 1;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WholePlayers(const std::string& file, const std::set<std::string>& known) {
  if (file == "<missing>") return ::testing::AssertionSuccess();
  if (file.size() % PlayerRecord::kSize != 0) return ::testing::AssertionFailure() << "size " << file.size();
  std::set<std::string> seen;
  for (const auto& r : Records(file)) {
    if (!known.count(r.Name.str())) return ::testing::AssertionFailure() << "unknown " << r.Name.str();
    if (!seen.insert(r.Name.str()).second) return ::testing::AssertionFailure() << "twice: " << r.Name.str();
  }
  return ::testing::AssertionSuccess();
}

// ------------------------------------------------------ many nodes

constexpr int kNodes = 16;
constexpr int kVisits = 5;
constexpr int kGames = 8;
constexpr int kAllGames = kNodes * kVisits * kGames;

// Every game of the test has its own total, 1 to kAllGames, spread over the
// nodes and the visits so that the best ones come from everywhere.
std::int16_t GameTotal(int node, int visit, int game) {
  const int i = (node * kVisits + visit) * kGames + game;
  return static_cast<std::int16_t>(1 + (i * 7 + 5) % kAllGames);
}

std::string NodeCaller(int node) { return "Caller of node " + std::to_string(node + 1); }

// Sixteen nodes start at the same moment on the directory and play their
// visits; afterwards the files hold every game of theirs and nothing else.
void SixteenNodesAtOnce(const TempDir& dir) {
  static_assert(kAllGames % 7 != 0, "7 must be coprime to the game count");
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> pids;
  for (int node = 0; node < kNodes; ++node) {
    pids.push_back(StartNode(
        [node](Door& d) {
          // The start-up of the game, then visit after visit.
          if (MonthlyResetDue(d)) MonthlyReset(d);
          SetShareRetry(d, 200, 100);
          GameData g;
          ReadConfig(d, g);
          for (int visit = 0; visit < kVisits; ++visit) {
            LoadHighScores(d, g);
            FindOrAddPlayer(d, g, NodeCaller(node));
            for (int game = 0; game < kGames; ++game) {
              const std::int16_t total = GameTotal(node, visit, game);
              UpdatePlayerStats(g.player, CardWorth(total));
              RecordHighScore(d, g, g.player, total);
            }
            SavePlayerData(d, g);
            if (!FlushPendingHighScores(d, g, 10, 200)) LocalWrite(d, "Error Saving GuinHigh.Usr\r\n");
          }
        },
        start));
    ASSERT_GT(pids.back(), 0);
  }
  close(start[0]);
  close(start[1]);  // all of them go
  for (int node = 0; node < kNodes; ++node) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[static_cast<std::size_t>(node)], &status, 0), pids[static_cast<std::size_t>(node)]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kNodeOk) << "node " << node + 1 << ": " << Describe(status);
  }

  // Every caller once, with exactly the games played.
  const auto players = Records(dir.Read("Quintle.Usr"));
  EXPECT_EQ(dir.Read("Quintle.Usr").size(), kNodes * PlayerRecord::kSize);
  std::map<std::string, PlayerRecord> by_name;
  for (const auto& r : players) EXPECT_TRUE(by_name.emplace(r.Name.str(), r).second) << "twice: " << r.Name.str();
  // Every game as it should stand in the table: the caller right after it.
  struct Game {
    std::int16_t total;
    PlayerRecord entry;
  };
  std::vector<Game> games;
  for (int node = 0; node < kNodes; ++node) {
    PlayerRecord expected;
    expected.Name = NodeCaller(node);
    for (int visit = 0; visit < kVisits; ++visit)
      for (int game = 0; game < kGames; ++game) {
        UpdatePlayerStats(expected, CardWorth(GameTotal(node, visit, game)));
        PlayerRecord entry = expected;
        entry.BestScore = GameTotal(node, visit, game);
        games.push_back({entry.BestScore, entry});
      }
    ASSERT_TRUE(by_name.count(NodeCaller(node))) << NodeCaller(node);
    EXPECT_EQ(by_name[NodeCaller(node)], expected) << NodeCaller(node);
  }
  // The ten best of all games, in order.
  std::sort(games.begin(), games.end(), [](const Game& a, const Game& b) { return a.total > b.total; });
  const std::string table_file = dir.Read("QuinHigh.Usr");
  ASSERT_EQ(table_file.size(), kHighScoreFileSize);
  const HighScoreTable table = TableFrom(table_file);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(table[i], games[i].entry) << "entry " << i + 1;
  // The bulletins show that table.
  EXPECT_EQ(dir.Read("Quinhigh.ans"), AnsiBulletin(table));
  EXPECT_EQ(dir.Read("Quinhigh.asc"), AsciiBulletin(table));
}

TEST(Nodes, SixteenAtTheFirstStartEver) {
  TempDir dir;
  WriteConfig(dir);
  SixteenNodesAtOnce(dir);
}

TEST(Nodes, SixteenAtTheFirstStartOfAMonthResetOnce) {
  TempDir dir;
  WriteConfig(dir);
  // Last month's callers and table, with scores no game of this month reaches.
  std::string players, table;
  for (int i = 0; i < 30; ++i) {
    const std::string record = PlayerBytes("Last month's caller " + std::to_string(i), 5000, 20, 1000);
    players += record;
    if (i < 10) table += record;
  }
  dir.Write("Quintle.Usr", players);
  dir.Write("QuinHigh.Usr", table);
  const time_t last_month = time(nullptr) - 40L * 24 * 3600;
  const timespec times[2] = {{last_month, 0}, {last_month, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "QuinHigh.Usr", times, 0), 0);
  SixteenNodesAtOnce(dir);
}

// --------------------------------------------------------- crashes

const std::vector<std::string> kCallers = {"Ann", "Bob", "Cy", "Di", "Ed", "Flo", "Gus"};

// Visit after visit of changing callers, each game entered in the table,
// until the process is killed.
void VisitsForever(Door& d, unsigned seed) {
  SetShareRetry(d, 200, 100);
  GameData g;
  ReadConfig(d, g);
  std::mt19937 rng(seed);
  for (;;) {
    LoadHighScores(d, g);
    FindOrAddPlayer(d, g, kCallers[rng() % kCallers.size()]);
    for (int game = 0; game < 3; ++game) {
      const auto total = static_cast<std::int16_t>(rng() % 376);
      UpdatePlayerStats(g.player, CardWorth(total));
      RecordHighScore(d, g, g.player, total);
    }
    SavePlayerData(d, g);
    FlushPendingHighScores(d, g, 10, 200);
    // Now and then a new month starts.
    if (rng() % 8 == 0) {
      const time_t last_month = time(nullptr) - 40L * 24 * 3600;
      const timespec times[2] = {{last_month, 0}, {last_month, 0}};
      utimensat(AT_FDCWD, kHighScoreFile, times, 0);
      MonthlyReset(d);
    }
  }
}

TEST(Crashes, KilledAtRandomMomentsDuringSavesLeaveWholeFiles) {
  TempDir dir;
  WriteConfig(dir);
  const std::set<std::string> known(kCallers.begin(), kCallers.end());
  std::mt19937 rng(20260101);
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    const unsigned seed = static_cast<unsigned>(rng());
    pid_t pid = StartNode([seed](Door& d) { VisitsForever(d, seed); });
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(rng() % 12000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
    } else {
      ADD_FAILURE() << "round " << round << ": the node ended by itself: " << Describe(status);
    }
    SCOPED_TRACE("after round " + std::to_string(round));
    ASSERT_TRUE(WholePlayers(dir.Read("Quintle.Usr"), known));
    if (dir.Has("QuinHigh.Usr")) {
      ASSERT_TRUE(WholeTable(dir.Read("QuinHigh.Usr")));
    }
    ASSERT_TRUE(WholeBulletin(dir.Read("Quinhigh.ans"), true));
    ASSERT_TRUE(WholeBulletin(dir.Read("Quinhigh.asc"), false));
  }
  EXPECT_EQ(kills, 200);
  // And the next node starts and plays on them.
  pid_t pid = StartNode([](Door& d) {
    SetShareRetry(d, 200, 100);
    GameData g;
    ReadConfig(d, g);
    LoadHighScores(d, g);
    FindOrAddPlayer(d, g, "Ann");
    UpdatePlayerStats(g.player, CardWorth(375));
    RecordHighScore(d, g, g.player, 375);
    SavePlayerData(d, g);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kNodeOk) << Describe(status);
  EXPECT_EQ(TableFrom(dir.Read("QuinHigh.Usr"))[0].BestScore, 375);
  // Files are made without a name until they are whole, and a name left by a
  // writer killed in the moment before its rename is cleared by the next
  // writer: nothing of the killed nodes stays behind.
  std::vector<std::string> leftovers;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string()[0] == '.') leftovers.push_back(e.path().filename().string());
  EXPECT_TRUE(leftovers.empty()) << leftovers.size() << " left, first " << leftovers.front();
}

// The first start of a month creates the table; a node killed at any
// moment of that leaves no table file that stops every later start.
TEST(Crashes, KilledWhileCreatingTheTableLeavesNoneOrAWholeOne) {
  TempDir dir;
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    pid_t pid = StartNode([](Door& d) {
      GameData g;
      for (;;) {
        DosFiles::Erase(kHighScoreFile);  // as a reset that deletes it
        LoadHighScores(d, g);
      }
    });
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(rng() % 3000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
    if (!dir.Has("QuinHigh.Usr")) continue;
    ASSERT_EQ(dir.Read("QuinHigh.Usr"), std::string(kHighScoreFileSize, '\0')) << "round " << round;
  }
  Rig rig;
  GameData g;
  EXPECT_EQ(rig.Ends([&] { LoadHighScores(rig.door, g); }), -1);
  EXPECT_TRUE(g.table_from_file);
}

// ------------------------------------------- one caller on many nodes

// The same caller on many nodes at once, one game each, among other callers
// of a file with an index: every game counts, the best is the best of all.
TEST(Nodes, OneCallerOnManyNodesKeepsEveryGame) {
  constexpr int kMany = 48;
  const struct {
    const char* what;
    bool known;  // the caller has a record before
  } cases[] = {{"a caller the file knows", true}, {"a caller new to the file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteConfig(dir);
    std::string file;
    for (int i = 0; i < 300; ++i)
      file += PlayerBytes("Other " + std::to_string(i), i, 1, static_cast<std::int16_t>(i % 300));
    if (c.known) file += PlayerBytes("Same Caller", 1000, 10, 200);
    dir.Write("Quintle.Usr", file);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> pids;
    for (int node = 0; node < kMany; ++node) {
      pids.push_back(StartNode(
          [node](Door& d) {
            GameData g;
            ReadConfig(d, g);
            FindOrAddPlayer(d, g, "Same Caller");
            UpdatePlayerStats(g.player, CardWorth(static_cast<std::int16_t>(150 + node)));
            SavePlayerData(d, g);
          },
          start));
      ASSERT_GT(pids.back(), 0);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kNodeOk) << Describe(status);
    }
    const auto players = Records(dir.Read("Quintle.Usr"));
    ASSERT_EQ(players.size(), 301u) << "the caller once, the others untouched";
    std::int32_t points = c.known ? 1000 : 0;
    for (int node = 0; node < kMany; ++node) points += 150 + node;
    EXPECT_EQ(players.back().Name.str(), "Same Caller");
    EXPECT_EQ(players.back().GamesPlayed, (c.known ? 10 : 0) + kMany);
    EXPECT_EQ(players.back().TotalPoints, points);
    EXPECT_EQ(players.back().BestScore, c.known ? 200 : 150 + kMany - 1);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(players[static_cast<std::size_t>(i)].TotalPoints, i);
    std::string why;
    EXPECT_TRUE(PlayerIndexCurrent(&why)) << why;
  }
}

// What the files a killed node left must give the next nodes: every name in
// the player file is found as its first record, by a node of its own;
// nobody is added twice; and the index those look-ups used then matches the
// file. An index is only promised to match once a look-up has used it: with
// no whole record there is nobody to look up, and whatever index the killed
// node left (none, or one still pending) waits for the next caller.
void ExpectNoMisleadingIndex(const TempDir& dir) {
  const std::string file = dir.Read("Quintle.Usr");
  std::map<std::string, PlayerRecord> first;
  for (const auto& r : Records(file)) first.emplace(r.Name.str(), r);
  pid_t check = StartNode([first](Door& d) {
    for (const auto& [name, record] : first) {
      GameData g;
      FindOrAddPlayer(d, g, name);
      if (!(g.player == record) || !g.player_in_file) _exit(7);
    }
  });
  int status = 0;
  ASSERT_EQ(waitpid(check, &status, 0), check);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kNodeOk) << Describe(status);
  ASSERT_EQ(dir.Read("Quintle.Usr"), file) << "nobody was added twice";
  if (first.empty()) return;
  std::string why;
  ASSERT_TRUE(PlayerIndexCurrent(&why)) << why;
}

// A node killed after creating the player file and before its first record
// leaves it empty, with no index: nobody to find, and the next caller is
// the first record, with an index that matches.
TEST(Crashes, AnEmptyPlayerFileLeftByAKilledNodeMisleadsNobody) {
  TempDir dir;
  WriteConfig(dir);
  dir.Write("Quintle.Usr", "");
  ASSERT_NO_FATAL_FAILURE(ExpectNoMisleadingIndex(dir));
  EXPECT_FALSE(dir.Has("Quintle.Idx"));
  pid_t pid = StartNode([](Door& d) {
    GameData g;
    ReadConfig(d, g);
    FindOrAddPlayer(d, g, "Ann");
    UpdatePlayerStats(g.player, CardWorth(100));
    SavePlayerData(d, g);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kNodeOk) << Describe(status);
  ASSERT_EQ(Records(dir.Read("Quintle.Usr")).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ExpectNoMisleadingIndex(dir));
}

// Nodes adding new callers and saving them, killed at random moments of
// that work: the index a killed node leaves behind never leads a look-up
// astray, and no record once there is lost.
TEST(Crashes, KilledWhileAddingCallersLeaveNoMisleadingIndex) {
  TempDir dir;
  WriteConfig(dir);
  std::mt19937 rng(77);
  std::size_t records = 0;
  int rounds_with_records = 0;
  for (int round = 0; round < 60; ++round) {
    const unsigned seed = static_cast<unsigned>(rng());
    // The moment of the kill counts from the node being at work, so that a
    // busy machine's slow start-up does not take the rounds' time.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = StartNode([seed, ready](Door& d) {
      GameData g;
      ReadConfig(d, g);
      close(ready[0]);
      if (write(ready[1], "r", 1) != 1) _exit(8);
      close(ready[1]);
      std::mt19937 r(seed);
      for (;;) {
        // Mostly new callers, now and then one who is there already.
        FindOrAddPlayer(d, g, "Caller " + std::to_string(r() % 4 == 0 ? r() % 50 : 1000 + r() % 100000));
        UpdatePlayerStats(g.player, CardWorth(static_cast<std::int16_t>(1 + r() % 300)));
        SavePlayerData(d, g);
      }
    });
    ASSERT_GT(pid, 0);
    close(ready[1]);
    char c = 0;
    const bool at_work = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (at_work) usleep(static_cast<useconds_t>(rng() % 8000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(at_work) << "the node ended before its work: " << Describe(status);
    SCOPED_TRACE("after round " + std::to_string(round));
    if (!dir.Has("Quintle.Usr")) continue;
    const std::size_t now = Records(dir.Read("Quintle.Usr")).size();
    ASSERT_GE(now, records) << "a killed node never takes records away";
    records = now;
    rounds_with_records += now > 0;
    ASSERT_NO_FATAL_FAILURE(ExpectNoMisleadingIndex(dir));
  }
  EXPECT_GT(rounds_with_records, 0) << "no node lived to add a caller";
}

}  // namespace
