// The league's hub with many members: a packet from every member in the
// inbound (ten games each, signed), then the hub's run: import (read,
// check the MAC, apply), the merge, the state written and the packets
// removed, the bulletins; and, on its own, the export of the new table to
// every member. Figures for 10, 100, 1,000 and 2,000 boards show how they
// grow; the packets' sizes are measured on what the run wrote.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "league/league_packet.h"
#include "league/league_run.h"
#include "league_fixtures.h"
#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Member(int i) {
  return "21:" + std::to_string(1 + i / 5000) + "/" + std::to_string(1 + i % 5000) + "@fsxnet";
}

// A hub of `n` members in a directory of its own, its state as a first
// round left it.
class Hub {
 public:
  explicit Hub(int n) : n_(n), dirs_(dir_.path()) {
    std::string members;
    for (int i = 0; i < n; ++i) members += "members = " + Member(i) + "\n";
    cfg_ = ParsedLeagueConfig(LeagueConfigText("21:9/9@fsxnet", "The Hub", "", "", dirs_) + members);
    WriteFile(dirs_.data + "/QuinHigh.Usr", HighScoreBytes({{"Hub Caller", 280}, {"Another", 150}}));
    Fill(1);
    Quiet(Run());
    WipeOutbound();
    baseline_ = ReadFile(dirs_.data + "/" + kLeagueStateFile);
  }
  // Every member's packet of sequence `seq` in the inbound, each member's
  // scores new; the state back to the first round's.
  void Fill(std::uint32_t seq) {
    const YearMonth month = MonthOf(clock_.Now());
    for (int i = 0; i < n_; ++i) {
      LeaguePacket p;
      p.league = cfg_.league;
      p.kind = PacketKind::kBoard;
      p.from = *ParseFtnAddress(Member(i));
      p.to = cfg_.address;
      p.seq = seq;
      p.month = month;
      char board[32];
      std::snprintf(board, sizeof board, "Board Number %05d BBS", i);
      LeagueBoard& b = p.boards[p.from];
      b = {p.from, board, month, {}};
      for (int k = 0; k < 10; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "Player %02d of board %05d", k, i);
        b.entries.push_back({name, static_cast<std::int16_t>(375 - k * 20 - (i * 7 + static_cast<int>(seq)) % 19)});
      }
      const std::string bytes = FormatPacket(p, cfg_.key.data());
      member_packet_max_ = std::max(member_packet_max_, bytes.size());
      WriteFile(dirs_.in + "/" + std::to_string(i) + ".qlp", bytes);
    }
    if (!baseline_.empty()) WriteFile(dirs_.data + "/" + kLeagueStateFile, baseline_);
  }
  std::unique_ptr<LeagueRun> Run() {
    if (chdir(dirs_.data.c_str()) != 0) std::abort();
    auto run = std::make_unique<LeagueRun>(cfg_, dos_, [this](const std::string& line, bool problem) {
      if (problem) problems_.push_back(line);
    });
    return run;
  }
  static void Quiet(std::unique_ptr<LeagueRun> run) {
    if (run->Run() != 0) std::abort();
  }
  void WipeOutbound() {
    for (const std::string& f : FilesIn(dirs_.out)) unlink((dirs_.out + "/" + f).c_str());
  }
  std::size_t LargestOutbound() const {
    std::size_t largest = 0;
    for (const std::string& f : FilesIn(dirs_.out)) {
      if (f.size() < 4 || f.substr(f.size() - 4) != ".qlp") continue;
      std::ifstream in(dirs_.out + "/" + f, std::ios::binary | std::ios::ate);
      largest = std::max(largest, static_cast<std::size_t>(in.tellg()));
    }
    return largest;
  }
  std::size_t StateBytes() const { return baseline_.size(); }
  std::size_t member_packet_max() const { return member_packet_max_; }
  const std::vector<std::string>& problems() const { return problems_; }
  bool InboundEmpty() const { return FilesIn(dirs_.in).empty(); }

 private:
  int n_;
  TempDir dir_;
  LeagueBoardDirs dirs_;
  LeagueConfig cfg_;
  SystemClock clock_;
  ShareSettings share_;
  DosFiles dos_{share_, clock_};
  std::string baseline_;
  std::size_t member_packet_max_ = 0;
  std::vector<std::string> problems_;
};

struct Figures {
  double import_ms = 0, merge_ms = 0, finish_ms = 0, export_ms = 0;
  std::size_t state_bytes = 0, member_packet = 0, table_packet = 0;
};
std::map<int, Figures>& Results() {
  static std::map<int, Figures> r;
  return r;
}

// Import, merge, state and bulletins: the hub's run without its export.
void BM_HubImportMergeBulletins(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Hub hub(n);
  Figures f;
  std::uint32_t seq = 2;
  for (auto _ : state) {
    hub.Fill(seq++);
    auto run = hub.Run();
    const auto t0 = Clock::now();
    if (!run->Begin()) state.SkipWithError("no state");
    run->Import();
    run->ReadOwnTable();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(MergeLeague(run->state().boards));
    const auto t2 = Clock::now();
    if (run->Finish() != 0) state.SkipWithError("the run refused or failed");
    const auto t3 = Clock::now();
    f.import_ms += Ms(t1 - t0);
    f.merge_ms += Ms(t2 - t1);
    f.finish_ms += Ms(t3 - t2);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0 + (t3 - t2)).count());
    if (!hub.InboundEmpty()) state.SkipWithError("packets left in the inbound");
  }
  const double k = static_cast<double>(state.iterations());
  Figures& r = Results()[n];
  r.import_ms = f.import_ms / k;
  r.merge_ms = f.merge_ms / k;
  r.finish_ms = f.finish_ms / k;
  r.state_bytes = hub.StateBytes();
  r.member_packet = hub.member_packet_max();
  state.counters["boards"] = n;
}
BENCHMARK(BM_HubImportMergeBulletins)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The new table to every member: a packet, its flow line and busy flag each.
void BM_HubExport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Hub hub(n);
  double spent = 0;
  std::uint32_t seq = 2;
  for (auto _ : state) {
    hub.Fill(seq++);
    auto run = hub.Run();
    if (!run->Begin()) state.SkipWithError("no state");
    run->Import();
    run->ReadOwnTable();
    const auto t0 = Clock::now();
    run->Export();
    const auto t1 = Clock::now();
    if (run->Finish() != 0) state.SkipWithError("the run refused or failed");
    spent += Ms(t1 - t0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    Results()[n].table_packet = hub.LargestOutbound();
    hub.WipeOutbound();
  }
  Results()[n].export_ms = spent / static_cast<double>(state.iterations());
  state.counters["boards"] = n;
}
BENCHMARK(BM_HubExport)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const char* Verdict(bool met) { return met ? "MET" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\ntargets:\n");
  const auto& r = Results();
  std::printf("boards  import ms  merge ms  state+bulletins ms  total ms  us/board  export ms  state KB\n");
  for (const auto& [n, f] : r) {
    const double total = f.import_ms + f.finish_ms;
    std::printf("%6d  %9.2f  %8.3f  %18.2f  %8.2f  %8.1f  %9.1f  %8.1f\n", n, f.import_ms, f.merge_ms, f.finish_ms,
                total, 1000 * total / n, f.export_ms, static_cast<double>(f.state_bytes) / 1024);
  }
  if (r.count(1000)) {
    const Figures& f = r.at(1000);
    const double total = f.import_ms + f.finish_ms;
    // "Well under a second": half of one.
    std::printf("hub of 1,000 boards, import + merge + state + bulletins: %.1f ms (target < 500 ms): %s\n", total,
                Verdict(total < 500));
    std::printf("a member's packet, ten games, signed: %zu bytes (target < 2048): %s\n", f.member_packet,
                Verdict(f.member_packet > 0 && f.member_packet < 2048));
    std::printf("the hub's table packet, ten games, signed: %zu bytes (target < 2048): %s\n", f.table_packet,
                Verdict(f.table_packet > 0 && f.table_packet < 2048));
    // The door waits up to 3 s for the state at the end of a visit.
    std::printf("hub of 1,000 boards, the table to every member: %.1f ms (target < 3000 ms, the door's wait): %s\n",
                f.export_ms, Verdict(f.export_ms < 3000));
    if (r.count(100) && r.count(2000)) {
      const double t100 = r.at(100).import_ms + r.at(100).finish_ms,
                   t2000 = r.at(2000).import_ms + r.at(2000).finish_ms;
      // Linear: twenty times the boards, at most about twenty times the time.
      std::printf("growth from 100 to 2,000 boards: %.1f times the time for 20 times the boards (target < 30): %s\n",
                  t2000 / t100, Verdict(t2000 / t100 < 30));
    }
  }
  return 0;
}
