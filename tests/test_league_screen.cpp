// The league's Hall of Fame on the caller's screen at the end of a visit:
// nothing at all without league.cfg; with it, the league bulletin's bytes
// as the board's own screen shows its bulletin, this visit's games in it,
// and one more key.
#include <gtest/gtest.h>

#include <string>

#include "diag_capture.h"
#include "door/door_api.h"
#include "door/door_start.h"
#include "files.h"
#include "game_files.h"
#include "game_rig.h"
#include "league/league_bulletins.h"
#include "league/league_screen.h"
#include "league_fixtures.h"

namespace {

PlayerRecord Entry(const std::string& name, int score) { return Player(name, 0, 0, static_cast<std::int16_t>(score)); }

// A member board's state as quinleague leaves it: the hub's table and the
// board's own games as they were at the run.
LeagueState MemberState() {
  LeagueState st;
  st.league = "FSXLEAG";
  st.address = *ParseFtnAddress("21:1/101@fsxnet");
  const FtnAddress self = st.address, other = *ParseFtnAddress("21:1/102@fsxnet");
  st.boards[self] = {self, "Alpha Station", {2026, 12}, {{"Old Game", 100}}};
  st.boards[other] = {other, "Beta", {2026, 12}, {{"Bea", 290}, {"Cy", 80}}};
  return st;
}

struct LeagueRig : GameRig {
  TempDir dir;
  LeagueRig() {
    dir.Write("league.cfg", "");  // only its presence matters to the door
    dir.Write(kLeagueStateFile, FormatLeagueState(MemberState()));
    dir.Write("QuinHigh.Usr", HighScoreBytes({{"Ann", 301}}));
    SetFileMonth(dir / "QuinHigh.Usr", 2026, 12);
    game.data.table[0] = Entry("Ann", 301);
    game.data.configured_board_name = "Alpha From Quintle.Cfg";
  }
};

}  // namespace

TEST(LeagueHallOfFame, WithoutLeagueCfgNothingIsSentAndNoKeyIsTaken) {
  GameRig r;
  TempDir dir;
  dir.Write(kLeagueStateFile, FormatLeagueState(MemberState()));  // a state alone is no league
  r.fossil.Type("x");
  ShowLeagueHallOfFame(r.door, r.game.data);
  EXPECT_EQ(r.fossil.sent, "");
  EXPECT_EQ(r.fossil.rx_head, 0u);
}

TEST(LeagueHallOfFame, TheLeagueBulletinsBytesWithTheBoardsScreenExtrasAndOneKey) {
  LeagueRig r;
  r.fossil.Type("xy");
  ShowLeagueHallOfFame(r.door, r.game.data);
  EXPECT_EQ(r.fossil.rx_head, 1u) << "one key ends the screen";
  LeagueBoards boards = MemberState().boards;
  const FtnAddress self = MemberState().address;
  boards[self] = {self, "Alpha Station", {2026, 12}, {{"Ann", 301}}};
  std::string expected = LeagueBulletinText(LeagueBulletinLines("FSXLEAG", MergeLeague(boards), true));
  // As on the board's own screen: one more empty line under the logo, the
  // cursor homed after the clear.
  const std::size_t title = expected.find("\x1b[31;40m");
  ASSERT_NE(title, std::string::npos);
  expected.insert(title, "\r\n");
  expected.insert(expected.find("\x1b[2J") + 4, "\x1b[H");
  EXPECT_EQ(r.fossil.sent, expected);
}

TEST(LeagueHallOfFame, TheVisitsOwnGamesReplaceThoseOfTheLastRun) {
  LeagueRig r;
  r.fossil.Type("x");
  ShowLeagueHallOfFame(r.door, r.game.data);
  const Shot s = r.Caller();
  EXPECT_EQ(s.Text(1, 7, 80), PadRight(std::string(25, ' ') + kLeagueTitle, 80));
  EXPECT_EQ(s.Text(1, 9, 80), PadRight(std::string(23, ' ') + "League FSXLEAG - December 2026", 80));
  EXPECT_EQ(s.Text(1, 11, 80),
            PadRight("  Ann " + std::string(31, '.') + " Alpha Station " + std::string(14, '.') + " 301", 80));
  EXPECT_EQ(s.Text(39, 12, 4), "Beta");
  EXPECT_EQ(s.Text(68, 12, 3), "290");
  EXPECT_EQ(s.Text(1, 13, 4), "  Cy");
  EXPECT_EQ(s.Text(1, 14, 80), std::string(80, ' ')) << "the last run's own game is gone";
  EXPECT_EQ(s.Attr(3, 11), 0x09) << "name light blue";
  EXPECT_EQ(s.Attr(10, 11), 0x08) << "dots dark grey";
  EXPECT_EQ(s.Attr(39, 11), 0x0B) << "board light cyan";
  EXPECT_EQ(s.Attr(68, 11), 0x0A) << "score light green";
}

TEST(LeagueHallOfFame, WithoutAUsableStateTheBoardsOwnGamesUnderItsName) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    LeagueRig r;
    DiagCapture diag;
    if (damaged)
      r.dir.Write(kLeagueStateFile, "QUINTLE LEAGUE STATE 1\nleague\n");
    else
      unlink((r.dir / kLeagueStateFile).c_str());
    r.fossil.Type("x");
    ShowLeagueHallOfFame(r.door, r.game.data);
    const Shot s = r.Caller();
    EXPECT_EQ(
        s.Text(1, 11, 80),
        PadRight("  Ann " + std::string(31, '.') + " Alpha From Quintle.Cfg " + std::string(5, '.') + " 301", 80));
    EXPECT_EQ(s.Text(1, 12, 80), std::string(80, ' '));
    EXPECT_EQ(diag.Count({kLeagueStateFile, "not read"}), damaged ? 1 : 0) << diag.All();
  }
}

TEST(LeagueHallOfFame, AtTheEndOfAVisitItFollowsTheBoardsOwnWithOneMoreKey) {
  for (const bool league : {false, true}) {
    SCOPED_TRACE(league ? "in a league" : "no league");
    TempDir dir;
    Rig rig;
    Game game{rig.door};
    game.dice_seed = kTestDiceSeed;
    WriteDoorFiles(dir, remote_dorinfo("ann", "smith"));
    if (league) dir.Write("league.cfg", "");
    dir.Write("QuinHigh.Usr", HighScoreBytes({{"Old Timer", 222}}));
    SetFileMonth(dir / "QuinHigh.Usr", 2026, 12);  // the clock's month: no reset
    // The welcome screen, a quit at the first roll, no other game, the
    // board's Hall of Fame, the league's; one key to spare.
    rig.fossil.Type(
        "\rQN"
        "ab"
        "c");
    EXPECT_EQ(RunProgram([&] { GameMain(game, ""); }, [&](ExitState& st) { DoorExitHandler(rig.door, st); }), 0);
    EXPECT_EQ(rig.fossil.rx_head, league ? 5u : 4u);
    const std::string& sent = rig.fossil.sent;
    const std::size_t board = sent.rfind("Quintle Hall Of Fame"), ours = sent.find(kLeagueTitle);
    ASSERT_NE(board, std::string::npos);
    if (league) {
      ASSERT_NE(ours, std::string::npos);
      EXPECT_LT(board, ours);
      EXPECT_NE(sent.find("  Old Timer ", ours), std::string::npos) << "the board's games, in the league";
    } else {
      EXPECT_EQ(ours, std::string::npos);
    }
  }
}

TEST(LeagueHallOfFame, ARunHoldingTheStateIsWaitedForAWhile) {
  for (const int held_ms : {1000, 5000}) {
    SCOPED_TRACE(held_ms);
    LeagueRig r;
    LeagueStateLock run;
    ASSERT_EQ(run.Take(r.door.dos, MemberState(), 1, 0), 0);
    r.clock.At(held_ms, [&] { run.Release(); });
    DiagCapture diag;
    const std::int64_t t0 = r.clock.ms();
    r.fossil.Type("x");
    ShowLeagueHallOfFame(r.door, r.game.data);
    const bool waited_out = held_ms < 3000;
    EXPECT_EQ(r.Caller().Text(39, 12, 4), waited_out ? "Beta" : "    ") << "the other boards come from the state";
    EXPECT_LT(r.clock.ms() - t0, 3500) << "never much longer than three seconds";
    EXPECT_EQ(diag.Count({kLeagueStateFile, "not read"}), waited_out ? 0 : 1) << diag.All();
  }
}

TEST(LeagueHallOfFame, TheCallerLeavingEndsTheWaitAndTheVisit) {
  LeagueRig r;
  LeagueStateLock run;
  ASSERT_EQ(run.Take(r.door.dos, MemberState(), 1, 0), 0);
  r.clock.At(400, [&] { r.fossil.carrier = false; });
  const std::int64_t t0 = r.clock.ms();
  EXPECT_EQ(r.Ends([&] { ShowLeagueHallOfFame(r.door, r.game.data); }), 1) << "Carrier Lost";
  EXPECT_LT(r.clock.ms() - t0, 1000) << "within a second of the hang-up";
}
