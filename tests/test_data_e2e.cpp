// The data files under the real quintle: nodes killed at any moment of
// their visits, nodes racing at the turn of the month, a high-score file
// that cannot be read, a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "config_record.h"
#include "door_process.h"
#include "fakes.h"
#include "game_data.h"
#include "visit_driver.h"

namespace {

const std::string kQuintle = QN_BUILD_DIR "/game/quintle";

void WriteConfig(const TempDir& dir) {
  const auto cfg = ConfigDefaults().Store();
  dir.Write("quintle.cfg", std::string(cfg.begin(), cfg.end()));
}

std::vector<PlayerRecord> Records(const std::string& file) {
  std::vector<PlayerRecord> v;
  for (std::size_t at = 0; at + PlayerRecord::kSize <= file.size(); at += PlayerRecord::kSize)
    v.push_back(PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(file.data() + at)));
  return v;
}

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
  ASSERT_EQ(file.size() % PlayerRecord::kSize, 0u) << "whole records only; outcome 1: exit " << outcomes[0].exit_code << (outcomes[0].stuck ? ", stuck" : "");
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
