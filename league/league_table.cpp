#include "league/league_table.h"

#include <algorithm>

LeagueTable MergeLeague(const LeagueBoards& boards) {
  LeagueTable t;
  for (const auto& [address, b] : boards) t.month = std::max(t.month, b.month);
  // The boards come in address order and each lists its entries best
  // first, so a stable sort by score alone gives the tie order wanted.
  for (const auto& [address, b] : boards) {
    if (b.month != t.month) continue;
    for (const LeagueEntry& e : b.entries) t.rows.push_back({e, address, b.name});
  }
  std::stable_sort(t.rows.begin(), t.rows.end(),
                   [](const LeagueRow& a, const LeagueRow& b) { return a.entry.score > b.entry.score; });
  if (t.rows.size() > kLeagueTableSize) t.rows.resize(kLeagueTableSize);
  return t;
}

LeagueBoards BoardsOfTable(const LeagueTable& table) {
  LeagueBoards boards;
  for (const LeagueRow& r : table.rows) {
    LeagueBoard& b = boards[r.board];
    b.address = r.board;
    b.name = r.board_name;
    b.month = table.month;
    b.entries.push_back(r.entry);
  }
  return boards;
}

std::string LeagueBoardName(std::string_view name) {
  std::string s = CleanLeagueName(name);
  if (s.size() > kLeagueBoardNameMax) s.resize(kLeagueBoardNameMax);
  return s;
}

LeagueBoard BoardFromHighScores(const FtnAddress& address, std::string_view name, YearMonth month,
                                const HighScoreTable& table) {
  LeagueBoard b;
  b.address = address;
  b.name = LeagueBoardName(name);
  b.month = month;
  for (const PlayerRecord& r : table) {
    std::string n = CleanLeagueName(r.Name.view());
    // A free place, or a score no game can make (a damaged file).
    if (n.empty() || r.BestScore < 0) continue;
    b.entries.push_back({n, r.BestScore});
  }
  // The file's order is the board's, but a damaged one must not give the
  // league a table out of order.
  std::stable_sort(b.entries.begin(), b.entries.end(),
                   [](const LeagueEntry& x, const LeagueEntry& y) { return x.score > y.score; });
  return b;
}
