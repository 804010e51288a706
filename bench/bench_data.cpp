// The data files under load: finding, adding and saving a caller in a
// large player file through its index, rebuilding the index, the scan
// without one next to memcpy, and the end of a game on sixteen nodes at
// once.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game/rules.h"
#include "game_files.h"

namespace {

// The number is the caller's zero-based place in the file, so the last of 10,000 callers is
// "Caller number 9999".
std::string CallerName(long i) { return "Caller number " + std::to_string(i); }

// A player file of `n` callers, written in one go.
void WritePlayers(const TempDir& dir, long n) {
  std::string file;
  // Reserving the full size up front spares the appends below any regrowth of the string, which
  // matters at a million records.
  file.reserve(static_cast<std::size_t>(n) * PlayerRecord::kSize);
  std::uint8_t b[PlayerRecord::kSize];
  for (long i = 0; i < n; ++i) {
    PlayerRecord r;
    r.Name = CallerName(i);
    // The points equal the record's own position, so a look-up can be checked by its points alone:
    // the last of n callers must show n - 1.
    r.TotalPoints = static_cast<std::int32_t>(i);
    r.GamesPlayed = 1;
    // The best scores run from 0 to 375 and start again, so record 376 holds 0.
    // BM_ManyNodesOnAMillionCallers works out the same figures by itself to check the file; change
    // both together.
    r.BestScore = static_cast<std::int16_t>(i % 376);
    r.Store(b);
    file.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  dir.Write("Quintle.Usr", file);
}

// Targets and what the runs measured, printed after the table. A benchmark
// may run more than once while the library settles its iterations: the
// last run's line stands.
std::map<std::string, std::string>& TargetLines() {
  // A function-local static is built at its first use. The map is ordered by key, so main prints
  // the lines alphabetically and not in the order the benchmarks ran.
  static std::map<std::string, std::string> lines;
  return lines;
}
// Files a verdict under `what`; the limit is strict, so a time equal to it counts as not met.
void Target(const std::string& what, double ms, double limit_ms, const std::string& why) {
  char line[512];
  std::snprintf(line, sizeof line, "%s: %.3f ms (target < %.0f ms, %s): %s", what.c_str(), ms, limit_ms, why.c_str(),
                ms < limit_ms ? "met" : "NOT MET");
  TargetLines()[what] = line;
}
// Shares the map with Target, so a Note under the same key would replace a Target's line, and the
// other way round.
void Note(const std::string& what, const std::string& text) { TargetLines()[what] = what + ": " + text; }

// Averages the whole loop's wall time: 50 ms over 200 iterations gives 0.25 ms.
double MsPerIteration(std::chrono::steady_clock::duration d, benchmark::IterationCount n) {
  return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(n);
}

// The caller is the last of n, found through the index (built by the first
// look-up, outside the timing).
void BM_FindOrAddPlayer(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  const std::string last = CallerName(n - 1);
  FindOrAddPlayer(rig.door, g, last);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    FindOrAddPlayer(rig.door, g, last);
    // Keeps the compiler from treating the loaded record as unused and dropping work that produces
    // it.
    benchmark::DoNotOptimize(g.player);
  }
  const double ms = MsPerIteration(std::chrono::steady_clock::now() - t0, state.iterations());
  // WritePlayers gave the last record n - 1 points, so any other record of the file fails here.
  // Only the state left by the last look-up is examined, outside the timing.
  if (!g.player_in_file || g.player.TotalPoints != n - 1) state.SkipWithError("caller not found");
  if (g.player_index_use != IndexUse::kIndexed) state.SkipWithError("not through the index");
  state.counters["callers"] = static_cast<double>(n);
  // The smaller sizes appear in the table only; the target is set for the largest.
  if (n == 1'000'000)
    Target("look-up through the index, last of 1,000,000 callers", ms, 1,
           "256 nodes in turn well inside the 0.5 s welcome");
}
// The unit is more than display: main compares this benchmark's adjusted time with a limit in
// milliseconds and finds it under names such as "BM_FindOrAddPlayer/10000".
BENCHMARK(BM_FindOrAddPlayer)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A new caller each time: the look-up misses, the record is appended and
// entered into the index.
void BM_FindOrAddNewPlayer(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  // A look-up of a caller who is present gets the index built before the clock starts, so the loop
  // measures additions alone.
  FindOrAddPlayer(rig.door, g, CallerName(0));
  // The file holds numbers 0 to n - 1, so n is the first name that is not in it. Each call of this
  // function starts with a fresh directory, so the names are new again there.
  long next = n;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) FindOrAddPlayer(rig.door, g, CallerName(next++));
  const double ms = MsPerIteration(std::chrono::steady_clock::now() - t0, state.iterations());
  if (!g.player_in_file) state.SkipWithError("caller not added");
  if (n == 1'000'000)
    Target("a new caller added to 1,000,000 (index entry and sync included)", ms, 20,
           "the sync is after the lock: the disk's time, not the others'");
}
BENCHMARK(BM_FindOrAddNewPlayer)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The index gone before every look-up: a scan of the mapped file that
// rebuilds it.
void BM_FindOrAddPlayerRebuild(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  const std::string last = CallerName(n - 1);
  // Adds up the look-ups only. PauseTiming stops the library's timer but not a clock of our own,
  // so one start time before the loop would count the unlinks too.
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    // The result is ignored because in the first iteration there may be no index to remove yet.
    unlink(kPlayerIndexFile);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    FindOrAddPlayer(rig.door, g, last);
    spent += std::chrono::steady_clock::now() - t0;
  }
  if (g.player_index_use != IndexUse::kRebuilt || g.player.TotalPoints != n - 1) state.SkipWithError("not rebuilt");
  // Each rebuild goes through the whole file, so the table's rate is file bytes per second, not
  // look-ups.
  state.SetBytesProcessed(state.iterations() * n * static_cast<long>(PlayerRecord::kSize));
  if (n == 1'000'000)
    Target("index rebuilt from 1,000,000 callers", MsPerIteration(spent, state.iterations()), 100,
           "others poll the lock for 200 ms before their first pause");
}
BENCHMARK(BM_FindOrAddPlayerRebuild)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// No index to be had (a directory has its name): the look-up scans the
// mapped file in place. Its rate next to memcpy of the same bytes.
double g_memcpy_gb_s = 0;
// Sets g_memcpy_gb_s for BM_FindOrAddPlayerScanned. The library runs benchmarks in the order they
// are registered, so this one must stay registered before the scan.
void BM_MemcpyOfThePlayerFile(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * PlayerRecord::kSize;
  // Both vectors are filled on construction, so their pages have been touched before the timing
  // and first-touch page faults don't slow the copy.
  std::vector<char> from(bytes, 'x'), to(bytes);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    // Together with DoNotOptimize this makes the compiler assume the copied bytes are read, so it
    // can't drop or merge the copies.
    benchmark::ClobberMemory();
  }
  const double ms = MsPerIteration(std::chrono::steady_clock::now() - t0, state.iterations());
  // Bytes per millisecond divided by 1e6 are decimal gigabytes per second: 100,000,000 bytes in 10
  // ms make 10 GB/s.
  g_memcpy_gb_s = static_cast<double>(bytes) / ms / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes));
}
BENCHMARK(BM_MemcpyOfThePlayerFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FindOrAddPlayerScanned(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  // This has to come before the first look-up, which could otherwise create an index file under
  // that name and let the loop run through it.
  mkdir(kPlayerIndexFile, 0755);
  Rig rig;
  GameData g;
  const std::string last = CallerName(n - 1);
  FindOrAddPlayer(rig.door, g, last);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) FindOrAddPlayer(rig.door, g, last);
  const double ms = MsPerIteration(std::chrono::steady_clock::now() - t0, state.iterations());
  // Guards the figure's meaning: a look-up that got hold of an index would report a rate far from
  // that of a scan.
  if (g.player_index_use != IndexUse::kScanned || g.player.TotalPoints != n - 1) state.SkipWithError("not scanned");
  const double bytes = static_cast<double>(n) * PlayerRecord::kSize;
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes));
  // The memcpy rate is still 0 when a filter left that benchmark out; the comparison would then
  // divide by zero, so no line is noted.
  if (n == 1'000'000 && g_memcpy_gb_s > 0) {
    const double gb_s = bytes / ms / 1e6;
    char text[256];
    // With memcpy at 10 GB/s, a scan at 6 GB/s shows as 60% and meets the target; the limit lies
    // at exactly half and is included.
    std::snprintf(text, sizeof text,
                  "%.3f ms a look-up, %.1f GB/s; memcpy of the same bytes %.1f GB/s; the scan at %.0f%% of memcpy's "
                  "rate (target at least 50%%): %s",
                  ms, gb_s, g_memcpy_gb_s, 100 * gb_s / g_memcpy_gb_s, gb_s >= g_memcpy_gb_s / 2 ? "met" : "NOT MET");
    Note("scan of the mapped file of 1,000,000 callers, no index", text);
  }
}
BENCHMARK(BM_FindOrAddPlayerScanned)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The save of the last caller, sync included (after the lock is given up).
void BM_SavePlayerData(benchmark::State& state) {
  TempDir dir;
  const long n = state.range(0);
  WritePlayers(dir, n);
  Rig rig;
  GameData g;
  // Loads the caller's record into g, which the saves below then change and write back.
  FindOrAddPlayer(rig.door, g, CallerName(n - 1));
  for (auto _ : state) {
    // The sum is an int, hence the cast back to the field's 16 bits. The count makes each save
    // differ from the one before; its value isn't checked afterwards.
    g.player.GamesPlayed = static_cast<std::int16_t>(g.player.GamesPlayed + 1);
    SavePlayerData(rig.door, g);
  }
  // No result is taken from SavePlayerData here, so a failed save is recognised by the text it
  // leaves on the local screen.
  if (LocalScreen(rig.sys).find("Error") != std::string::npos) state.SkipWithError("save failed");
  if (g.player_index_use != IndexUse::kIndexed) state.SkipWithError("not through the index");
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
    dir.Write("quintle.cfg", config_bytes(c));
  }
  std::vector<double> times_ms;
  int failures = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // `start` is a gate that never carries a byte, and `results` brings back one double from
      // each node.
      int start[2], results[2];
      if (pipe(start) != 0 || pipe(results) != 0) {
        state.SkipWithError("pipe");
        return;
      }
      std::vector<pid_t> pids;
      for (int node = 0; node < kNodes; ++node) {
        pid_t pid = fork();
        if (pid == 0) {
          // End of file on the gate comes only when every copy of its write end is closed. A child
          // that kept its own copy would wait for itself for ever.
          close(start[1]);
          close(results[0]);
          SystemClock clock;
          PollWaiter waiter(clock);
          FakeFossil fossil;
          Platform sys(clock, waiter, fossil);
          // Stands in for the environment: KV_CONSOLE is "none" and every other variable unset, so
          // the shell that starts the benchmark can't influence the nodes through this look-up.
          Door d(sys, [](const char* name) -> const char* {
            return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr;
          });
          // Stays -1 if anything throws or the score is not entered; the parent counts a negative
          // time as a failure.
          double ms = -1;
          try {
            DoorInit(d);
            SetShareRetry(d, 200, 100);
            GameData g;
            ReadConfig(d, g);
            FindOrAddPlayer(d, g, "Node " + std::to_string(node));
            g.player.GamesPlayed = 1;
            // Each round outscores all earlier ones: round 0 plays 1 to 16, round 1 plays 17 to
            // 32, and the last total is 1 + 19 * 16 + 15 = 320.
            const auto total = static_cast<std::int16_t>(1 + round * kNodes + node);
            char c;
            // Blocks until the parent closes the gate, then read returns 0 in all children at
            // about the same moment.
            while (read(start[0], &c, 1) > 0) {
            }
            const auto t0 = std::chrono::steady_clock::now();
            const bool entered = RecordHighScore(d, g, g.player, total);
            const auto t1 = std::chrono::steady_clock::now();
            if (entered) ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
          } catch (...) {
          }
          // A pipe write this small is atomic, so the times of sixteen writers can't mix.
          if (write(results[1], &ms, sizeof ms) != sizeof ms) _exit(2);
          // _exit skips the destructors and exit handlers inherited from the parent, and doesn't
          // flush a second copy of its buffered output.
          _exit(0);
        }
        pids.push_back(pid);
      }
      close(start[0]);
      // Without this the parent would itself hold a write end, and the reading loop below would
      // never see end of file.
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
      // Waiting for all children keeps a node of one round from running on into the next.
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
  }
  if (times_ms.empty()) {
    state.SkipWithError("no node entered its game");
    return;
  }
  std::sort(times_ms.begin(), times_ms.end());
  state.counters["median_ms"] = times_ms[times_ms.size() / 2];
  // The full 320 times give index 288 here, the 289th smallest, and index 160 for the median
  // above.
  state.counters["p90_ms"] = times_ms[times_ms.size() * 9 / 10];
  state.counters["worst_ms"] = times_ms.back();
  state.counters["node_games"] = static_cast<double>(times_ms.size());
  // main looks up "not_entered" and "worst_ms" by these names; rename them in both places.
  state.counters["not_entered"] = failures;
}
// The rounds are inside the function, so one iteration is enough. Fixing the count also adds
// "/iterations:1" to the name, which main's look-up includes.
BENCHMARK(BM_GameEndSixteenNodesAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// 256 nodes, real processes, on a player file of 1,000,000 callers: all of
// them look up their caller at the same moment (the welcome), then all
// save a game at the same moment. Each node's caller is another one spread
// over the file; afterwards every record must hold exactly its game.
struct NodeTimes {
  // The struct crosses a pipe as raw bytes, so it must stay trivially copyable, without strings or
  // pointers. A time of -1 means that the step was not completed.
  double welcome_ms = -1, save_ms = -1;
  int use = 0;
  bool in_file = false, error_shown = false;
};

// Goes on after short reads until n bytes are in. At end of file or on an error it returns early
// and leaves the rest of the buffer alone, so a default NodeTimes keeps its -1 and is counted as
// failed.
void ReadAllOf(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

// Sorts its own copy. For an even count it takes the upper middle, index 128 of 256 times; the
// vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ManyNodesOnAMillionCallers(benchmark::State& state) {
  constexpr int kNodes = 256;
  constexpr long kCallers = 1'000'000;
  constexpr int kRuns = 5;
  TempDir dir;
  WritePlayers(dir, kCallers);
  {
    ConfigRecord c = ConfigDefaults();
    dir.Write("quintle.cfg", config_bytes(c));
  }
  // Nodes lie 3889 records apart and each run moves them on by 977. The largest value, node 255 in
  // run 5, is 991,695 + 4,885 = 996,580, and with these constants no caller comes up twice.
  auto caller_of = [](int run, int node) { return (static_cast<long>(node) * 3889 + run * 977) % kCallers; };
  // Totals lie between 1 and 300 and so fit the 16-bit score; node 1 in run 0 plays 2, in run 1 it
  // plays 9.
  auto total_of = [](int run, int node) { return static_cast<std::int16_t>(1 + (node + run * 7) % 300); };
  // Every caller's figures as the file should hold them.
  std::vector<std::int16_t> games(kCallers, 1);
  std::vector<std::int32_t> points(kCallers);
  std::vector<std::int16_t> best(kCallers);
  for (long i = 0; i < kCallers; ++i) {
    points[i] = static_cast<std::int32_t>(i);
    best[i] = static_cast<std::int16_t>(i % 376);
  }
  std::vector<double> worst_welcome, worst_save, median_welcome, median_save;
  int wrong = 0, missing_paths = 0, unindexed = 0, failed = 0;
  double cold_welcome = -1;
  for (auto _ : state) {
    // The first run starts without an index: one node rebuilds it while
    // the others wait; the runs after it are the figures of record.
    unlink(kPlayerIndexFile);
    for (int run = 0; run <= kRuns; ++run) {
      // Two gates, one for the look-ups and one for the saves, each opened by closing its write
      // end.
      int go1[2], go2[2], results[2];
      if (pipe(go1) != 0 || pipe(go2) != 0 || pipe(results) != 0) {
        state.SkipWithError("pipe");
        return;
      }
      std::vector<pid_t> pids;
      for (int node = 0; node < kNodes; ++node) {
        const pid_t pid = fork();
        if (pid == 0) {
          // Both gates' write ends must go in every child, or the nodes would hold each other at a
          // gate that the parent has already opened.
          close(go1[1]);
          close(go2[1]);
          close(results[0]);
          SystemClock clock;
          PollWaiter waiter(clock);
          FakeFossil fossil;
          Platform sys(clock, waiter, fossil);
          Door d(sys, [](const char* name) -> const char* {
            return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr;
          });
          NodeTimes t;
          try {
            DoorInit(d);
            SetShareRetry(d, 200, 100);  // as the game sets it
            GameData g;
            ReadConfig(d, g);
            // Built before the gate, so that making the name isn't part of the timed welcome.
            const std::string name = CallerName(caller_of(run, node));
            char c;
            while (read(go1[0], &c, 1) > 0) {
            }
            const auto t0 = std::chrono::steady_clock::now();
            FindOrAddPlayer(d, g, name);
            const auto t1 = std::chrono::steady_clock::now();
            t.welcome_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            t.in_file = g.player_in_file && g.player.Name.str() == name;
            t.use = static_cast<int>(g.player_index_use);
            // The first of two reports. The parent collects one from each node before it opens the
            // second gate.
            if (write(results[1], &t, sizeof t) != sizeof t) _exit(2);
            // A card with nothing but Chance filled in gives a game whose total is known in
            // advance, so the parent can work out the record it should lead to.
            UpdatePlayerStats(g.player, [&] {
              ScoreCard card;
              ResetCard(card);
              card[Chance] = total_of(run, node);
              return card;
            }());
            while (read(go2[0], &c, 1) > 0) {
            }
            const auto t2 = std::chrono::steady_clock::now();
            SavePlayerData(d, g);
            const auto t3 = std::chrono::steady_clock::now();
            t.save_ms = std::chrono::duration<double, std::milli>(t3 - t2).count();
            t.use = static_cast<int>(g.player_index_use);
            // Leaving off the first letter matches both "Error" and "error".
            t.error_shown = LocalScreen(sys).find("rror") != std::string::npos ||
                            LocalScreen(sys).find("doesn't exist") != std::string::npos;
          } catch (...) {
          }
          // Sent after an exception too. A node that failed before its first report then sends
          // only this one, and the parent's second pass runs into end of file and counts the
          // missing report as failed.
          if (write(results[1], &t, sizeof t) != sizeof t) _exit(2);
          _exit(0);
        }
        pids.push_back(pid);
      }
      close(go1[0]);
      close(go2[0]);
      close(results[1]);
      usleep(300 * 1000);  // all of them set up and waiting
      close(go1[1]);
      std::vector<double> welcome, save;
      // Reading all 256 reports before the second gate opens keeps any save from overlapping a
      // look-up.
      for (int i = 0; i < kNodes; ++i) {
        NodeTimes t;
        ReadAllOf(results[0], &t, sizeof t);
        if (t.welcome_ms < 0) ++failed;
        welcome.push_back(t.welcome_ms);
        if (!t.in_file) ++missing_paths;
      }
      close(go2[1]);
      for (int i = 0; i < kNodes; ++i) {
        NodeTimes t;
        ReadAllOf(results[0], &t, sizeof t);
        if (t.save_ms < 0) ++failed;
        save.push_back(t.save_ms);
        if (t.error_shown) ++missing_paths;
        // A repaired index still counts as having used it; a scan or a rebuild at the save does
        // not.
        if (t.use != static_cast<int>(IndexUse::kIndexed) && t.use != static_cast<int>(IndexUse::kRepaired))
          ++unindexed;
      }
      close(results[0]);
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
      for (int node = 0; node < kNodes; ++node) {
        const long i = caller_of(run, node);
        const std::int16_t total = total_of(run, node);
        // Follows what the save should have done. Node 1 in run 0 is caller 3889 with a total of
        // 2: games go from 1 to 2, points from 3889 to 3891, and the best stays at 129.
        ++games[i];
        points[i] += total;
        best[i] = std::max(best[i], total);
      }
      const double worst_w = *std::max_element(welcome.begin(), welcome.end());
      const double worst_s = *std::max_element(save.begin(), save.end());
      // The cold run is kept out of the spreads, but only after its games have been added above,
      // because its saves are in the file as well.
      if (run == 0) {
        cold_welcome = worst_w;
        continue;
      }
      worst_welcome.push_back(worst_w);
      worst_save.push_back(worst_s);
      median_welcome.push_back(Median(welcome));
      median_save.push_back(Median(save));
    }
  }
  // Every record exact: the callers of the nodes and all the others.
  const std::string file = dir.Read("Quintle.Usr");
  // A record too many or too few counts as one wrong and skips the walk, which relies on n whole
  // records and would read past the end of a shorter file.
  if (file.size() != static_cast<std::size_t>(kCallers) * PlayerRecord::kSize) {
    ++wrong;
  } else {
    for (long i = 0; i < kCallers; ++i) {
      const auto r = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(file.data()) + i * PlayerRecord::kSize);
      if (r.Name.str() != CallerName(i) || r.GamesPlayed != games[i] || r.TotalPoints != points[i] ||
          r.BestScore != best[i])
        ++wrong;
    }
  }
  if (worst_welcome.empty()) {
    state.SkipWithError("no run");
    return;
  }
  // Takes a copy to sort; with the five recorded runs the median is the third smallest.
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[128];
    std::snprintf(text, sizeof text, "min %.1f / median %.1f / max %.1f ms", v.front(), v[v.size() / 2], v.back());
    return std::string(text);
  };
  // The verdicts go by the single slowest node of all recorded runs, so one late node is enough to
  // miss the target.
  const double ww = *std::max_element(worst_welcome.begin(), worst_welcome.end());
  const double ws = *std::max_element(worst_save.begin(), worst_save.end());
  state.counters["worst_welcome_ms"] = ww;
  state.counters["worst_save_ms"] = ws;
  state.counters["records_wrong"] = wrong;
  state.counters["missing_file_paths"] = missing_paths;
  char line[512];
  std::snprintf(line, sizeof line,
                "256 nodes on 1,000,000 callers, worst welcome of each run: %s (target < 500 ms): %s; "
                "median node %s",
                spread(worst_welcome).c_str(), ww < 500 ? "MET" : "NOT MET", spread(median_welcome).c_str());
  Note("256 nodes: welcome", line);
  std::snprintf(line, sizeof line,
                "256 nodes on 1,000,000 callers, worst save of each run: %s (target < 500 ms): %s; median node %s",
                spread(worst_save).c_str(), ws < 500 ? "MET" : "NOT MET", spread(median_save).c_str());
  Note("256 nodes: save", line);
  std::snprintf(line, sizeof line,
                "%d of %ld records wrong, %d node visits on a missing-file or error path, %d failed, %d "
                "look-ups not through the index (target 0 each): %s",
                wrong, kCallers, missing_paths, failed, unindexed,
                wrong == 0 && missing_paths == 0 && failed == 0 && unindexed == 0 ? "MET" : "NOT MET");
  Note("256 nodes: records", line);
  std::snprintf(line, sizeof line,
                "first run, the index missing (one node rebuilds it): worst welcome %.1f ms (target < 500 ms): %s",
                cold_welcome, cold_welcome < 500 ? "MET" : "NOT MET");
  Note("256 nodes: cold", line);
}
BENCHMARK(BM_ManyNodesOnAMillionCallers)->Iterations(1)->Unit(benchmark::kMillisecond);

// Passes every run on to the console and keeps it for the targets.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Runs that ended in SkipWithError are left out, so main reports them as not run instead of
    // judging a meaningless time.
    for (const Run& r : runs)
      if (!r.error_occurred) runs_[r.benchmark_name()] = r;
  }
  // The pointer leads into runs_ and is good as long as the reporter lives; null means that no
  // successful run has this name.
  const Run* Find(const std::string& name) const {
    auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Run> runs_;
};

// A missing counter gives -1, which fails both the `worst >= 0` and the `missed == 0` test in
// main.
double Counter(const benchmark::BenchmarkReporter::Run& r, const char* name) {
  auto it = r.counters.find(name);
  return it == r.counters.end() ? -1 : it->second.value;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever remains is unknown and ends the program
  // before anything is measured.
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
      // Must match the library's naming, function name then argument, and the sizes registered
      // above; otherwise the line says "not run".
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
  // Comes after the run because the benchmarks fill the map. A missed target shows in the text
  // only; the exit status remains 0.
  for (const auto& [what, line] : TargetLines()) std::printf("%s\n", line.c_str());
  return 0;
}
