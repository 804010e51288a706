// The league's Hall of Fame: each board's best games of its month, and the
// ten best games of the newest month seen over all boards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/records.h"
#include "league/ftn_address.h"
#include "league/league_text.h"

constexpr std::size_t kLeagueTableSize = 10;

struct LeagueEntry {
  std::string name;  // the caller, cleaned, at most kLeagueNameMax
  std::int16_t score = 0;
  friend bool operator==(const LeagueEntry&, const LeagueEntry&) = default;
};

// One board as the league knows it: its entries are the board's own
// high-score table of `month`, best first.
struct LeagueBoard {
  FtnAddress address;
  std::string name;  // cleaned, at most kLeagueBoardNameMax
  YearMonth month;
  std::vector<LeagueEntry> entries;
  friend bool operator==(const LeagueBoard&, const LeagueBoard&) = default;
};
using LeagueBoards = std::map<FtnAddress, LeagueBoard>;

struct LeagueRow {
  LeagueEntry entry;
  FtnAddress board;
  std::string board_name;
  friend bool operator==(const LeagueRow&, const LeagueRow&) = default;
};
struct LeagueTable {
  YearMonth month;  // none when no board has said anything yet
  std::vector<LeagueRow> rows;
};

// The ten best games of the newest month over `boards`: a board of an
// older month has nothing in it, even one of the newer month without a
// single game. Equal scores are ordered by board address, then as each
// board lists them, so every board of the league shows the same order.
LeagueTable MergeLeague(const LeagueBoards& boards);
// A table's rows grouped by board again, each board of the table's month.
LeagueBoards BoardsOfTable(const LeagueTable& table);

// A board's name as the league shows it: cleaned and cut.
std::string LeagueBoardName(std::string_view name);
// This board from its high-score table: the entries that are not free
// places, their names cleaned.
LeagueBoard BoardFromHighScores(const FtnAddress& address, std::string_view name, YearMonth month,
                                const HighScoreTable& table);
