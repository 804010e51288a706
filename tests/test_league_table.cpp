// The league table: the ten best games of the newest month over all
// boards, in one order on every board; a board's own table as it enters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_files.h"
#include "league/league_table.h"
#include "league_fixtures.h"

namespace {

// The optional is dereferenced unchecked, so every literal passed here has to be an address that
// parses.
FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

// The address serves as the map key and again inside the board, and the two must agree. A second
// call for the same address replaces that board whole, entries included.
void Put(LeagueBoards& boards, const char* address, const char* name, YearMonth month, std::vector<LeagueEntry> e) {
  boards[Addr(address)] = {Addr(address), name, month, std::move(e)};
}

// The month is not part of a row's text, so tests compare it separately.
std::vector<std::string> Rows(const LeagueTable& t) {
  std::vector<std::string> out;
  for (const LeagueRow& r : t.rows)
    out.push_back(r.entry.name + "/" + r.board_name + "/" + std::to_string(r.entry.score));
  return out;
}

}  // namespace

TEST(LeagueMerge, TenBestOfTheNewestMonthEqualScoresByBoardThenAsTheBoardListsThem) {
  LeagueBoards b;
  Put(b, "21:1/102@fsxnet", "Beta", {2027, 1}, {{"Ann", 300}, {"Ann2", 300}, {"Cy", 120}});
  Put(b, "21:1/101@fsxnet", "Alpha", {2027, 1}, {{"Jo", 300}, {"Al", 200}});
  Put(b, "21:1/103@fsxnet", "Old", {2026, 12}, {{"Past", 375}});
  // Old's 375 would lead on score alone, but December 2026 is not the newest month and the board
  // drops out. Among the 300s, Jo of Alpha precedes both of Beta's games although Beta was put in
  // first; Ann and Ann2 keep Beta's own order.
  const LeagueTable t = MergeLeague(b);
  EXPECT_EQ(t.month, (YearMonth{2027, 1}));
  EXPECT_EQ(Rows(t),
            (std::vector<std::string>{"Jo/Alpha/300", "Ann/Beta/300", "Ann2/Beta/300", "Al/Alpha/200", "Cy/Beta/120"}));
  // Eleven more games: only ten places.
  Put(b, "21:1/104@fsxnet", "Many", {2027, 1}, {});
  for (char i = '0'; i <= '9'; ++i) b[Addr("21:1/104@fsxnet")].entries.push_back({std::string("M") + i, 250});
  const LeagueTable full = MergeLeague(b);
  ASSERT_EQ(full.rows.size(), 10u);
  // Fifteen games compete. The three at 300 fill rows 0 to 2, then M0 to M6 fill rows 3 to 9. M7
  // to M9, Al with 200 and Cy with 120 find no place.
  EXPECT_EQ(full.rows[0].entry.name, "Jo");
  EXPECT_EQ(full.rows[3].entry.name, "M0");
  EXPECT_EQ(full.rows[9].entry.name, "M6");
}

TEST(LeagueMerge, ANewMonthEmptiesTheTableEvenBeforeItsFirstGame) {
  LeagueBoards b;
  Put(b, "21:1/101@fsxnet", "Alpha", {2027, 1}, {{"Jo", 300}});
  Put(b, "21:1/102@fsxnet", "Beta", {2027, 2}, {});  // reset for February, nothing played
  const LeagueTable t = MergeLeague(b);
  EXPECT_EQ(t.month, (YearMonth{2027, 2}));
  EXPECT_TRUE(t.rows.empty());
  // With no boards there is no newest month, and the result says so instead of carrying a made-up
  // one.
  EXPECT_FALSE(MergeLeague({}).month.known());
}

TEST(LeagueMerge, ATableGroupedByBoardMergesToItself) {
  LeagueBoards b;
  Put(b, "21:1/102@fsxnet", "Beta", {2027, 1}, {{"Ann", 300}, {"Cy", 120}});
  Put(b, "21:1/101@fsxnet", "Alpha", {2027, 1}, {{"Jo", 300}, {"Al", 200}});
  const LeagueTable t = MergeLeague(b);
  const LeagueBoards grouped = BoardsOfTable(t);
  // Equality holds because both boards share the month and all four games fit in the ten places; a
  // game that missed the table could not come back from it.
  EXPECT_EQ(grouped, b);
  EXPECT_EQ(Rows(MergeLeague(grouped)), Rows(t));
}

TEST(LeagueMerge, ABoardEntersWithItsGamesOnlyCleaned) {
  HighScoreTable table{};
  auto entry = [](const std::string& name, int score) { return Player(name, 0, 0, static_cast<std::int16_t>(score)); };
  // Only the escape byte goes; the printable "[5m" after it stays in the name.
  table[0] = entry("Jo\x1b[5m", 301);
  table[1] = entry("Broken", -5);  // no game scores below 0
  table[2] = entry("\x07", 250);   // nothing left of the name: a free place
  table[3] = entry("Al", 200);
  const LeagueBoard b =
      BoardFromHighScores(Addr("21:1/101@fsxnet"), "A Board \x01Name Longer Than Allowed", {2027, 1}, table);
  // Cleaning comes before cutting: without the \x01 the name is cut at 25 characters, which leaves
  // the trailing space.
  EXPECT_EQ(b.name, "A Board Name Longer Than ");
  EXPECT_EQ(b.entries, (std::vector<LeagueEntry>{{"Jo[5m", 301}, {"Al", 200}}));
}
