// The kill loop: eight nodes of the real quintle on one data directory,
// twelve callers shared between them, a few hundred visits ended normally,
// by a hang-up, or by SIGKILL at a random key wait or 0-3 ms after a key.
// Prints the games the callers saw finished, those saved, and those lost,
// against the target that only games in play at a kill are ever lost.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "game/config_record.h"
#include "game/game_data.h"
#include "player_index_check.h"
#include "visit_driver.h"

namespace {

constexpr int kNodes = 8;
constexpr int kVisitsPerNode = 40;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 1;
  TempDir dir;
  WriteConfig(dir);
  mkdir((dir / "outcomes").c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int node = 1; node <= kNodes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      visits::NodeRun(QN_BUILD_DIR "/game/quintle", dir.path(), node, kVisitsPerNode, seed * 7919 + node,
                      dir / ("outcomes/" + std::to_string(node)));
      _exit(0);
    }
    pids.push_back(pid);
  }
  std::vector<visits::Outcome> all;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    waitpid(pids[i], nullptr, 0);
    const auto some = visits::ReadOutcomes(dir / ("outcomes/" + std::to_string(i + 1)));
    all.insert(all.end(), some.begin(), some.end());
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string file = dir.Read("Quintle.Usr");
  const visits::Figures f = visits::Check(all, Records(file));
  std::string why;
  const bool index = PlayerIndexCurrent(&why);
  std::printf("kill loop: %d nodes, %zu callers, %d visits in %.1f s: %d ended normally, %d hung up, %d killed\n",
              kNodes, visits::Callers().size(), f.visits, secs, f.normal, f.hang_ups, f.kills);
  std::printf("kill loop: %d games finished, %d saved, %d lost; %d of the finished were in play at a kill\n",
              f.finished, f.saved, f.lost, f.in_play);
  for (const std::string& v : f.violations) std::printf("kill loop: %s\n", v.c_str());
  if (f.stuck) std::printf("kill loop: %d visits hung\n", f.stuck);
  if (f.bad_exits) std::printf("kill loop: %d nodes ended with an error\n", f.bad_exits);
  if (file.size() % PlayerRecord::kSize) std::printf("kill loop: the player file holds part of a record\n");
  if (!index) std::printf("kill loop: the index does not match the player file: %s\n", why.c_str());
  const bool met = f.violations.empty() && f.stuck == 0 && f.bad_exits == 0 && f.lost <= f.in_play &&
                   file.size() % PlayerRecord::kSize == 0 && index;
  std::printf(
      "kill loop: lost only games in play at a kill, none counted twice (target: lost <= %d, no other loss): %s\n",
      f.in_play, met ? "MET" : "NOT MET");
  return 0;
}
