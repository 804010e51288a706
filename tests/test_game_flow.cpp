// Whole visits: the program from start-up to its exit code, driven key by
// key as a caller plays, on the fake clock, with the data files in a fresh
// directory and the exit path as the program runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <optional>
#include <random>
#include <string>

#include "door/door_api.h"
#include "door/door_start.h"
#include "files.h"
#include "game_files.h"
#include "game_rig.h"
#include "text.h"

namespace {

// The prompts are matched whole against PromptText, leading space included. On the screen the
// space falls in column 3 of row 22, so screen checks start at column 4 and use substr(1), 27
// characters for this one.
const std::string kRollPrompt = " Enter to roll dice - Q/Quit";
const std::string kKeepPrompt = " Select Dice to Keep with Spacebar - Enter to Roll";
const std::string kChoosePrompt = " Choose Your Score - Enter To Select";
const std::string kAgainPrompt = " Play Again (Y/N)";
// The length is given because the string starts with a NUL: built from the bare literal it would
// stop there and come out empty, and an empty reply already means that the caller types nothing.
// The 8 is the NUL plus the seven characters of "hang up".
const std::string kHangUp = std::string("\0hang up", 8);
const char* const kHofTitle = "Quintle Hall Of Fame";

// Splits at CR LF and keeps a last piece that has no line end. "a\r\nb" gives two lines, "a\r\n"
// gives one, and an empty text gives none, so a finished log has no empty line at the end to
// count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    out.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// A file's last change in the fake clock's month, so the monthly reset
// leaves it alone.
void InClockMonth(const std::string& path) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  // Access and change time are both set to noon on 15 December 2026, UTC (tm_mon counts from 0, so
  // 11 is December). The middle of the month keeps the date in December in whatever time zone it
  // is read.
  timespec ts[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// One visit: the directory with the files the BBS and the sysop leave, the
// rig, and the game's state, which outlives the program body as it does in
// the real program.
struct Visit {
  TempDir dir;
  Rig rig;
  // The game is built on rig.door, so the rig has to stay declared above it: members are
  // initialised in the order of declaration.
  Game game{rig.door};
  ConfigRecord cfg = ConfigDefaults();
  // The drop file, one element for each line. Tests change single lines by index: 0 is the board's
  // name, 6 and 7 the caller's name, 8 the place, 9 the graphics setting ("0" is a caller without
  // ANSI) and 11 the minutes allowed.
  std::vector<std::string> dorinfo = {"THE DICE PALACE",  "Sam", "Sysop", "COM1",
                                      "38400 BAUD,N,8,1", " 0",  "ann",   "smith",
                                      "Springfield",      "1",   "100",   "60"};
  std::string drop_name = "DORINFO1.DEF";
  bool write_drop = true;

  Visit() {
    for (int s = 1; s <= 16; ++s) cfg.set_color(s, kTestColors[static_cast<std::size_t>(s)]);
    // An hour of patience keeps the idle limit out of tests that are not about it; those that are
    // set their own value before Run.
    cfg.IdleMinutes = 60;
    // A fixed seed gives the same dice in each run, so a test's course can be repeated.
    game.dice_seed = kTestDiceSeed;
  }
  // The configuration and the drop file are written here and not in the constructor, so a test can
  // change cfg, dorinfo, drop_name or write_drop up to this call. The result is the program's exit
  // code, after the exit handler has had its turn.
  int Run(const std::string& arg = "") {
    dir.Write("quintle.cfg", config_bytes(cfg));
    if (write_drop) dir.Write(drop_name, JoinLines(dorinfo, "\r\n"));
    return RunProgram([&] { GameMain(game, arg); }, [&](ExitState& st) { DoorExitHandler(rig.door, st); });
  }
  // Rebuilds the caller's screen by feeding all bytes sent so far to a new Screen. It works in the
  // middle of a visit as well as after it, but depends on fossil.sent being complete: a test that
  // clears it would get a partial picture.
  Shot Caller() const {
    Screen s;
    s.Feed(rig.fossil.sent);
    return Shot{s.video};
  }
  // The sysop's screen holds the text somewhere.
  bool LocalShows(const std::string& text) const {
    // The search goes row by row, so a text that runs over the end of a row is not found.
    for (int r = 1; r <= 25; ++r)
      if (rig.Row(r).find(text) != std::string::npos) return true;
    return false;
  }
  // Both lists are read from the disk at the moment of the call, so they show what has been saved
  // and not what the game holds in memory.
  std::vector<PlayerRecord> Players() const { return Records(dir.Read("Quintle.Usr")); }
  std::vector<PlayerRecord> HighScores() const { return Records(dir.Read("QuinHigh.Usr")); }
};

// The caller's side: whenever the game waits for a key and nothing is
// queued, `next` gives the bytes to type; kHangUp drops the carrier.
class Caller {
 public:
  using Next = std::function<std::string()>;
  // The first tick is booked at once, so the caller must be set up before Run. The booked callback
  // holds `this`, which is why copying is ruled out and why the object has to live as long as the
  // clock runs.
  Caller(Rig& r, Next next, int every_ms = 10) : r_(r), next_(std::move(next)), every_(every_ms) { Schedule(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

 private:
  void Schedule() {
    r_.clock.At(every_, [this] { Tick(); });
  }
  void Tick() {
    // Asks for more only when the line and the local keyboard are both used up. A reply of several
    // keys is thus read to its last byte before `next` is called again, and `next` then sees the
    // state those keys led to.
    if (r_.fossil.rx_head == r_.fossil.rx.size() && r_.keyboard.queued() == 0) {
      std::string keys = next_();
      if (keys == kHangUp) {
        // A real line wakes the key wait at the hang-up; a byte does here.
        r_.fossil.carrier = false;
        r_.fossil.Type("~");
        // Leaves without booking another tick, so `next` is not asked again once the carrier is
        // gone.
        return;
      }
      // An empty reply types nothing, and the next tick asks again. That is how a silent caller is
      // played while the fake clock runs on.
      r_.fossil.Type(keys);
    }
    Schedule();
  }
  Rig& r_;
  Next next_;
  int every_;
};

// Plain play: Enter everywhere, so every choice takes the suggested slot.
// A hook may speak first; an empty optional lets plain play go on.
struct Play {
  explicit Play(Visit& v, std::string again = "n") : v(v), again(std::move(again)) {}
  Visit& v;
  std::string again;
  // An empty string inside the optional is still an answer: nothing is typed and plain play is
  // passed over. The hook runs before the counters below are raised, so it sees them as they stood
  // before the current prompt.
  std::function<std::optional<std::string>(Game&)> hook;
  // Counts the roll prompts that plain play answered. A prompt the hook answers itself, with Q for
  // instance, is not in it.
  int roll_prompts = 0;
  int games_ended = 0;
  bool answered = false;

  std::string operator()() {
    Game& g = v.game;
    // PromptText can still hold the play-again text after the answer, as on the last Hall of Fame.
    // `answered` keeps such later waits from counting as another ended game, and is cleared as
    // soon as another prompt has been seen.
    if (g.PromptText.view() != kAgainPrompt) answered = false;
    if (hook)
      if (auto keys = hook(g)) return *keys;
    // The text alone does not prove that the game is waiting for a roll: it can stay in PromptText
    // after the game is over, while the save runs. Mode 0 with the user keys on marks the real
    // prompt.
    if (g.PromptText.view() == kRollPrompt && g.InputMode == 0 && g.door.UserKeysOn) {
      ++roll_prompts;
      return "\r";
    }
    if (g.PromptText.view() == kAgainPrompt && !g.door.UserKeysOn && !answered) {
      answered = true;
      ++games_ended;
      // `again` is read at the moment of the answer, so a hook can still change it during the very
      // same wait.
      return again;
    }
    return "\r";  // welcome, selections, choices, screens, the last Hall of Fame
  }
};

// A copy by value of what a hot key has to leave untouched: dice, both cursors, mode, prompt,
// card, player and whether the user keys are on. The game changes on underneath without altering
// the copy.
struct GameState {
  std::array<std::pair<int, bool>, 5> dice;
  int dice_cursor, score_cursor, mode;
  std::string prompt;
  ScoreCard card;
  PlayerRecord player;
  bool keys_on;
  explicit GameState(const Game& g)
      : dice_cursor(g.DiceCursor),
        score_cursor(g.ScoreCursor),
        mode(g.InputMode),
        prompt(g.PromptText.str()),
        card(g.card),
        player(g.data.player),
        keys_on(g.door.UserKeysOn) {
    // The game numbers its dice from 1 and the array starts at 0: die 1 goes to element 0.
    for (int i = 1; i <= 5; ++i) dice[static_cast<std::size_t>(i - 1)] = {g.dice[i].Value, g.dice[i].Held};
  }
  bool operator==(const GameState& o) const {
    return dice == o.dice && dice_cursor == o.dice_cursor && score_cursor == o.score_cursor && mode == o.mode &&
           prompt == o.prompt && card.slot == o.card.slot && player == o.player && keys_on == o.keys_on;
  }
};

// The cells a caller can tell apart (of a space only the background shows).
std::vector<std::string> Differences(const Shot& a, const Shot& b) {
  // Each entry names the column first and then the row, as "(12, 20)". ExpectSameStateAfter builds
  // the same text to take an expected cell out of the list, so the two formats must stay alike.
  std::vector<std::string> out;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const Cell x = a.video.Get(col, row), y = b.video.Get(col, row);
      const bool blank = x.ch == ' ' && y.ch == ' ';
      // For two blanks only attribute bits 4 to 6, the background, are compared: spaces in 0x0F
      // and 0x08 look alike, spaces in 0x1F and 0x0F do not. If either cell has another character,
      // the whole attribute counts.
      if (x.ch != y.ch || (blank ? (x.attr & 0x70) != (y.attr & 0x70) : x.attr != y.attr))
        out.push_back(
            std::string("(").append(std::to_string(col)).append(", ").append(std::to_string(row)).append(")"));
    }
  return out;
}

// The digit keys that walk the score cursor along 1-6, 8-14.
std::string Walk(int from, int to) {
  // Closes the gap at slot 7, where the cursor does not stop: 1-6 keep their number and 8-14
  // become 7-13. From 5 to 9 the distance is 8 - 5 = 3, so "222"; from 8 to 6 it is 6 - 7 = -1, so
  // a single "8".
  auto index = [](int s) { return s < 7 ? s : s - 1; };
  const int d = index(to) - index(from);
  return std::string(static_cast<std::size_t>(d < 0 ? -d : d), d < 0 ? '8' : '2');
}

}  // namespace

// Draws the screen directly on a rig, without a visit or a caller, and checks text and attribute
// cell by cell.
TEST(WelcomeScreen, LinesColoursAndColumns) {
  GameRig r;
  ShowWelcomeScreen(r.game);
  const Shot s = r.Caller();
  struct Piece {
    int col, row;
    std::string text;
    std::uint8_t attr;
  };
  // The pieces of a line join up where the colour changes: "Ctrl-R or R" fills columns 18-28, the
  // dots 29-31, and the description begins at 32. In 0x8E the top bit is the blink bit.
  const Piece pieces[] = {
      {21, 2, "Welcome to that old classic Quintle", 0x0F},
      {20, 4, "Please turn on", 0x0F},
      {35, 4, "Num Lock", 0x8E},
      {44, 4, "while playing", 0x0F},
      {20, 6, "Some Available Hot-Keys While Playing", 0x0D},
      {19, 7, std::string(39, '\xCD'), 0x0D},
      {18, 8, "Ctrl-R or R", 0x0F},
      {29, 8, "...", 0x08},
      {32, 8, "Redraws your playing screen.", 0x0A},
      {18, 9, "Ctrl-H or H", 0x0F},
      {29, 9, "...", 0x08},
      {32, 9, "Shows High Score bulletin.", 0x0A},
      {18, 10, "Ctrl-I or I", 0x0F},
      {29, 10, "...", 0x08},
      {32, 10, "Shows Instruction Screen.", 0x0A},
      {24, 13, "Press", 0x0F},
      {30, 13, "\xDE", 0x08},
      {31, 13, " Enter ", 0x70},
      {38, 13, "\xDD", 0x0F},
      {40, 13, "to continue", 0x0F},
  };
  for (const Piece& p : pieces) {
    EXPECT_EQ(s.Text(p.col, p.row, static_cast<int>(p.text.size())), p.text) << p.row << ", " << p.col;
    for (std::size_t i = 0; i < p.text.size(); ++i)
      EXPECT_EQ(s.Attr(p.col + static_cast<int>(i), p.row), p.attr) << p.text << " at " << p.col + static_cast<int>(i);
  }
  for (int row : {1, 3, 5, 11, 12}) EXPECT_EQ(s.Text(1, row, 80), std::string(80, ' ')) << row;
  EXPECT_EQ(s.Text(1, 2, 20), std::string(20, ' '));
  // "to continue" starts at column 40 and ends at 50, so these 30 cells are the rest of the row.
  EXPECT_EQ(s.Text(51, 13, 30), std::string(30, ' ')) << "no line end after the last line";
  EXPECT_EQ(r.fossil.rx_head, 0u) << "the screen reads no key itself";
}

TEST(GameFlow, AFullCardOfThirteenTurns) {
  Visit v;
  Play p(v);
  std::optional<Shot> at_end;
  std::vector<Shot> roll_screens;
  // This hook only watches: it takes its pictures and hands on to plain play. It runs before the
  // answer is typed, so the pictures show the screen as the caller finds it at the prompt.
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() == kAgainPrompt && !at_end) at_end = v.Caller();
    if (g.PromptText.view() == kRollPrompt && g.InputMode == 0) roll_screens.push_back(v.Caller());
    return std::nullopt;
  };
  // std::function copies what it is given. The std::ref makes the caller use this very p, so that
  // its counters can be read after the run.
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  // Fourteen slots less the bonus slot, which is not chosen, leave thirteen to fill, one in each
  // turn.
  EXPECT_EQ(p.roll_prompts, 13);
  EXPECT_EQ(p.games_ended, 1);
  ASSERT_TRUE(CardComplete(v.game.card));
  const int total = CardTotal(v.game.card);

  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Name.str(), "Ann Smith");
  EXPECT_EQ(players[0].GamesPlayed, 1);
  // After a first game the sum of points, the best score and the average below are all the same
  // number.
  EXPECT_EQ(players[0].TotalPoints, total);
  EXPECT_EQ(players[0].BestScore, total);
  const auto table = v.HighScores();
  // The table has ten places from the start. Those not taken are there as entries with an empty
  // name.
  ASSERT_EQ(table.size(), 10u);
  EXPECT_EQ(table[0].Name.str(), "Ann Smith");
  EXPECT_EQ(table[0].BestScore, total);
  EXPECT_EQ(table[0].GamesPlayed, 1);
  EXPECT_TRUE(table[1].Name.empty());
  EXPECT_FALSE(v.dir.Has("PROG_ERR.LOG")) << "a normal end logs nothing";

  // The card on the caller's screen at the play-again prompt.
  ASSERT_TRUE(at_end);
  const Shot& s = *at_end;
  EXPECT_EQ(s.Text(76, 14, 3), FormatCell(total));
  for (int slot = 1; slot <= 14; ++slot) {
    if (slot == BonusSlot) continue;
    EXPECT_EQ(s.Text(CellX(slot), CellY(slot), 3), FormatCell(v.game.card[slot])) << "slot " << slot;
  }
  EXPECT_EQ(s.Text(13, 12, 2), "1 ") << "games";
  EXPECT_EQ(s.Text(13, 10, 6), PadRight(std::to_string(total), 6)) << "average";
  EXPECT_EQ(s.Text(4, 22, 16), "Play Again (Y/N)");
  // Each turn starts without frames or pointer.
  ASSERT_EQ(roll_screens.size(), 13u);
  for (const Shot& t : roll_screens) {
    // Rows 15 and 19 lie directly above and below the dice and hold the frames of held ones; row
    // 20 holds the pointer.
    EXPECT_EQ(t.Text(10, 15, 39), std::string(39, ' '));
    EXPECT_EQ(t.Text(10, 19, 39), std::string(39, ' '));
    EXPECT_EQ(t.Text(1, 20, 80), std::string(80, ' '));
    EXPECT_EQ(t.Text(4, 22, 27), kRollPrompt.substr(1));
  }
  // The visit ends on the Hall of Fame with this game in it.
  const Shot last = v.Caller();
  EXPECT_EQ(last.Text(29, 7, 20), kHofTitle);
  EXPECT_EQ(last.Text(9, 10, 9), "Ann Smith");
  EXPECT_TRUE(v.dir.Has("Quinhigh.ans"));
  EXPECT_TRUE(v.dir.Has("Quinhigh.asc"));
}

TEST(GameFlow, AnotherFiveOfAKindAddsATurn) {
  Visit v;
  Play p(v);
  int keeps = 0;
  std::optional<Shot> second_choice;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    // The first two turns: five fours, all held at the first selection.
    if (g.InputMode == 1 && p.roll_prompts <= 2 && keeps < p.roll_prompts) {
      // Lets the hook act once a turn. In turn one roll_prompts is 1 and keeps goes from 0 to 1,
      // so a later selection of the same turn no longer passes the test; turn two raises both to
      // 2.
      keeps = p.roll_prompts;
      // Overwrites the rolled values while the selection is waiting. The keys that follow hold a
      // die with each space and step right with each 6: five spaces, four steps, then Enter.
      for (int i = 1; i <= 5; ++i) g.dice[i].Value = 4;
      return std::string(" 6 6 6 6 \r");
    }
    if (g.InputMode == 2 && p.roll_prompts == 2 && !second_choice) second_choice = v.Caller();
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  // The second five of a kind goes to a slot that is already filled and raises it to 100. That
  // turn fills no new slot, so thirteen slots take fourteen turns.
  EXPECT_EQ(p.roll_prompts, 14);
  EXPECT_EQ(v.game.card[QuintleSlot], 100);
  EXPECT_TRUE(CardComplete(v.game.card));
  ASSERT_TRUE(second_choice);
  EXPECT_EQ(second_choice->Text(76, 9, 3), "100");
  // The slot under the score cursor shows the card's colour on the highlight colour as background,
  // so the choice opened on the filled Quintle slot.
  EXPECT_EQ(second_choice->Attr(76, 9), GameRig::Attr(kTestColors[ScoreCardColor], kTestColors[ScoreHighlightColor]));
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].GamesPlayed, 1);
  EXPECT_EQ(players[0].TotalPoints, CardTotal(v.game.card));
}

TEST(GameFlow, QuitAtTheFirstPrompt) {
  for (const char* quit : {"Q", "q"}) {
    Visit v;
    Play p(v);
    p.hook = [&](Game& g) -> std::optional<std::string> {
      if (g.PromptText.view() == kRollPrompt && g.InputMode == 0) return std::string(quit);
      return std::nullopt;
    };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(), 0) << quit;
    EXPECT_EQ(p.games_ended, 1) << quit;
    const auto players = v.Players();
    ASSERT_EQ(players.size(), 1u);
    // A game left at its first prompt still counts as played, with 0 points.
    EXPECT_EQ(players[0].GamesPlayed, 1) << quit;
    EXPECT_EQ(players[0].TotalPoints, 0) << quit;
    EXPECT_EQ(players[0].BestScore, 0) << quit;
    // A place has to be won by a higher score: the empty places hold 0, and an equal 0 does not
    // move them.
    for (const PlayerRecord& e : v.HighScores()) EXPECT_TRUE(e.Name.empty()) << "0 does not beat an empty table";
    EXPECT_FALSE(v.dir.Has("Quinhigh.ans")) << "no place, no bulletin";
  }
}

TEST(GameFlow, AQuitGameIsOfferedToTheTable) {
  Visit v;
  // A table whose last place holds -1: the empty game's 0 beats it.
  std::string bytes;
  for (int i = 0; i < 10; ++i) {
    // The last argument is the score the table is ranked by: nine entries with 50, then one with
    // -1.
    bytes += PlayerBytes("Old " + std::to_string(i), 0, 0, static_cast<std::int16_t>(i < 9 ? 50 : -1));
  }
  v.dir.Write("QuinHigh.Usr", bytes);
  // Must come after the write, which gives the file the real time of the test run. With another
  // month on it, the monthly reset would clear the table before the game reaches it.
  InClockMonth(v.dir / "QuinHigh.Usr");
  Play p(v);
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() == kRollPrompt && g.InputMode == 0) return std::string("Q");
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  const auto table = v.HighScores();
  ASSERT_EQ(table.size(), 10u);
  // The game's 0 is below the nine entries with 50 and above -1, so it takes the tenth place and
  // moves nobody else.
  EXPECT_EQ(table[8].Name.str(), "Old 8");
  EXPECT_EQ(table[9].Name.str(), "Ann Smith");
  EXPECT_EQ(table[9].BestScore, 0);
  EXPECT_EQ(table[9].GamesPlayed, 1);
}

TEST(GameFlow, QuitAfterSomeTurnsCountsThePartialTotal) {
  Visit v;
  Play p(v);
  p.hook = [&](Game& g) -> std::optional<std::string> {
    // roll_prompts is still 3 when the fourth prompt comes up, as the hook sees it before it is
    // raised. Three turns have been played by then.
    if (g.PromptText.view() == kRollPrompt && g.InputMode == 0 && p.roll_prompts == 3) return std::string("q");
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  int filled = 0;
  // Each comparison adds 0 or 1. The bonus slot is left out because no turn fills it.
  for (int s = 1; s <= 14; ++s) filled += s != BonusSlot && v.game.card[s] != Unfilled;
  EXPECT_EQ(filled, 3);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].GamesPlayed, 1);
  EXPECT_EQ(players[0].TotalPoints, CardTotal(v.game.card));
  EXPECT_EQ(players[0].BestScore, CardTotal(v.game.card));
}

TEST(GameFlow, PlayAgainWithYStartsAFreshCard) {
  Visit v;
  Play p(v, "y");
  int turns = 0;
  std::optional<Shot> second_game;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() != kRollPrompt || g.InputMode != 0) return std::nullopt;
    // Plays two turns of the first game and quits at the third prompt. The hook answers these
    // prompts itself, so p.roll_prompts stays 0 and a counter of its own is needed.
    if (p.games_ended == 0) return std::string(++turns <= 2 ? "\r" : "Q");
    second_game = v.Caller();
    // Changed during the second game, before its play-again prompt comes up. With "y" left in
    // place the visit would go on to a third game.
    p.again = std::string("N");
    return std::string("Q");
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  EXPECT_EQ(p.games_ended, 2);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].GamesPlayed, 2);
  ASSERT_TRUE(second_game);
  // The bonus slot is included here: its cell has to be blank as well.
  for (int slot = 1; slot <= 14; ++slot)
    EXPECT_EQ(second_game->Text(CellX(slot), CellY(slot), 3), "   ") << "blanked for the new game, slot " << slot;
  EXPECT_EQ(second_game->Text(76, 14, 3), "   ");
  EXPECT_EQ(second_game->Text(13, 12, 2), "1 ") << "the first game in the stat box";
  EXPECT_EQ(second_game->Text(53, 2, 10), "Score Card") << "the frame stays";
  int pips = 0;
  // Counts columns with a pip in the upper or middle row of the dice, not the pips themselves. For
  // the check it is enough that some are left.
  for (int col = 11; col <= 47; ++col) pips += second_game->Ch(col, 16) == 0xFE || second_game->Ch(col, 17) == 0xFE;
  EXPECT_GT(pips, 0) << "the last game's dice stay until the first roll";
}

namespace {
// Presses a hot key at the first moment `when` holds and checks that the
// game comes back to the same state and the same screen. During the score
// choice a redraw adds the pointer under the last die the selection was on.
using Lead = std::function<std::optional<std::string>(const Game&)>;
// Runs one visit in phases. Phase 0 plays until `when` holds and then types `setup`; phase 1
// records screen and state and presses the key; phase 2 leaves any screen the key opened and
// compares. Without an expected pointer the visit ends there; otherwise phase 3 plays on to the
// next roll prompt, where the pointer must be gone.
void ExpectSameStateAfter(const std::string& key, const std::function<bool(const Game&)>& when,
                          const std::string& setup, bool pointer_appears, Lead lead = nullptr) {
  Visit v;
  Play p(v);
  int phase = 0;
  std::optional<Shot> before;
  std::optional<GameState> state;
  bool checked = false;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    // `when` is tried before `lead`, so `lead` steers the play just up to the first moment that
    // fits. Its answer stands even if it is an empty optional, which means plain play.
    if (phase == 0 && when(g)) {
      phase = 1;
      return setup;
    }
    if (phase == 0 && lead) return lead(g);
    if (phase == 1) {
      phase = 2;
      // The setup keys have all been read by now, since the caller is not asked before. Screen and
      // state therefore show their full effect.
      before = v.Caller();
      state.emplace(g);
      return key;
    }
    if (phase == 2) {
      // The user keys are off while a Hall of Fame or instruction screen is up, and Enter leaves
      // it. A redraw key opens no such screen and comes to the comparison directly.
      if (!g.door.UserKeysOn) return std::string("\r");  // the Hall of Fame or the instructions
      phase = 3;
      checked = true;
      EXPECT_TRUE(GameState(g) == *state) << "key " << int(key[0]);
      const Shot after = v.Caller();
      std::vector<std::string> diff = Differences(*before, after);
      if (pointer_appears) {
        const int col = PointerCol(g.DiceCursor);
        EXPECT_EQ(before->Ch(col, 20), ' ');
        EXPECT_EQ(after.Ch(col, 20), 24);
        // Takes out the one cell that is meant to differ, after the two checks above have shown
        // that it really changed.
        std::erase(diff, "(" + std::to_string(col) + ", 20)");
      }
      // diff[0] is read just when the check fails, and then the list is not empty: the message of
      // an EXPECT is not evaluated on success.
      EXPECT_TRUE(diff.empty()) << "key " << int(key[0]) << ": " << diff.size() << " cells differ, first " << diff[0];
      if (!pointer_appears) return kHangUp;
      return std::string("\r");
    }
    if (phase == 3 && g.PromptText.view() == kRollPrompt) {
      // The pointer the redraw brought back goes with the next turn.
      phase = 4;
      EXPECT_EQ(v.Caller().Text(1, 20, 80), std::string(80, ' ')) << "key " << int(key[0]);
      return kHangUp;
    }
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  // Without this a visit that never got to the right moment would pass, with nothing compared.
  EXPECT_TRUE(checked) << "key " << int(key[0]);
  const int shown = Count(v.rig.fossil.sent, kHofTitle) + Count(v.rig.fossil.sent, "The object of Quintle");
  EXPECT_EQ(shown, key == "R" || key == "r" || key == "\x12" ? 0 : 1) << "key " << int(key[0]);
}
const char* const kHotKeys[] = {"R", "r", "\x12", "H", "h", "\x08", "I", "i", "\x09"};
}  // namespace

TEST(GameFlow, HotKeysDuringKeepSelectionComeBackToTheSameState) {
  // The setup has no Enter, so the selection is still open when the hot key arrives. The pointer
  // is on the screen before and after, and no difference is allowed for.
  for (const char* key : kHotKeys) {
    // Hold dice 1 and 3 and leave the pointer on 4.
    ExpectSameStateAfter(
        key, [](const Game& g) { return g.InputMode == 1; }, " 66 6", false);
  }
}

TEST(GameFlow, HotKeysDuringScoreChoiceComeBackToTheSameState) {
  for (const char* key : kHotKeys) {
    // Hold die 1 in the first selection and die 3 in the second; then move
    // the score cursor off the suggested slot.
    int selections = 0;
    // The lead answers selections only and leaves the other waits to plain play. Its counter
    // belongs to one pass of the loop, so for each key the count starts again at the first
    // selection.
    Lead lead = [&](const Game& g) -> std::optional<std::string> {
      if (g.InputMode != 1) return std::nullopt;
      return std::string(++selections == 1 ? " \r" : "6 \r");
    };
    ExpectSameStateAfter(
        key, [](const Game& g) { return g.InputMode == 2; }, "2", true, lead);
  }
}

TEST(GameFlow, HotKeysAtTheRollPromptComeBackToTheSameState) {
  for (const char* key : kHotKeys) {
    // The second turn's prompt: one slot filled, the dice of the first turn.
    ExpectSameStateAfter(
        key,
        [](const Game& g) {
          // At the first turn's prompt the card is empty and the answer is no, so plain play goes
          // through one whole turn. The first prompt with a filled slot is that of turn two.
          if (g.PromptText.view() != kRollPrompt || !g.door.UserKeysOn) return false;
          for (int s = 1; s <= 14; ++s)
            if (s != BonusSlot && g.card[s] != Unfilled) return true;
          return false;
        },
        "x", false);
  }
}

TEST(GameFlow, ARedrawBeforeTheFirstRollShowsDiceOneToFive) {
  Visit v;
  Play p(v);
  std::optional<Shot> before, after;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() != kRollPrompt) return std::nullopt;
    // The first roll prompt gets the redraw key, the second wait sees its result. Nothing has been
    // rolled in between.
    if (!before) {
      before = v.Caller();
      return std::string("r");
    }
    after = v.Caller();
    return kHangUp;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->Text(11, 17, 37), std::string(37, ' ')) << "no dice before the first roll";
  // The dice are five columns wide and stand eight apart, from columns 11, 19, 27, 35 and 43, in
  // rows 16 to 18. The rows picked tell the values apart: die 1 has its single pip in the middle
  // row, die 4 has an empty middle row, and die 5 has the middle pip and two below it.
  EXPECT_EQ(after->Text(11, 17, 5), "  \xFE  ");
  EXPECT_EQ(after->Text(19, 16, 5), "\xFE    ");
  EXPECT_EQ(after->Text(27, 16, 5), "\xFE    ");
  EXPECT_EQ(after->Text(35, 17, 5), "     ");
  EXPECT_EQ(after->Text(43, 17, 5), "  \xFE  ");
  EXPECT_EQ(after->Text(43, 18, 5), "\xFE   \xFE");
}

TEST(GameFlow, HotKeysDoNotActOnTheWelcomeScreen) {
  for (const char* key : {"H", "I", "R", "\x08", "\x09", "\x12"}) {
    Visit v;
    Play p(v);
    bool first = true;
    p.hook = [&](Game& g) -> std::optional<std::string> {
      // The first wait of a visit is the welcome screen, where no prompt has been set yet. The key
      // takes the place of the Enter that plain play would give.
      if (first) {
        first = false;
        EXPECT_EQ(g.PromptText.view(), "");
        return std::string(key);
      }
      if (g.PromptText.view() == kRollPrompt) return std::string("Q");
      return std::nullopt;
    };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(), 0);
    const std::string& sent = v.rig.fossil.sent;
    EXPECT_EQ(Count(sent, kHofTitle), 1) << "only the last one, key " << int(key[0]);
    EXPECT_EQ(Count(sent, "The object of Quintle"), 0) << int(key[0]);
    // The title belongs to the frame of the playing screen, so finding it once shows that a redraw
    // key did not act later either.
    EXPECT_EQ(Count(sent, "Score Card"), 1) << "the playing screen drawn once, key " << int(key[0]);
    EXPECT_EQ(v.Players()[0].GamesPlayed, 1);
  }
}

TEST(GameFlow, AnyKeyButYAtPlayAgainEndsTheVisit) {
  for (const char* key : {"R", "H", "I", "n", "N", "\r", "\x12", "\x08", " "}) {
    Visit v;
    // The key under test is handed in as the answer to the play-again prompt.
    Play p(v, key);
    p.hook = [&](Game& g) -> std::optional<std::string> {
      if (g.PromptText.view() == kRollPrompt) return std::string("Q");
      return std::nullopt;
    };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(), 0) << int(key[0]);
    EXPECT_EQ(p.games_ended, 1) << int(key[0]);
    const std::string& sent = v.rig.fossil.sent;
    // Only what is sent after the last prompt matters: the playing screen before it has the same
    // "Score Card" text. For the H keys a count of 1 tells the closing Hall of Fame from an extra
    // one.
    const std::size_t again = sent.rfind("Play Again (Y/N)");
    ASSERT_NE(again, std::string::npos);
    const std::string after = sent.substr(again);
    EXPECT_EQ(Count(after, "Score Card"), 0) << "no redraw, key " << int(key[0]);
    EXPECT_EQ(Count(after, "The object of Quintle"), 0) << int(key[0]);
    EXPECT_EQ(Count(after, kHofTitle), 1) << "the Hall of Fame of the end, key " << int(key[0]);
    EXPECT_EQ(v.Players()[0].GamesPlayed, 1) << int(key[0]);
  }
}

// Goes through a turn in ten steps, one for each wait. A step checks what the last keys did, puts
// arrows into the sysop's keyboard queue and returns an empty string, so nothing comes over the
// line. The caller is not asked again until the queue is empty, so the next step sees the arrows'
// effect.
TEST(GameFlow, LocalArrowKeysMoveThePointerAndTheScoreCursor) {
  Visit v;
  Play p(v);
  int phase = 0;
  int start = 0;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    const Shot s = v.Caller();
    switch (phase) {
      case 0:  // the roll prompt: arrows do nothing
        if (g.PromptText.view() != kRollPrompt) return std::nullopt;
        v.rig.keyboard.PushExtended(77);
        v.rig.keyboard.PushExtended(80);
        ++phase;
        return std::string();
      case 1:
        EXPECT_EQ(g.DiceCursor, 0);
        EXPECT_EQ(g.InputMode, 0);
        EXPECT_EQ(s.Text(1, 20, 80), std::string(80, ' '));
        ++phase;
        return std::string("\r");
      case 2:  // the first selection: right, right
        EXPECT_EQ(g.InputMode, 1);
        EXPECT_EQ(s.Ch(PointerCol(1), 20), 24);
        v.rig.keyboard.PushExtended(77);
        v.rig.keyboard.PushExtended(77);
        ++phase;
        return std::string();
      case 3:
        EXPECT_EQ(g.DiceCursor, 3);
        EXPECT_EQ(s.Ch(PointerCol(3), 20), 24);
        EXPECT_EQ(s.Ch(PointerCol(1), 20), ' ');
        v.rig.keyboard.PushExtended(75);
        v.rig.keyboard.PushExtended(72);  // up: nothing in a selection
        ++phase;
        return std::string();
      case 4:
        EXPECT_EQ(g.DiceCursor, 2);
        EXPECT_EQ(s.Ch(PointerCol(2), 20), 24);
        EXPECT_EQ(s.Ch(PointerCol(3), 20), ' ');
        ++phase;
        return std::string(" \r");  // hold die 2
      case 5:                       // the second selection starts on die 1
        EXPECT_EQ(g.DiceCursor, 1);
        EXPECT_TRUE(g.dice[2].Held);
        ++phase;
        return std::string("\r");
      case 6:  // the score choice
        EXPECT_EQ(g.InputMode, 2);
        start = g.ScoreCursor;
        // Slots 1-6 form the left column and 8-14 the right, so the arrow has to point to the
        // other side of where the cursor happens to be.
        v.rig.keyboard.PushExtended(start < 7 ? 77 : 75);
        ++phase;
        return std::string();
      case 7: {
        // Across means seven slots on or back: 3 goes to 10 and 9 goes to 2. From 14 that would be
        // the bonus slot 7, and the cursor lands on 6.
        const int across = start < 7 ? start + 7 : (start - 7 == 7 ? 6 : start - 7);
        EXPECT_EQ(g.ScoreCursor, across);
        // The highlight colour is in the background bits, hence the shift by 4. The slot that was
        // left must have its black background back.
        EXPECT_EQ(s.Attr(CellX(across), CellY(across)) & 0x70, kTestColors[ScoreHighlightColor] << 4);
        EXPECT_EQ(s.Attr(CellX(start), CellY(start)) & 0x70, 0);
        v.rig.keyboard.PushExtended(72);
        ++phase;
        // From here on `start` is the place the next arrow leaves from.
        start = across;
        return std::string();
      }
      case 8: {
        // Up stops at slot 1 and jumps over the bonus slot: 8 goes to 6.
        const int up = start == 1 ? 1 : (start - 1 == 7 ? 6 : start - 1);
        EXPECT_EQ(g.ScoreCursor, up);
        v.rig.keyboard.PushExtended(80);
        ++phase;
        start = up;
        return std::string();
      }
      case 9: {
        // Down is the mirror of it: 14 stays where it is and 6 goes to 8.
        const int down = start == 14 ? 14 : (start + 1 == 7 ? 8 : start + 1);
        EXPECT_EQ(g.ScoreCursor, down);
        ++phase;
        return kHangUp;
      }
      default:
        return std::nullopt;
    }
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  // All ten steps ran. A visit that ended early would leave a smaller number.
  EXPECT_EQ(phase, 10);
}

TEST(GameFlow, EnterOnAFilledSlotIsIgnored) {
  Visit v;
  Play p(v);
  int first_slot = 0;
  int phase = 0;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.InputMode != 2) return std::nullopt;
    if (p.roll_prompts == 1) {
      // On the first turn the hook just notes the suggested slot, and plain play's Enter fills it.
      // From the second turn on that slot is the taken one to try.
      first_slot = g.ScoreCursor;
      return std::nullopt;
    }
    const std::int16_t value = g.card[first_slot];
    // Three waits are expected: the first walks to the taken slot and presses Enter, the second
    // checks that nothing changed and fills an open slot, and the third is the next turn's choice,
    // where the caller hangs up. Hence two filled slots and phase 3 at the end.
    switch (phase++) {
      case 0:
        return Walk(g.ScoreCursor, first_slot) + "\r";
      case 1: {
        EXPECT_EQ(g.ScoreCursor, first_slot);
        EXPECT_EQ(g.card[first_slot], value);
        const Shot s = v.Caller();
        // Bit 7 of the attribute is the blink bit.
        EXPECT_EQ(s.Attr(CellX(first_slot), CellY(first_slot)) & 0x80, 0x80) << "a taken slot blinks";
        // On to the nearest open slot below or above.
        for (int d = 1; d < 14; ++d)
          for (int to : {first_slot + d, first_slot - d})
            if (to >= 1 && to <= 14 && to != BonusSlot && g.card[to] == Unfilled) return Walk(first_slot, to) + "\r";
        return std::string();
      }
      default:
        return kHangUp;
    }
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  int filled = 0;
  for (int s = 1; s <= 14; ++s) filled += s != BonusSlot && v.game.card[s] != Unfilled;
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(phase, 3);
}

TEST(GameFlow, WithoutAnsiTheCallerIsTurnedAway) {
  Visit v;
  v.dorinfo[9] = "0";
  Play p(v);
  Caller c(v.rig, std::ref(p));
  const std::int64_t start = v.rig.clock.ms();
  EXPECT_EQ(v.Run(), 0);
  // The message is left standing for at least five seconds of the fake clock before the visit
  // ends.
  EXPECT_GE(v.rig.clock.ms() - start, 5000);
  EXPECT_LT(v.rig.clock.ms() - start, 6000);
  EXPECT_EQ(v.rig.fossil.sent,
            "\x0c"
            "This Game Requires Ansi Graphics.");
  EXPECT_EQ(v.rig.fossil.rx_head, 0u) << "no key is read";
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  // A caller who is turned away is still entered in the player file, with no games.
  EXPECT_EQ(players[0].GamesPlayed, 0);
  // Ten empty records of 41 bytes: the table file exists by the time the caller is turned away.
  EXPECT_EQ(v.dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
  EXPECT_FALSE(v.dir.Has("PROG_ERR.LOG"));
}

TEST(GameFlow, NoDropFileEndsWithNineWritingNothing) {
  struct Case {
    const char* what;
    const char* where;
    const char* arg;
  };
  // `where` is the place the drop file is written to, null for none, and `arg` is what the program
  // is started with. In each case the two do not lead to a usable file, though in three of them a
  // file is there.
  const Case cases[] = {
      {"none at all", nullptr, ""},
      {"directory without its separator, the file elsewhere", "other/DORINFO1.DEF", "sub"},
      {"a file that is no drop file", "sub/DORINFO1.TXT", "sub/DORINFO1.TXT"},
      {"a drop file's name that is not there", "sub/DOOR.SYS", "sub/DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    Visit v;
    // Makes sure the directory "sub" exists even when the drop file is written somewhere else.
    v.dir.Write("sub/.keep", "");
    if (c.where) {
      v.drop_name = c.where;
    } else {
      v.write_drop = false;
    }
    // No caller is set up, as the program has to end before it waits for a key.
    EXPECT_EQ(v.Run(c.arg), 9) << c.what;
    EXPECT_EQ(v.rig.fossil.sent, "") << c.what;
    EXPECT_FALSE(v.dir.Has("PROG_ERR.LOG")) << c.what;
    EXPECT_FALSE(v.dir.Has("Quintle.Usr")) << c.what;
    EXPECT_FALSE(v.dir.Has("QuinHigh.Usr")) << c.what;
    EXPECT_FALSE(v.rig.door.options.ExitCallback) << "ended before the exit callback, " << c.what;
  }
}

// A directory without its separator once ended with code 9: the names ran
// into the directory's. ENiGMA passes its drop-file directory so.
TEST(GameFlow, DropFileInADirectoryGivenWithOrWithoutItsSeparatorOrByItsPath) {
  // Separators of both kinds, none at all, and names in the other case must all lead to the same
  // file.
  for (const char* arg : {"sub/", "sub\\", "sub", "SUB", "sub/DORINFO1.DEF", "sub\\dorinfo1.def"}) {
    Visit v;
    v.drop_name = "sub/DORINFO1.DEF";
    Play p(v);
    p.hook = [&](Game& g) -> std::optional<std::string> {
      if (g.PromptText.view() == kRollPrompt) return std::string("Q");
      return std::nullopt;
    };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(arg), 0) << arg;
    EXPECT_EQ(p.games_ended, 1) << arg;
  }
}

TEST(GameFlow, WithoutAFossilTheSysopIsWarned) {
  Visit v;
  // Both of the fake driver's answers are switched off; with either left on, the driver would
  // still reply to something.
  v.rig.fossil.answers_1c = false;
  v.rig.fossil.answers_04 = false;
  EXPECT_EQ(v.Run(), 0);
  EXPECT_TRUE(v.LocalShows("Warning!  Fossil not detected!"));
  EXPECT_FALSE(v.LocalShows("Fossil detected"));
  EXPECT_GE(v.rig.presenter.beeps, 1);
  EXPECT_EQ(v.rig.fossil.sent, "");
  EXPECT_FALSE(v.dir.Has("PROG_ERR.LOG"));
  EXPECT_FALSE(v.dir.Has("Quintle.Usr"));
  EXPECT_EQ(v.rig.sys.video.cursor_shape, 0x0607) << "the cursor is given back";
}

TEST(GameFlow, DoorSysBoardNameIsTheConfiguredOne) {
  Visit v;
  v.cfg.BbsName = "Dice Palace";
  v.drop_name = "DOOR.SYS";
  // The same vector now holds the lines of the other format, where the indices have other
  // meanings. The lines not set below stay empty.
  v.dorinfo.assign(21, "");
  v.dorinfo[0] = "COM1:";
  v.dorinfo[4] = "38400";
  v.dorinfo[9] = "ANN SMITH";
  v.dorinfo[10] = "Springfield";
  v.dorinfo[14] = "100";
  v.dorinfo[18] = "60";
  v.dorinfo[19] = "GR";
  Play p(v);
  std::optional<Shot> s;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() == kRollPrompt) {
      s = v.Caller();
      return kHangUp;
    }
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  // The name is taken from the configuration here, as none of the drop file's lines gives one. The
  // caller's name comes in capitals and is shown below as "Ann Smith".
  EXPECT_EQ(v.rig.door.info.BoardName.str(), "Dice Palace");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Text(2 + 11, 2, 11), "Dice Palace");
  EXPECT_EQ(s->Text(3 + 11, 8, 9), "Ann Smith");
}

TEST(GameFlow, OnlyABoardNameOfExactlyBbsIsReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"BBS", "Dice Palace"}, {"BBS X", "BBS X"}, {"BBSX", "BBSX"}, {"THE BBS", "THE BBS"}};
  for (auto [board, shown] : cases) {
    Visit v;
    v.cfg.BbsName = "Dice Palace";
    v.dorinfo[0] = board;
    Play p(v);
    // Hangs up at the first wait, the welcome screen. The board's name is settled by then.
    p.hook = [&](Game&) -> std::optional<std::string> { return kHangUp; };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(), 0);
    EXPECT_EQ(v.rig.door.info.BoardName.str(), shown) << board;
  }
}

TEST(GameFlow, StatusPageOneTopRowIsCutToSixty) {
  Visit v;
  v.cfg.StatusLineOn = 1;
  const std::string location = "Abcdefghij" + std::string(50, 'k');
  // "Ann Smith of " takes 13 characters and the place 60, 73 in all. Cut to 60, the row keeps the
  // first 47 characters of the place.
  v.dorinfo[8] = location;
  Play p(v);
  std::string row24;
  p.hook = [&](Game&) -> std::optional<std::string> {
    row24 = v.rig.Row(24);
    return kHangUp;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  const std::string expected = ("Ann Smith of " + location).substr(0, 60);
  EXPECT_EQ(v.rig.door.page_top[0].str(), expected);
  // The text stands in columns 2 to 61, index 1 to 60 in the string, and the 19 cells left of the
  // 80 are blank.
  EXPECT_EQ(row24.substr(1, 60), expected);
  EXPECT_EQ(row24.substr(61), std::string(19, ' '));
}

namespace {
// A visit that plays one game (quit at once), says Y, and then meets `end`
// in the second game's first selection.
struct Interrupted {
  Visit v;
  // Built on v, so v must stay declared before it.
  Play p{v, "y"};
  std::int64_t ended_at = -1;
  Interrupted() {
    // The hook holds `this`, so the object has to stay where it was built: a copy would carry a
    // hook that works on the old one.
    p.hook = [this](Game& g) -> std::optional<std::string> {
      if (g.PromptText.view() == kRollPrompt && g.InputMode == 0 && p.games_ended == 0) return std::string("Q");
      if (g.InputMode == 1 && p.games_ended == 1) {
        // Only the first arrival is noted. Later waits in the same selection, as with a silent
        // caller, leave the time as it is.
        if (ended_at < 0) ended_at = v.rig.clock.ms();
        // Without an `end` the caller goes silent, and the clock runs on until the time limit or
        // the idle limit strikes.
        return end ? end() : std::string();
      }
      return std::nullopt;
    };
  }
  std::function<std::string()> end;
  int Run() {
    Caller c(v.rig, std::ref(p));
    return v.Run();
  }
  std::vector<std::string> Log() const { return Lines(v.dir.Read("PROG_ERR.LOG")); }
  // One game in the file means that the finished game was saved and the interrupted second one was
  // not counted.
  void ExpectSaved(const char* what) const {
    const auto players = v.Players();
    ASSERT_EQ(players.size(), 1u) << what;
    EXPECT_EQ(players[0].GamesPlayed, 1) << what;
  }
  void ExpectTermination(const std::string& text) const {
    const auto log = Log();
    ASSERT_EQ(log.size(), 6u) << text;
    EXPECT_EQ(log[0], "Error Log Generated by Quintle v1.00");
    EXPECT_EQ(log[1], " ");
    // The last digit of the minute is left open, since the ways to end a visit take different
    // lengths of fake time. The 23 characters compared are followed by four more.
    EXPECT_EQ(log[2].substr(0, 23), "Date : 12-22-26 At 10:3") << log[2];
    EXPECT_EQ(log[2].size(), 27u) << log[2];
    EXPECT_EQ(log[3], "Program Termination");
    EXPECT_EQ(log[4], "Node : 01");
    EXPECT_EQ(log[5], text);
    EXPECT_TRUE(v.LocalShows(text)) << text;
    EXPECT_TRUE(v.LocalShows("Program Termination"));
    EXPECT_EQ(v.rig.sys.video.cursor_shape, 0x0607) << "the cursor is given back";
  }
};
}  // namespace

TEST(GameFlow, CarrierLostMidGame) {
  Interrupted i;
  i.end = [] { return kHangUp; };
  EXPECT_EQ(i.Run(), 0);
  i.ExpectTermination("Carrier Lost");
  i.ExpectSaved("carrier");
  EXPECT_LT(i.v.rig.clock.ms() - i.ended_at, 1000) << "no wait";
  EXPECT_EQ(Count(i.v.rig.fossil.sent, kHofTitle), 0) << "no Hall of Fame for a dropped caller";
}

TEST(GameFlow, ASecondEntryIsAppendedWithoutHeader) {
  Interrupted i;
  i.v.dir.Write("PROG_ERR.LOG", "earlier\r\n");
  i.end = [] { return kHangUp; };
  EXPECT_EQ(i.Run(), 0);
  // A new log starts with a header of two lines, so an entry there makes six. Here the entry's
  // four lines follow the one that was already in the file: five.
  const auto log = i.Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "earlier");
  EXPECT_EQ(log[2], "Program Termination");
  EXPECT_EQ(log[4], "Carrier Lost");
}

TEST(GameFlow, TimeLimitEndsTheVisitAndSaves) {
  Interrupted i;
  i.v.dorinfo[11] = "2";  // the first check takes one, the next minute the other
  EXPECT_EQ(i.Run(), 0);
  i.ExpectTermination("Time Limit Exceeded");
  i.ExpectSaved("time");
}

TEST(GameFlow, IdlenessEndsTheVisitAndSaves) {
  Interrupted i;
  // One idle minute against the 60 allowed for the visit, so idleness is reached first. The caller
  // says nothing, as `end` is not set.
  i.v.cfg.IdleMinutes = 1;
  EXPECT_EQ(i.Run(), 0);
  i.ExpectTermination("User Inactivity Timeout");
  i.ExpectSaved("idle");
  const std::string& sent = i.v.rig.fossil.sent;
  // Three bells are the last thing sent.
  EXPECT_EQ(sent.substr(sent.size() - 3), "\x07\x07\x07");
}

TEST(GameFlow, CtsTimeoutSavesAndWaits) {
  Interrupted i;
  i.end = [&i] {
    // Sets the limit at what has gone out up to now, so the next byte is the one that times out.
    // The space is needed to make the game send something.
    i.v.rig.fossil.timeout_after = static_cast<long>(i.v.rig.fossil.sent.size());
    return std::string(" ");  // the frame it draws cannot be sent
  };
  EXPECT_EQ(i.Run(), 0);
  i.ExpectTermination("CTS Timeout");
  i.ExpectSaved("cts");
  // Here the message stays up for five seconds or more, whereas a lost carrier ends the visit
  // within one.
  EXPECT_GE(i.v.rig.clock.ms() - i.ended_at, 5000);
}

TEST(GameFlow, CtsTimeoutBeforeTheCallerIsKnownAddsNoRecord) {
  Visit v;
  const PlayerRecord other = Player("Bob", 400, 4, 0);
  v.dir.Write("Quintle.Usr", PlayerBytes("Bob", 400, 4, 0));
  v.dir.Write("QuinHigh.Usr", std::string(410, '\0'));
  InClockMonth(v.dir / "QuinHigh.Usr");  // no monthly reset
  v.rig.fossil.timeout_after = 0;        // the very first byte for the caller
  EXPECT_EQ(v.Run(), 0);
  // The line ends on both sides make sure that the reason stands as a line of its own.
  EXPECT_NE(v.dir.Read("PROG_ERR.LOG").find("\r\nCTS Timeout\r\n"), std::string::npos);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u) << "no record for a caller who was never looked up";
  EXPECT_TRUE(players[0] == other);
}

TEST(GameFlow, ARunTimeErrorIsLoggedAndTheVisitIsStillSaved) {
  Visit v;
  Play p(v);
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() == kRollPrompt) {
      // The file is cut to 100 of its 410 bytes after start-up, while the game waits for the roll.
      // Q then ends the game, and offering it to the table reads past the end.
      v.dir.Write("QuinHigh.Usr", std::string(100, '\0'));  // cut short by someone
      return std::string("Q");
    }
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  const int code = v.Run();
  EXPECT_EQ(code, 100);
  const auto log = Lines(v.dir.Read("PROG_ERR.LOG"));
  // This kind of entry has eight lines and comes without the two header lines, although the log is
  // new.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0].substr(0, 19), "Date : 12-22-26 At ");
  EXPECT_EQ(log[1], "Run-time error occurred");
  EXPECT_EQ(log[2], "Node : 01");
  EXPECT_EQ(log[3], "Exitcode = 100");
  EXPECT_EQ(log[4], "I/O ERROR      :Disk read error, read past eof on Typed File");
  EXPECT_EQ(log[5], "Address of error:");
  EXPECT_EQ(log[6].substr(0, 11), "  Segment: ");
  // Segment and offset are four characters each, after a label of eleven. Their values are not
  // compared.
  EXPECT_EQ(log[6].size(), 15u);
  EXPECT_EQ(log[7].substr(0, 11), "  Offset:  ");
  EXPECT_EQ(log[7].size(), 15u);
  EXPECT_TRUE(v.LocalShows("Run-time error occurred"));
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].GamesPlayed, 1) << "the game played before the error is kept";
}

// Random bytes at every prompt, for whole visits: the game never crashes
// or hangs, and the caller ends up in the player file once, as played.
TEST(GameFuzz, RandomCallersLeaveASaneRecord) {
  int all_games = 0, dropped = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Visit v;
    v.dorinfo[11] = "500";
    v.cfg.IdleMinutes = 200;
    std::mt19937 gen(seed);
    // Between 100 and 699 replies before the caller hangs up. A reply may be several bytes long;
    // the budget counts replies.
    const int budget = 100 + static_cast<int>(gen() % 600);
    // The guard against a run that does not end grows with the budget: 100 replies allow 5400.
    v.rig.waiter.stuck_guard = budget * 4 + 5000;
    int keys = 0;
    int games = 0;  // each game ends at the play-again prompt, shown once
    auto next = [&]() -> std::string {
      // What the fake line keeps is not needed beyond this point; a wait
      // never falls inside a prompt's text.
      games += Count(v.rig.fossil.sent, "Play Again (Y/N)");
      v.rig.fossil.sent.clear();
      v.rig.fossil.calls.clear();
      if (++keys > budget) return kHangUp;
      const bool again_prompt = v.game.PromptText.view() == kAgainPrompt;
      // Mostly another game, so that visits run into the key budget.
      std::string s = again_prompt && gen() % 4 != 0 ? "y" : "";
      // Three times out of four a single key, otherwise two to four in one go, which the game has
      // to take one after the other.
      const int n = gen() % 4 ? 1 : 2 + static_cast<int>(gen() % 3);
      for (int k = 0; k < n; ++k) {
        const unsigned r = gen() % 8;
        if (r <= 1) {
          s += '\r';
        } else if (r == 1) {
          s += "42681 "[gen() % 6];
        } else {
          s += static_cast<char>(gen() % 256);
        }
      }
      return s;
    };
    // The lambda is copied here, but it holds `keys`, `games` and the rest by reference, so the
    // copy counts into the variables above.
    Caller c(v.rig, next, 1);
    const int code = v.Run();
    ASSERT_EQ(code, 0) << "seed " << seed;
    // Adds what was sent after the last clearing, which `next` had no more occasion to count.
    games += Count(v.rig.fossil.sent, "Play Again (Y/N)");
    all_games += games;
    dropped += v.dir.Read("PROG_ERR.LOG").find("Carrier Lost") != std::string::npos;
    const auto players = v.Players();
    ASSERT_EQ(players.size(), 1u) << "seed " << seed;
    const PlayerRecord& r = players[0];
    EXPECT_EQ(r.Name.str(), "Ann Smith");
    // What is in memory at the end must be exactly what is in the file, so no change is left
    // unsaved.
    EXPECT_TRUE(r == v.game.data.player) << "seed " << seed;
    EXPECT_EQ(r.GamesPlayed, games) << "seed " << seed;
    EXPECT_GE(r.TotalPoints, 0);
    EXPECT_GE(r.BestScore, 0);
    // No game scores below 0, so the best one cannot exceed the sum of all.
    EXPECT_LE(r.BestScore, r.TotalPoints);
    EXPECT_LE(r.TotalPoints, std::int32_t{r.GamesPlayed} * 2000) << "seed " << seed;
    const std::string log = v.dir.Read("PROG_ERR.LOG");
    EXPECT_EQ(log.find("Run-time"), std::string::npos) << "seed " << seed << ": " << log;
  }
  // The random callers got somewhere: several games each, and many of
  // them dropped in the middle of one.
  EXPECT_GT(all_games, 40);
  EXPECT_GT(dropped, 10);
}

// A full disk or a failing drive at any one step of the writes that end a
// game (the table, the bulletins, the error log; the player file itself
// stays writable): the visit's games and points are in the player file
// afterwards, whatever the step, and a failing bulletin alone ends nothing.
TEST(GameFlow, AFaultAtAnyWriteAfterAGameKeepsTheVisit) {
  // From the end of the first game on (its statistics are in memory).
  auto eligible = [](const Visit& v, DosOp op, const std::string& path) {
    // Steps count from the moment the first game is in the player's statistics. Reads are left
    // out, and so are the player file and its index, because the test needs those to stay
    // writable.
    return v.game.data.player.GamesPlayed >= 1 && op != DosOp::kRead && path.find("Quintle.Usr") == std::string::npos &&
           path.find("Quintle.Idx") == std::string::npos;
  };
  // A clean visit of two games first, to count the steps there are.
  int steps = 0;
  {
    Visit v;
    Play p(v, "y");
    p.hook = [&](Game&) -> std::optional<std::string> {
      // At the first play-again prompt games_ended is still 0 and the answer is "y". By the second
      // it is 1, so the answer is "n": two games in all.
      if (p.games_ended >= 1) p.again = "n";
      return std::nullopt;
    };
    v.rig.door.dos.set_fault_hook([&](DosOp op, const std::string& path) {
      // Returns 0 for each operation, which means no fault, and just counts the ones that qualify.
      steps += eligible(v, op, path);
      return 0;
    });
    Caller c(v.rig, std::ref(p));
    const int code = v.Run();
    // The hook refers to local variables, so it is taken off as soon as the run is over.
    v.rig.door.dos.set_fault_hook(nullptr);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(v.Players().at(0).GamesPlayed, 2);
  }
  ASSERT_GE(steps, 8) << "the table and two bulletins, twice";
  for (int err : {ENOSPC, EIO}) {
    for (int fail_at = 1; fail_at <= steps; ++fail_at) {
      SCOPED_TRACE("errno " + std::to_string(err) + ", step " + std::to_string(fail_at));
      Visit v;
      Play p(v, "y");
      p.hook = [&](Game&) -> std::optional<std::string> {
        if (p.games_ended >= 1) p.again = "n";
        return std::nullopt;
      };
      int seen = 0;
      std::string failed_path;
      v.rig.door.dos.set_fault_hook([&](DosOp op, const std::string& path) {
        // `seen` is raised for eligible steps only, as the test before it ends the expression for
        // the others. Exactly one step fails, and those after it succeed again.
        if (!eligible(v, op, path) || ++seen != fail_at) return 0;
        failed_path = path;
        return err;
      });
      Caller c(v.rig, std::ref(p));
      const int code = v.Run();
      v.rig.door.dos.set_fault_hook(nullptr);
      const PlayerRecord& played = v.game.data.player;
      ASSERT_GE(played.GamesPlayed, 1);
      const auto players = v.Players();
      ASSERT_EQ(players.size(), 1u);
      // The exit code may differ with the step that failed, but the file must agree with the
      // statistics in memory.
      EXPECT_EQ(players[0].GamesPlayed, played.GamesPlayed) << failed_path << ", exit " << code;
      EXPECT_EQ(players[0].TotalPoints, played.TotalPoints) << failed_path;
      EXPECT_EQ(players[0].BestScore, played.BestScore) << failed_path;
      // Matches the two bulletins but not the table: "QuinHigh.Usr" has a capital H.
      const bool bulletin = failed_path.find("Quinhigh.") != std::string::npos;
      if (bulletin) {
        EXPECT_EQ(code, 0) << failed_path;
        EXPECT_EQ(played.GamesPlayed, 2) << "the visit goes on";
      }
    }
  }
}

// Each game is in the player file before "Play Again" is asked, and the
// end of the visit adds nothing to it.
TEST(GameFlow, EachGameIsInThePlayerFileBeforePlayAgainIsAsked) {
  Visit v;
  Play p(v, "y");
  std::vector<PlayerRecord> at_prompt;  // the file as each prompt finds it
  std::int32_t points = 0;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    // Two turns for each game: the first is quit once roll_prompts is 2, the second at 4, the
    // third at 6. The count runs on through the visit, hence the product.
    if (g.PromptText.view() == kRollPrompt && g.InputMode == 0 && p.roll_prompts >= 2 * (p.games_ended + 1))
      return std::string("Q");
    // Plain play sets `answered` after the hook has run, so each prompt is recorded once, before
    // its answer is typed.
    if (g.PromptText.view() == kAgainPrompt && !p.answered) {
      const auto players = v.Players();
      // If the file does not hold exactly one player, nothing is added, and the count of three
      // below then fails.
      if (players.size() == 1) at_prompt.push_back(players[0]);
      points += CardTotal(g.card);
      if (p.games_ended == 2) p.again = "n";
    }
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  ASSERT_EQ(at_prompt.size(), 3u);
  for (std::size_t i = 0; i < at_prompt.size(); ++i) EXPECT_EQ(at_prompt[i].GamesPlayed, static_cast<int>(i) + 1);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].GamesPlayed, 3) << "nothing counted twice";
  EXPECT_EQ(players[0].TotalPoints, points);
  EXPECT_EQ(players[0], at_prompt.back()) << "the end had nothing left to write";
}

// The caller hangs up at each key wait of a two-game visit in turn: every
// game finished before it is in the file once, with its points.
TEST(GameFlow, AHangUpAtAnyPromptKeepsEachFinishedGameOnce) {
  int waits = 0;
  // Goes on until a visit ends before the chosen wait is reached. The 64 is an upper limit, more
  // than such a visit needs.
  for (int hang_at = 1; hang_at <= 64; ++hang_at) {
    SCOPED_TRACE("hang-up at key wait " + std::to_string(hang_at));
    Visit v;
    Play p(v, "y");
    int step = 0;
    int finished = 0;
    std::int32_t points = 0;
    std::int16_t best = 0;
    bool hung_up = false;
    p.hook = [&](Game& g) -> std::optional<std::string> {
      const bool again = g.PromptText.view() == kAgainPrompt && !g.door.UserKeysOn;
      // Counted before the hang-up is decided. A caller who drops at the play-again prompt itself
      // has therefore finished that game, and it must be in the file.
      if (again && !p.answered) {
        ++finished;
        points += CardTotal(g.card);
        best = std::max<std::int16_t>(best, static_cast<std::int16_t>(CardTotal(g.card)));
        if (finished == 2) p.again = "n";
      }
      if (++step == hang_at) {
        hung_up = true;
        return kHangUp;
      }
      // Game one: a turn, then quit; game two: quit at once.
      if (g.PromptText.view() == kRollPrompt && g.InputMode == 0 && p.roll_prompts >= 1) return std::string("Q");
      return std::nullopt;
    };
    Caller c(v.rig, std::ref(p));
    EXPECT_EQ(v.Run(), 0);
    if (!hung_up) {
      // The visit came to its normal end, so it has one wait fewer than the number just tried.
      waits = hang_at - 1;
      break;
    }
    const auto players = v.Players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].GamesPlayed, finished);
    EXPECT_EQ(players[0].TotalPoints, points);
    EXPECT_EQ(players[0].BestScore, best);
    EXPECT_NE(v.dir.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos);
  }
  // `waits` stays 0 if the loop ran to its limit without a visit ending normally, so this fails in
  // that case too.
  EXPECT_GE(waits, 9) << "every key wait of the visit was tried";
}

namespace {
std::vector<std::string> DataFailureEntries(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 5 < log.size(); ++i)
    if (log[i + 1] == "Data file error")
      for (std::size_t j = i; j < i + 6; ++j) out.push_back(log[j]);
  return out;
}
}  // namespace

// The first visit of the month meets the players held by another node for
// longer than a save would wait: no reset (the table keeps last month's
// entries and date, so the next start resets), the visit goes on, and the
// log says why, with the caller and the node.
TEST(GameFlow, AResetThatCannotHaveThePlayersIsLoggedAndStaysDue) {
  Visit v;
  std::string table(410, '\0');
  // One entry made by hand in the first 41-byte record: the name's length, its three letters, and
  // at offset 39 the low byte of the score, 90.
  table[0] = 3;
  table.replace(1, 3, "Old");
  table[39] = 90;
  v.dir.Write("QuinHigh.Usr", table);
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 10;  // November; the fake clock is in December
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  const timespec ts[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  // Asserted because the rest depends on it: with a date in the clock's month no reset would be
  // due.
  ASSERT_EQ(utimensat(AT_FDCWD, (v.dir / "QuinHigh.Usr").c_str(), ts, 0), 0);
  v.dir.Write("Quintle.Usr", PlayerBytes("Old Caller", 500, 5, 200));
  // Takes the player file with all sharing denied, after it has been written, and holds it from
  // before the visit starts.
  OtherNode other("Quintle.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(other.open_result, 0);
  // A save's patience is 50 attempts of 400 ms: let go just after it.
  v.rig.clock.At(50 * 400 + 100, [&] { other.Release(); });
  Play p(v);
  p.hook = [&](Game& g) -> std::optional<std::string> {
    if (g.PromptText.view() == kRollPrompt) return std::string("Q");
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  EXPECT_EQ(p.games_ended, 1);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 2u) << "last month's caller is still there";
  EXPECT_EQ(players[0],
            PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(PlayerBytes("Old Caller", 500, 5, 200).data())));
  EXPECT_EQ(players[1].GamesPlayed, 1);
  EXPECT_EQ(v.dir.Read("QuinHigh.Usr"), table) << "the table is left with the players";
  EXPECT_TRUE(MonthlyResetDue(v.rig.door)) << "the next start resets";
  const auto log = Lines(v.dir.Read("PROG_ERR.LOG"));
  ASSERT_GE(log.size(), 8u) << v.dir.Read("PROG_ERR.LOG");
  EXPECT_EQ(log[0], "Error Log Generated by Quintle v1.00");
  EXPECT_EQ(log[1], " ");
  EXPECT_EQ(log[2].substr(0, 19), "Date : 12-22-26 At ") << log[2];
  EXPECT_EQ(log[3], "Data file error");
  EXPECT_EQ(log[4], "Node : 01");
  EXPECT_EQ(log[5], "User : Ann Smith");
  EXPECT_EQ(log[6], "File : Quintle.Usr");
  // rfind with position 0 can match just at the start, which makes this a test of how the line
  // begins. What follows the wording is left open.
  EXPECT_EQ(log[7].rfind("Reason : the monthly reset is not made: it could not be had after 50 attempts", 0), 0u)
      << log[7];
  EXPECT_EQ(log.size(), 8u) << "nothing else went wrong";
}

// The player file is held by another node for a while after the first
// game: the game's save waits a save's patience, then the visit goes on to
// "Play Again" as before; the second game's save puts both games in, once.
TEST(GameFlow, AGameWhoseSaveCannotHaveTheFileIsSavedWithTheNext) {
  Visit v;
  Play p(v, "y");
  // An optional, so that the file can be taken and let go in the middle of the run.
  std::optional<OtherNode> other;
  std::int64_t held_from = -1;
  std::int64_t again_at = -1;
  p.hook = [&](Game& g) -> std::optional<std::string> {
    const bool rolling = g.PromptText.view() == kRollPrompt && g.InputMode == 0 && g.door.UserKeysOn;
    // The game is over and its save waits: a caller who types nothing.
    if (g.PromptText.view() == kRollPrompt && !g.door.UserKeysOn) return std::string();
    if (rolling && p.games_ended == 0 && p.roll_prompts == 2) {
      // The first game ends with this key; the file is taken before it.
      other.emplace("Quintle.Usr", dosmode::kReadWriteDenyAll);
      held_from = v.rig.clock.ms();
      return std::string("Q");
    }
    if (g.PromptText.view() == kAgainPrompt && !p.answered && p.games_ended == 0) {
      again_at = v.rig.clock.ms();
      // The record has been there since the start of the visit, with no games. Seeing 0 at this
      // prompt shows that the save was given up and the visit went on.
      EXPECT_EQ(v.Players().at(0).GamesPlayed, 0) << "not saved yet";
      // Lets the file go before the second game, whose save then finds it free.
      other.reset();
    }
    if (rolling && p.games_ended == 1) {
      p.again = "n";
      return std::string("Q");
    }
    return std::nullopt;
  };
  Caller c(v.rig, std::ref(p));
  EXPECT_EQ(v.Run(), 0);
  ASSERT_GE(again_at, 0);
  // At least ten seconds between the Q and the prompt, measured on the fake clock.
  EXPECT_GE(again_at - held_from, 50 * 200) << "the game's save waited as a save does";
  EXPECT_EQ(p.games_ended, 2);
  const auto players = v.Players();
  ASSERT_EQ(players.size(), 1u);
  // The second save writes the statistics as they stand in memory, which contain the first game
  // too, so both arrive together.
  EXPECT_EQ(players[0].GamesPlayed, 2);
  EXPECT_EQ(players[0].TotalPoints, v.game.data.player.TotalPoints);
  EXPECT_FALSE(v.LocalShows("Error Opening")) << "the visit never ended on it";
  const auto entries = DataFailureEntries(Lines(v.dir.Read("PROG_ERR.LOG")));
  // Six lines are one entry: the failed save is logged once, not once for each attempt.
  ASSERT_EQ(entries.size(), 6u) << v.dir.Read("PROG_ERR.LOG");
  EXPECT_EQ(entries[4], "File : Quintle.Usr");
  EXPECT_NE(entries[5].find("wait for the next save"), std::string::npos) << entries[5];
}
