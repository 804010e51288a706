// The data files under load: finding and saving a caller at the end of a
// large player file, and the end of a game on sixteen nodes at once.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "door_api.h"
#include "door_start.h"
#include "fakes.h"
#include "game_data.h"

namespace {

std::string CallerName(long i) { return "Caller number " + std::to_string(i); }

// A player file of `n` callers, written in one go.
void WritePlayers(const TempDir& dir, long n) {
  std::string file;
  file.reserve(static_cast<std::size_t>(n) * PlayerRecord::kSize);
  std::uint8_t b[PlayerRecord::kSize];
  for (long i = 0; i < n; ++i) {
    PlayerRecord r;
    r.Name = CallerName(i);
    r.TotalPoints = static_cast<std::int32_t>(i);
    r.GamesPlayed = 1;
    r.BestScore = static_cast<std::int16_t>(i % 376);
    r.Store(b);
    file.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  dir.Write("Quintle.Usr", file);
}

// The caller is the last of n: the whole file is read.
void BM_FindOrAddPlayer(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  const std::string last = CallerName(n - 1);
  for (auto _ : state) {
    FindOrAddPlayer(rig.door, g, last);
    benchmark::DoNotOptimize(g.player);
  }
  if (!g.player_in_file || g.player.TotalPoints != n - 1) state.SkipWithError("caller not found");
  state.SetBytesProcessed(state.iterations() * n * static_cast<long>(PlayerRecord::kSize));
  state.counters["callers"] = static_cast<double>(n);
}
BENCHMARK(BM_FindOrAddPlayer)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_SavePlayerData(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  FindOrAddPlayer(rig.door, g, CallerName(n - 1));
  for (auto _ : state) {
    g.player.GamesPlayed = static_cast<std::int16_t>(g.player.GamesPlayed + 1);
    SavePlayerData(rig.door, g);
  }
  if (LocalScreen(rig.sys).find("Error") != std::string::npos) state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * n * static_cast<long>(PlayerRecord::kSize));
  state.counters["callers"] = static_cast<double>(n);
}
BENCHMARK(BM_SavePlayerData)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Sixteen nodes finish a game at the same moment, each game good enough
// for the table, so that every one of them writes the table and both
// bulletins under the table's lock. Times each node's RecordHighScore, on
// the real clock with the game's sharing retries.
void BM_GameEndSixteenNodesAtOnce(benchmark::State& state) {
  constexpr int kNodes = 16;
  constexpr int kRounds = 20;
  TempDir dir;
  {
    ConfigRecord c = ConfigDefaults();
    const auto b = c.Store();
    dir.Write("quintle.cfg", std::string(b.begin(), b.end()));
  }
  std::vector<double> times_ms;
  int failures = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      int start[2], results[2];
      if (pipe(start) != 0 || pipe(results) != 0) {
        state.SkipWithError("pipe");
        return;
      }
      std::vector<pid_t> pids;
      for (int node = 0; node < kNodes; ++node) {
        pid_t pid = fork();
        if (pid == 0) {
          close(start[1]);
          close(results[0]);
          SystemClock clock;
          PollWaiter waiter(clock);
          FakeFossil fossil;
          Platform sys(clock, waiter, fossil);
          Door d(sys, [](const char* name) -> const char* {
            return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr;
          });
          double ms = -1;
          try {
            DoorInit(d);
            SetShareRetry(d, 200, 100);
            GameData g;
            ReadConfig(d, g);
            FindOrAddPlayer(d, g, "Node " + std::to_string(node));
            g.player.GamesPlayed = 1;
            const auto total = static_cast<std::int16_t>(1 + round * kNodes + node);
            char c;
            while (read(start[0], &c, 1) > 0) {
            }
            const auto t0 = std::chrono::steady_clock::now();
            const bool entered = RecordHighScore(d, g, g.player, total);
            const auto t1 = std::chrono::steady_clock::now();
            if (entered) ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
          } catch (...) {
          }
          if (write(results[1], &ms, sizeof ms) != sizeof ms) _exit(2);
          _exit(0);
        }
        pids.push_back(pid);
      }
      close(start[0]);
      close(results[1]);
      usleep(50 * 1000);  // all of them set up and waiting
      close(start[1]);
      double ms;
      while (read(results[0], &ms, sizeof ms) == sizeof ms) {
        if (ms < 0)
          ++failures;
        else
          times_ms.push_back(ms);
      }
      close(results[0]);
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
  }
  if (times_ms.empty()) {
    state.SkipWithError("no node entered its game");
    return;
  }
  std::sort(times_ms.begin(), times_ms.end());
  state.counters["median_ms"] = times_ms[times_ms.size() / 2];
  state.counters["p90_ms"] = times_ms[times_ms.size() * 9 / 10];
  state.counters["worst_ms"] = times_ms.back();
  state.counters["node_games"] = static_cast<double>(times_ms.size());
  state.counters["not_entered"] = failures;
}
BENCHMARK(BM_GameEndSixteenNodesAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// Passes every run on to the console and keeps it for the targets.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) runs_[r.benchmark_name()] = r;
  }
  const Run* Find(const std::string& name) const {
    auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Run> runs_;
};

double Counter(const benchmark::BenchmarkReporter::Run& r, const char* name) {
  auto it = r.counters.find(name);
  return it == r.counters.end() ? -1 : it->second.value;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\ntargets:\n");
  // A caller's look-up and save happen while the caller waits for the menu
  // or the next game: a tenth of a second even on a board of a million.
  for (const char* bm : {"BM_FindOrAddPlayer", "BM_SavePlayerData"})
    for (const char* n : {"10000", "100000", "1000000"}) {
      const std::string name = std::string(bm) + "/" + n;
      if (const auto* r = reporter.Find(name)) {
        const double ms = r->GetAdjustedRealTime();  // the benchmarks report in ms
        std::printf("%s: %.3f ms (target < 100 ms): %s\n", name.c_str(), ms, ms < 100 ? "MET" : "NOT MET");
      } else {
        std::printf("%s (target < 100 ms): not run\n", name.c_str());
      }
    }
  const char* nodes = "BM_GameEndSixteenNodesAtOnce/iterations:1";
  if (const auto* r = reporter.Find(nodes)) {
    const double worst = Counter(*r, "worst_ms"), missed = Counter(*r, "not_entered");
    std::printf("%s: worst %.1f ms, %g games not entered (target worst < 2000 ms, none missed): %s\n", nodes, worst,
                missed, worst >= 0 && worst < 2000 && missed == 0 ? "MET" : "NOT MET");
  } else {
    std::printf("%s (target worst < 2000 ms, none missed): not run\n", nodes);
  }
  return 0;
}
