// The playing screen as the caller sees it: the frame, the names, the
// statistics, the prompt, the card's value cells, and the full redraw.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "door/door_api.h"
#include "game_rig.h"

namespace {

// Repeats one character code `n` times. The codes passed here are from code page 437, so R(41,
// 196) is a horizontal line of 41 cells; the cast lets codes above 127 go into a std::string,
// where they compare byte for byte with the screen's text.
std::string R(int n, int code) { return std::string(static_cast<std::size_t>(n), static_cast<char>(code)); }
std::string C(int code) { return std::string(1, static_cast<char>(code)); }

// Turns a colour slot into the attribute byte expected on the screen. With one argument the
// background is left to Attr's default; the highlight check in the redraw test passes a second
// colour instead.
std::uint8_t Fg(int slot) { return GameRig::Attr(kTestColors[static_cast<std::size_t>(slot)]); }

// Each character of `text` at (col, row) in `attr`; of a space only the
// background can be seen.
void ExpectRun(const Shot& s, int col, int row, const std::string& text, std::uint8_t attr, const char* what) {
  // The text is compared in one piece first, so a shifted run shows up as a readable string before
  // the cell-by-cell colour checks.
  EXPECT_EQ(s.Text(col, row, static_cast<int>(text.size())), text) << what << " at (" << col << ", " << row << ")";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    // The mask 0x70 keeps the three background bits of a text attribute. Without this branch a
    // blank drawn in another foreground would fail, though it looks the same.
    if (text[i] == ' ')
      EXPECT_EQ(s.Attr(c, row) & 0x70, attr & 0x70) << what << " at (" << c << ", " << row << ")";
    else
      EXPECT_EQ(s.Attr(c, row), attr) << what << " at (" << c << ", " << row << ")";
  }
}

// A rig whose constructor has already drawn the screen. The base rig is built first, and both
// names are set before the call because DrawPlayingScreen puts them on the screen; changing them
// afterwards would not alter what the test reads.
struct Drawn : GameRig {
  explicit Drawn(const std::string& board = "THE BOARD", const std::string& caller = "Ann Smith") {
    door.info.BoardName = board;
    game.caller_name = caller;
    DrawPlayingScreen(game);
  }
};

}  // namespace

// Pins the frame to the cell. The widths add up from column 37: 16 label cells end at 53, the
// divider is at 54, three value cells fill 55 to 57, and the second half repeats this from 58 to
// the right edge at 79.
TEST(DrawPlayingScreen, ScoreCardBox) {
  Drawn r;
  Shot s = r.Caller();
  const std::uint8_t liner = Fg(LinerColor);
  ExpectRun(s, 37, 1, C(218) + R(41, 196) + C(191), liner, "top");
  EXPECT_EQ(s.Ch(37, 2), 179);
  EXPECT_EQ(s.Ch(79, 2), 179);
  EXPECT_EQ(s.Attr(79, 2), liner);
  ExpectRun(s, 37, 3, C(198) + R(16, 205) + C(209) + R(3, 205) + C(209) + R(16, 205) + C(209) + R(3, 205) + C(181),
            liner, "under the title");
  // Row 11 is left out because it holds a rule, checked below with its own crossing characters.
  for (int row : {4, 5, 6, 7, 8, 9, 10, 12})
    for (int col : {37, 54, 58, 75, 79}) {
      EXPECT_EQ(s.Ch(col, row), 179) << col << ", " << row;
      EXPECT_EQ(s.Attr(col, row), liner) << col << ", " << row;
    }
  ExpectRun(s, 37, 11, C(198) + R(16, 205) + C(216) + R(3, 205) + C(216) + R(16, 205) + C(216) + R(3, 205) + C(181),
            liner, "above the subtotals");
  // The left half closes here while the right half runs on for the total, so column 54 ends in a
  // foot (207) but columns 58 and 75 go through as crossings (216).
  ExpectRun(s, 37, 13, C(212) + R(16, 205) + C(207) + R(3, 205) + C(216) + R(16, 205) + C(216) + R(3, 205) + C(181),
            liner, "below the subtotals");
  for (int col : {58, 75, 79}) EXPECT_EQ(s.Ch(col, 14), 179) << col;
  // Columns 37 to 57 lie under the closed left half and must stay empty in rows 14 and 15.
  EXPECT_EQ(s.Text(37, 14, 21), std::string(21, ' '));
  ExpectRun(s, 58, 15, C(212) + R(16, 205) + C(207) + R(3, 205) + C(190), liner, "bottom");
  EXPECT_EQ(s.Text(37, 15, 21), std::string(21, ' '));
  EXPECT_EQ(s.Ch(80, 1), ' ');
}

// Labels start one blank inside their border, at 39 and 60. The title is centred in the 41 inner
// cells: (41 - 10) div 2 is 15, and 38 + 15 gives column 53.
TEST(DrawPlayingScreen, LabelsAndTitle) {
  Drawn r;
  Shot s = r.Caller();
  const std::uint8_t card = Fg(ScoreCardColor);
  ExpectRun(s, 53, 2, "Score Card", card, "title");
  const char* upper[] = {"Ones", "Twos", "Threes", "Fours", "Fives", "Sixes", "BONUS"};
  const char* lower[] = {"3 of a Kind",    "4 of a Kind", "Full House", "Small Straight",
                         "Large Straight", "Quintle",     "Chance"};
  // The two lists run side by side in rows 4 to 10, so the seventh pair puts BONUS and Chance both
  // in row 10.
  for (int i = 0; i < 7; ++i) {
    ExpectRun(s, 39, 4 + i, upper[i], card, "upper label");
    ExpectRun(s, 60, 4 + i, lower[i], card, "lower label");
  }
  ExpectRun(s, 39, 12, "Subtotal", card, "upper subtotal label");
  ExpectRun(s, 60, 12, "Subtotal", card, "lower subtotal label");
  ExpectRun(s, 60, 14, "Total", card, "total label");
  // No values yet.
  for (int row : {4, 5, 6, 7, 8, 9, 10, 12}) {
    EXPECT_EQ(s.Text(55, row, 3), "   ") << row;
    EXPECT_EQ(s.Text(76, row, 3), "   ") << row;
  }
  EXPECT_EQ(s.Text(76, 14, 3), "   ");
}

TEST(DrawPlayingScreen, StatisticsAndInstructionBoxes) {
  Drawn r;
  Shot s = r.Caller();
  const std::uint8_t box = Fg(StatBoxColor);
  ExpectRun(s, 2, 7, C(218) + R(32, 196) + C(191), box, "stat box top");
  ExpectRun(s, 2, 9, C(198) + R(32, 205) + C(181), box, "stat box rule");
  ExpectRun(s, 2, 13, C(192) + R(32, 196) + C(217), box, "stat box bottom");
  for (int row : {8, 10, 11, 12}) {
    ExpectRun(s, 2, row, C(179), box, "stat box left");
    ExpectRun(s, 35, row, C(179), box, "stat box right");
  }
  ExpectRun(s, 4, 10, "Avg.....", Fg(AvgColor), "avg label");
  ExpectRun(s, 4, 11, "High....", Fg(HighColor), "high label");
  ExpectRun(s, 4, 12, "Games...", Fg(GamesColor), "games label");
  // The labels end in column 11, so these 23 cells reach from there to just before the right
  // border at 35.
  for (int row : {10, 11, 12}) EXPECT_EQ(s.Text(12, row, 23), std::string(23, ' ')) << "no value yet, row " << row;

  const std::uint8_t ibox = Fg(InstructionBoxColor);
  ExpectRun(s, 2, 21, C(218) + R(53, 196) + C(191), ibox, "instruction box top");
  ExpectRun(s, 2, 22, C(179) + R(53, ' ') + C(179), ibox, "instruction box middle, no prompt");
  ExpectRun(s, 2, 23, C(192) + R(53, 196) + C(217), ibox, "instruction box bottom");
  // No dice, frames or pointer.
  for (int row = 14; row <= 20; ++row) EXPECT_EQ(s.Text(1, row, 36), std::string(36, ' ')) << row;
  // A die or frame drawn as coloured blanks would pass the text check above, so the background is
  // checked cell by cell as well.
  for (int row = 14; row <= 20; ++row)
    for (int col = 1; col <= 36; ++col) EXPECT_EQ(s.Attr(col, row) & 0x70, 0) << col << ", " << row;
}

// Checks the shape of the logo rather than its exact characters: seven letters, three columns
// wide, on a pitch of four. The first covers columns 5 to 7 and the last 29 to 31, with blank
// columns between them.
TEST(DrawPlayingScreen, LogoOfSevenLetters) {
  Drawn r;
  Shot s = r.Caller();
  for (int row = 4; row <= 6; ++row) {
    EXPECT_EQ(s.Ch(4, row), ' ');
    EXPECT_EQ(s.Ch(32, row), ' ');
    int marks = 0;
    for (int col = 5; col <= 31; ++col) {
      const int ch = s.Ch(col, row);
      if (ch == ' ') continue;
      ++marks;
      // These two ranges hold double-line box characters of code page 437.
      EXPECT_TRUE((ch >= 185 && ch <= 188) || (ch >= 200 && ch <= 206))
          << "code " << ch << " at " << col << ", " << row;
      EXPECT_EQ(s.Attr(col, row), Fg(LogoColor)) << col << ", " << row;
    }
    EXPECT_GT(marks, 7) << row;
    for (int gap = 8; gap <= 28; gap += 4) EXPECT_EQ(s.Ch(gap, row), ' ') << "between letters, column " << gap;
  }
  // Counts per letter, since a row total could still be reached with one letter missing. Each
  // letter has nine cells, of which at least four must be marked.
  for (int letter = 0; letter < 7; ++letter) {
    int marks = 0;
    for (int row = 4; row <= 6; ++row)
      for (int col = 5 + 4 * letter; col < 8 + 4 * letter; ++col) marks += s.Ch(col, row) != ' ';
    EXPECT_GE(marks, 4) << "letter " << letter + 1;
  }
}

TEST(DrawPlayingScreen, BoardNameCentredInThirtyFour) {
  struct Case {
    std::string board;
    int col;
    std::string shown;
  };
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  // An odd remainder goes to the right: 33 letters leave one free cell, 1 div 2 is 0, and the name
  // starts in column 2. Longer names are cut to the first 34 characters.
  const Case cases[] = {
      {"THE BOARD", 2 + 12, "THE BOARD"},  // (34 - 9) div 2
      {"X", 2 + 16, "X"},
      {std::string(32, 'B'), 3, std::string(32, 'B')},
      {std::string(33, 'B'), 2, std::string(33, 'B')},
      {forty, 2, forty.substr(0, 34)},
  };
  for (const Case& c : cases) {
    Drawn r(c.board);
    Shot s = r.Caller();
    ExpectRun(s, c.col, 2, c.shown, Fg(BbsNameColor), c.board.c_str());
    EXPECT_EQ(s.Text(1, 2, c.col - 1), std::string(static_cast<std::size_t>(c.col - 1), ' ')) << c.board;
    // First column behind the name. For a name of 34 it is 36, so the check below compares two
    // empty strings.
    const int after = c.col + static_cast<int>(c.shown.size());
    EXPECT_EQ(s.Text(after, 2, 36 - after), std::string(static_cast<std::size_t>(36 - after), ' ')) << c.board;
  }
}

// The name sits between the borders of the statistics box, in columns 3 to 34. Nine letters give
// (32 - 9) div 2 = 11, so column 14; a full 32 must leave both borders standing.
TEST(DrawPlayingScreen, CallerNameCentredInThirtyTwo) {
  struct Case {
    std::string name;
    int col;
  };
  const Case cases[] = {{"Ann Smith", 3 + 11}, {"Bo", 3 + 15}, {std::string(32, 'n'), 3}, {std::string(31, 'n'), 3}};
  for (const Case& c : cases) {
    Drawn r("B", c.name);
    Shot s = r.Caller();
    ExpectRun(s, c.col, 8, c.name, Fg(PlayerNameColor), c.name.c_str());
    EXPECT_EQ(s.Ch(2, 8), 179);
    EXPECT_EQ(s.Ch(35, 8), 179);
    EXPECT_EQ(s.Attr(35, 8), Fg(StatBoxColor));
  }
}

TEST(ShowStatBox, AverageBestAndGames) {
  struct Case {
    std::int32_t points;
    std::int16_t games, best;
    const char *avg, *high, *count;
  };
  // The average is cut, not rounded: 250 / 3 shows 83 and 1 / 2 shows 0. With no games it shows 0,
  // so the division must not be made then. Points beyond 16 bits have to survive, as 100000 / 3
  // does.
  const Case cases[] = {
      {0, 0, 0, "0", "0", "0"},
      {250, 3, 120, "83", "120", "3"},
      {100000, 3, 1050, "33333", "1050", "3"},
      {40000, 32767, 230, "1", "230", "32767"},
      {1, 2, 1, "0", "1", "2"},
  };
  for (const Case& c : cases) {
    GameRig r;
    PlayerRecord p;
    p.TotalPoints = c.points;
    p.GamesPlayed = c.games;
    p.BestScore = c.best;
    ShowStatBox(r.game, p);
    Shot s = r.Caller();
    auto field = [](const char* v) { return PadRight(v, 6); };
    ExpectRun(s, 13, 10, field(c.avg), Fg(AvgColor), "average");
    ExpectRun(s, 13, 11, field(c.high), Fg(HighColor), "best");
    ExpectRun(s, 13, 12, field(c.count), Fg(GamesColor), "games");
  }
}

// The first average, 123456 over one game, fills the whole six-cell field. The 7 that follows must
// come with padding, or the old digits 23456 would remain behind it.
TEST(ShowStatBox, ANewValueClearsTheOldOne) {
  GameRig r;
  PlayerRecord p;
  p.TotalPoints = 123456;
  p.GamesPlayed = 1;
  p.BestScore = 32000;
  ShowStatBox(r.game, p);
  p.TotalPoints = 7;
  p.BestScore = 7;
  ShowStatBox(r.game, p);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(13, 10, 7), "7      ");
  EXPECT_EQ(s.Text(13, 11, 7), "7      ");
}

TEST(ShowStatBox, ARecordFromADamagedFileStillShows) {
  // Whatever a player file holds must not bring the game down.
  const std::pair<std::int32_t, std::int16_t> cases[] = {{INT32_MIN, -1}, {INT32_MAX, -1}, {-90, 3}, {5, -32768}};
  for (auto [points, games] : cases) {
    GameRig r;
    PlayerRecord p;
    p.TotalPoints = points;
    p.GamesPlayed = games;
    ShowStatBox(r.game, p);
    Shot s = r.Caller();
    // Worked out in 64 bits because INT32_MIN / -1 is 2147483648, one more than 32 bits can hold.
    // The result may be wider than the usual six cells, so the check reads as many as it has
    // digits.
    const long long avg = static_cast<long long>(points) / games;
    EXPECT_EQ(s.Text(13, 10, static_cast<int>(std::to_string(avg).size())), std::to_string(avg))
        << points << " / " << games;
  }
}

TEST(ShowPrompt, FromColumnThreeOfRowTwentyTwo) {
  GameRig r;
  // The longer prompt goes first so that the shorter one has something to erase.
  ShowPrompt(r.game, " Select Dice to Keep with Spacebar - Enter to Roll");
  ShowPrompt(r.game, " Play Again (Y/N)");
  Shot s = r.Caller();
  ExpectRun(s, 3, 22, PadRight(" Play Again (Y/N)", 53), Fg(InstructionsColor), "prompt");
  EXPECT_EQ(s.Ch(4, 22), 'P') << "the words start in column 4";
  EXPECT_EQ(r.game.PromptText.str(), " Play Again (Y/N)");
  // ExpectRun ignores the foreground of blanks; here the padding must carry the full attribute up
  // to column 55. Column 56, outside the prompt, keeps the plain 0x07.
  for (int col = 3; col <= 55; ++col) EXPECT_EQ(s.Attr(col, 22), Fg(InstructionsColor)) << col;
  EXPECT_EQ(s.Attr(56, 22), 0x07);
}

TEST(ShowSubtotals, SectionsAndTotal) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> filled;
    int slot;
    const char *upper, *lower, *total, *bonus;
  };
  // The slot decides which subtotal is drawn: with Threes 9 and Chance 20 filled, passing Threes
  // shows 9 and leaves the lower cell blank, while the total is 29 either way. The bonus comes at
  // 30 + 25 + 8 = 63, making 98. A sum of 1080 shows its first three digits.
  const Case cases[] = {
      {"upper entry", {{Threes, 9}, {Chance, 20}}, Threes, "  9", "   ", " 29", "   "},
      {"lower entry", {{Threes, 9}, {Chance, 20}}, Chance, "   ", " 20", " 29", "   "},
      {"bonus earned", {{Sixes, 30}, {Fives, 25}, {Fours, 8}}, Fours, " 98", "   ", " 98", " 35"},
      {"bonus before a lower entry",
       {{Sixes, 30}, {Fives, 25}, {Fours, 8}, {Chance, 5}},
       Chance,
       "   ",
       "  5",
       "103",
       " 35"},
      {"zero upper subtotal is blank", {{Ones, 0}, {Chance, 5}}, Ones, "   ", "   ", "  5", "   "},
      {"zero lower subtotal is blank", {{FullHouse, 0}}, FullHouse, "   ", "   ", "   ", "   "},
      {"a big total shows three digits", {{QuintleSlot, 1050}, {Chance, 30}}, QuintleSlot, "   ", "108", "108", "   "},
  };
  for (const Case& c : cases) {
    GameRig r;
    ResetCard(r.game.card);
    for (auto [slot, v] : c.filled) r.game.card[slot] = static_cast<std::int16_t>(v);
    ShowSubtotals(r.game, c.slot);
    Shot s = r.Caller();
    ExpectRun(s, 55, 12, c.upper, Fg(ScoreCardColor), c.what);
    ExpectRun(s, 76, 12, c.lower, Fg(ScoreCardColor), c.what);
    ExpectRun(s, 76, 14, c.total, Fg(ScoreCardColor), c.what);
    ExpectRun(s, 55, 10, c.bonus, Fg(ScoreCardColor), c.what);
    // The bonus must be stored in the card as well as shown, and stay 0 when it is not earned.
    EXPECT_EQ(r.game.card[BonusSlot], std::string(c.bonus) == " 35" ? 35 : 0) << c.what;
  }
}

// The area is filled with marks first, so each five-cell sample shows both that the three value
// cells are cleared and that the border cells beside them survive.
TEST(BlankCardCells, EveryValueCell) {
  GameRig r;
  for (int row = 1; row <= 15; ++row) {
    GameGotoXY(r.game, {50, row});
    GameWrite(r.game, std::string(30, '#'));
  }
  BlankCardCells(r.game);
  Shot s = r.Caller();
  for (int row = 4; row <= 10; ++row) {
    EXPECT_EQ(s.Text(54, row, 5), "#   #") << row;
    EXPECT_EQ(s.Text(75, row, 5), "#   #") << row;
  }
  EXPECT_EQ(s.Text(54, 12, 5), "#   #");
  EXPECT_EQ(s.Text(75, 12, 5), "#   #");
  EXPECT_EQ(s.Text(75, 14, 5), "#   #");
  // Places with no value cell: the rules in rows 11 and 13, and the left half of row 14.
  EXPECT_EQ(s.Text(54, 11, 5), "#####");
  EXPECT_EQ(s.Text(54, 14, 5), "#####");
  EXPECT_EQ(s.Text(75, 13, 5), "#####");
}

TEST(ClearPointerRow, ErasesRowTwenty) {
  GameRig r;
  for (int row = 19; row <= 21; ++row) {
    GameGotoXY(r.game, {1, row});
    GameWrite(r.game, std::string(80, '#'));
  }
  ClearPointerRow(r.game);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(1, 20, 80), std::string(80, ' '));
  EXPECT_EQ(s.Text(1, 19, 80), std::string(80, '#'));
  EXPECT_EQ(s.Text(1, 21, 80), std::string(80, '#'));
  // The screen would look the same after 80 spaces; this asks for the cursor move and
  // erase-to-end-of-line sequence itself.
  EXPECT_NE(r.fossil.sent.find("\x1b[20;1H\x1b[K"), std::string::npos);
}

namespace {
// A game in the middle of a score choice.
struct MidGame : GameRig {
  // The state is consistent in itself: 30 + 25 + 12 is 67, which earns the bonus of 35 already in
  // the card. Threes is left unfilled, and the dice hold three 3s, so the score cursor there has a
  // 9 to preview.
  MidGame() {
    door.info.BoardName = "THE BOARD";
    game.caller_name = "Ann Smith";
    ResetCard(game.card);
    game.card[Sixes] = 30;
    game.card[Fives] = 25;
    game.card[Fours] = 12;
    game.card[BonusSlot] = 35;
    game.card[QuintleSlot] = 1050;
    game.card[FullHouse] = 0;
    const int faces[] = {3, 3, 3, 6, 1};
    // The dice count from 1 and the array from 0.
    for (int i = 1; i <= 5; ++i) game.dice[i].Value = static_cast<std::uint8_t>(faces[i - 1]);
    game.dice[1].Held = game.dice[3].Held = true;
    game.DiceCursor = 4;
    game.ScoreCursor = Threes;
    game.InputMode = 2;
    game.PromptText = " Choose Your Score - Enter To Select";
    game.data.player.TotalPoints = 250;
    game.data.player.GamesPlayed = 3;
    game.data.player.BestScore = 140;
  }
};
}  // namespace

TEST(RedrawPlayingScreen, ShowsTheWholeStateAgain) {
  MidGame r;
  // Two waiting keys, there to show at the end that the redraw left them in the input buffer.
  r.fossil.Type("zz");
  RedrawPlayingScreen(r.game);
  EXPECT_TRUE(r.door.UserKeysOn);
  Shot s = r.Caller();
  ExpectRun(s, 2 + 12, 2, "THE BOARD", Fg(BbsNameColor), "board");
  ExpectRun(s, 3 + 11, 8, "Ann Smith", Fg(PlayerNameColor), "caller");
  const std::uint8_t card = Fg(ScoreCardColor);
  ExpectRun(s, 55, 9, " 30", card, "Sixes");
  ExpectRun(s, 55, 8, " 25", card, "Fives");
  ExpectRun(s, 55, 7, " 12", card, "Fours");
  ExpectRun(s, 55, 10, " 35", card, "bonus");
  // 67 with the bonus is 102. The lower section is 1050 and the sum 1152, both cut to three digits
  // below.
  ExpectRun(s, 55, 12, "102", card, "upper subtotal");
  ExpectRun(s, 76, 9, "105", card, "Quintle slot of 1050");
  // A slot scored as 0 shows its zero, unlike an unfilled slot or a zero subtotal, which stay
  // blank.
  ExpectRun(s, 76, 6, "  0", card, "scratched full house");
  ExpectRun(s, 76, 12, "105", card, "lower subtotal");
  ExpectRun(s, 76, 14, "115", card, "total 1152");
  for (int row : {4, 5}) EXPECT_EQ(s.Text(55, row, 3), "   ");
  // The highlight on Threes previews 9.
  ExpectRun(s, 55, 6, "  9", GameRig::Attr(kTestColors[ScoreCardColor], kTestColors[ScoreHighlightColor]), "highlight");
  // Dice, frames and the pointer under die 4.
  EXPECT_EQ(s.Text(11, 16, 5), "\xFE    ");
  // Dice are five cells wide and start eight columns apart, from 11, so die 4 is at 35 and shows
  // the two outer pips of a 6.
  EXPECT_EQ(s.Text(35, 16, 5), "\xFE   \xFE");
  EXPECT_EQ(s.Text(43, 17, 5), "  \xFE  ");
  // Frames start one column left of their die: the held dice 1 and 3 have corners at 10 and 26,
  // and die 2, not held, has none at 18.
  EXPECT_EQ(s.Ch(10, 15), 218);
  EXPECT_EQ(s.Ch(26, 15), 218);
  EXPECT_EQ(s.Ch(18, 15), ' ');
  // Code 24 is the up arrow, under the middle column of die 4, which covers 35 to 39.
  EXPECT_EQ(s.Ch(37, 20), 24);
  EXPECT_EQ(s.Text(1, 20, 36), std::string(36, ' '));
  ExpectRun(s, 3, 22, PadRight(" Choose Your Score - Enter To Select", 53), Fg(InstructionsColor), "prompt");
  ExpectRun(s, 13, 10, "83", Fg(AvgColor), "average");
  ExpectRun(s, 13, 11, "140", Fg(HighColor), "best");
  ExpectRun(s, 13, 12, "3", Fg(GamesColor), "games");
  EXPECT_EQ(r.fossil.rx_head, 0u) << "a redraw reads no key";
}

// ScoreCursor still points to Threes, so it is InputMode that must keep both the preview and its
// background away.
TEST(RedrawPlayingScreen, NoHighlightOutsideTheScoreChoice) {
  MidGame r;
  r.game.InputMode = 0;
  RedrawPlayingScreen(r.game);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(55, 6, 3), "   ");
  EXPECT_EQ(s.Attr(55, 6) & 0x70, 0);
}

// DiceCursor 0 lies before the first die and stands for none, so the whole of row 20 has to be
// empty.
TEST(RedrawPlayingScreen, NoPointerWithoutADie) {
  MidGame r;
  r.game.DiceCursor = 0;
  RedrawPlayingScreen(r.game);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(1, 20, 80), std::string(80, ' '));
}
