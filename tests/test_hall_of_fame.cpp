// The Hall of Fame and instruction screens as the caller sees them, the key
// that ends them, the playing screen that comes back, and the local cursor.
#include <gtest/gtest.h>

#include <string>

#include "door/door_api.h"
#include "game_files.h"
#include "game_rig.h"
#include "text.h"

namespace {

// Drives the Hall of Fame and instruction screens on a rig that needs no real caller, then
// compares what the caller would see, cell by cell or as raw bytes. Each screen waits for a key,
// so a test queues one before the call and reads the picture afterwards. Cells are addressed
// column first, then row, both from 1. The Playing rig puts known values on the card, dice and
// prompt, and ExpectPlayingScreen looks for those same values after a redraw. The cursor tests at
// the end need no key.
PlayerRecord Entry(const std::string& name, int score) {
  return Player(name, 900, 4, static_cast<std::int16_t>(score));
}

const char* const kTitle = "Quintle Hall Of Fame";

// The playing screen is up again: its frame and the game's state on it.
void ExpectPlayingScreen(const Shot& s) {
  // Fixed labels come first; the last three checks depend on the card, dice and prompt that
  // Playing sets, so the two must be changed together.
  EXPECT_EQ(s.Text(53, 2, 10), "Score Card");
  EXPECT_EQ(s.Text(39, 4, 4), "Ones");
  EXPECT_EQ(s.Text(4, 10, 8), "Avg.....");
  EXPECT_EQ(s.Text(4, 22, 17), "Enter to roll dic");
  EXPECT_EQ(s.Text(55, 9, 3), " 18");
  // A lone pip centred in five columns is the middle row of a die showing 1, the value Playing
  // gives to dice 1 and 3.
  EXPECT_EQ(s.Text(27, 17, 5), "  \xFE  ");
}

// A game in progress with one category filled. The card is reset before Sixes is set, since a
// reset afterwards would wipe the 18 that the redraw is checked for.
struct Playing : GameRig {
  Playing() {
    door.info.BoardName = "B";
    game.caller_name = "Ann";
    ResetCard(game.card);
    game.card[Sixes] = 18;
    // Dice are numbered from 1 here, so index 0 is left alone. With the next line the dice read 1,
    // 2, 1, 4, 5.
    for (int i = 1; i <= 5; ++i) game.dice[i].Value = static_cast<std::uint8_t>(i);
    game.dice[3].Value = 1;
    game.PromptText = " Enter to roll dice - Q/Quit";
  }
};

}  // namespace

TEST(ShowHallOfFame, EmptyTableShowsLogoTitleAndRuleAndWaits) {
  GameRig r;
  r.fossil.Type("x");
  ShowHallOfFame(r.game, false);
  // rx_head counts the keys taken from the queue, so 1 means the typed key was consumed and
  // nothing more was asked for.
  EXPECT_EQ(r.fossil.rx_head, 1u) << "one key ends the screen";
  Shot s = r.Caller();
  // Four logo lines, two empty lines, title, rule, an empty line.
  EXPECT_EQ(s.Text(6, 1, 5), "     ");
  EXPECT_EQ(s.Attr(6, 1), 0x70) << "a die face, black on light grey";
  EXPECT_EQ(s.Text(53, 1, 5), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(s.Text(61, 3, 9), " Software");
  EXPECT_EQ(s.Text(1, 5, 80), std::string(80, ' '));
  EXPECT_EQ(s.Text(1, 6, 80), std::string(80, ' '));
  // The title is 20 characters after 28 blanks, so it fills columns 29 to 48. The rule below it
  // runs from 27 to 50, two columns wider on each side.
  EXPECT_EQ(s.Text(1, 7, 48), std::string(28, ' ') + kTitle);
  EXPECT_EQ(s.Attr(29, 7), 0x0C) << "light red";
  EXPECT_EQ(s.Text(27, 8, 24), std::string(24, '\xC4'));
  EXPECT_EQ(s.Attr(27, 8), 0x0F);
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(s.Text(1, row, 80), std::string(80, ' ')) << row;
}

TEST(ShowHallOfFame, EntriesInTableOrder) {
  GameRig r;
  r.game.data.table[0] = Entry("Zed Z", 312);
  r.game.data.table[1] = Entry(std::string(32, 'L'), 180);
  // A named entry with a score of 0 must still be listed: the name, not the score, tells a used
  // place from a free one.
  r.game.data.table[2] = Entry("Q", 0);
  r.fossil.Type("\r");
  ShowHallOfFame(r.game, false);
  Shot s = r.Caller();
  // Name and dots share 54 columns, so every score starts in column 65. "Zed Z" takes 5 and leaves
  // 49 dots, the 32-letter name leaves 22 and "Q" leaves 53.
  EXPECT_EQ(s.Text(1, 10, 80), PadRight("        Zed Z " + std::string(49, '.') + " 312", 80));
  EXPECT_EQ(s.Text(1, 11, 80), PadRight("        " + std::string(32, 'L') + " " + std::string(22, '.') + " 180", 80));
  EXPECT_EQ(s.Text(1, 12, 80), PadRight("        Q " + std::string(53, '.') + " 0", 80));
  EXPECT_EQ(s.Text(1, 13, 80), std::string(80, ' ')) << "free places are not listed";
  EXPECT_EQ(s.Attr(9, 10), 0x09) << "name light blue";
  // The name fills columns 9 to 13 and a blank follows in 14, so 15 is the first dot.
  EXPECT_EQ(s.Attr(15, 10), 0x08) << "dots dark grey";
  EXPECT_EQ(s.Attr(65, 10), 0x0A) << "score light green";
  EXPECT_EQ(s.Ch(65, 12), '0');
}

TEST(ShowHallOfFame, SameBytesAsTheAnsiBulletinWithOneMoreEmptyLineAndTheCursorHomed) {
  GameRig r;
  r.game.data.table[0] = Entry("Zed Z", 312);
  r.game.data.table[1] = Entry("Amy", 99);
  r.fossil.Type("\r");
  ShowHallOfFame(r.game, false);
  std::string bulletin = AnsiBulletin(r.game.data.table);
  const std::string title = std::string("\x1b[31;40m") + kHallOfFameTitle;
  const std::size_t at = bulletin.find(title);
  // Stops the test here, because inserting at npos would throw instead of reporting a plain
  // failure.
  ASSERT_NE(at, std::string::npos);
  bulletin.insert(at, "\r\n");
  // The caller's screen is homed after its clear; the bulletin file is not.
  const std::size_t clear = bulletin.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_EQ(bulletin.find("\x1b[H"), std::string::npos);
  // The clear sequence is 4 bytes long, so the home sequence goes directly behind it. Its position
  // was looked up after the first insertion and is therefore still right.
  bulletin.insert(clear + 4, "\x1b[H");
  EXPECT_EQ(r.fossil.sent, bulletin);
}

TEST(ShowHallOfFame, DuringPlayThePlayingScreenComesBack) {
  Playing r;
  r.door.UserKeysOn = true;
  r.fossil.Type("H");  // a second H only ends the wait
  ShowHallOfFame(r.game, true);
  // H is also the key that opens this screen, so a single title in the output proves that the key
  // was not acted on a second time.
  EXPECT_EQ(Count(r.fossil.sent, kTitle), 1);
  EXPECT_EQ(r.fossil.rx_head, 1u);
  EXPECT_TRUE(r.door.UserKeysOn);
  ExpectPlayingScreen(r.Caller());
}

TEST(ShowHallOfFame, AtTheEndNothingFollows) {
  Playing r;
  r.fossil.Type("h");
  ShowHallOfFame(r.game, false);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(29, 7, 20), kTitle);
  // Searches all the bytes sent rather than the final picture, so a playing screen drawn and then
  // cleared would be caught too.
  EXPECT_EQ(r.fossil.sent.find("Score Card"), std::string::npos);
}

TEST(ShowInstructions, TextsColoursAndColumns) {
  Playing r;
  r.fossil.Type("I");
  ShowInstructions(r.game);
  // The screen as it was during the wait: up to the redraw's clear.
  const std::size_t first_clear = r.fossil.sent.find("\x1b[2J");
  ASSERT_NE(first_clear, std::string::npos);
  // The search starts one byte past the first clear, otherwise it would find the same one again.
  // The second clear belongs to the redraw of the playing screen.
  const std::size_t before_key = r.fossil.sent.find("\x1b[2J", first_clear + 1);
  ASSERT_NE(before_key, std::string::npos);
  EXPECT_EQ(Count(r.fossil.sent, "The object of Quintle"), 1) << "I only ends the wait";
  EXPECT_TRUE(r.door.UserKeysOn);
  // Replays just the bytes before the redraw; the full output would show the playing screen
  // instead of the instructions.
  Shot s = r.Caller(before_key);

  struct Line {
    int row;
    const char* text;
    std::uint8_t attr;
  };
  const Line plain[] = {
      {1, "  The object of Quintle is to fill in all the categories as efficiently as", 0x0B},
      {2, "possible, obtaining the highest possible score.  You have 3 rolls of the dice", 0x0B},
      {3, "on each of your turns & must fill in a category after each turn.", 0x0B},
      {5, "  Scoring", 0x0D},
      {6, "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD", 0x0D},
      {8, "              for this side of your scorecard, then you score 35 bonus points.", 0x0A},
      {17, " Some Available Hot-Keys", 0x0D},
  };
  for (const Line& l : plain) {
    const std::string t = l.text;
    EXPECT_EQ(s.Text(1, l.row, 80), PadRight(t, 80)) << "row " << l.row;
    // The colour is read at the first visible character, as blanks may carry another. For "
    // Scoring" the index is 2, which is column 3.
    EXPECT_EQ(s.Attr(static_cast<int>(t.find_first_not_of(' ')) + 1, l.row), l.attr) << "row " << l.row;
  }
  EXPECT_EQ(s.Text(1, 18, 26), std::string(25, '\xCD') + " ");
  EXPECT_EQ(s.Text(1, 4, 80), std::string(80, ' '));
  EXPECT_EQ(s.Text(1, 16, 80), std::string(80, ' '));

  struct Row {
    int row;
    const char *label, *dots, *text;
  };
  const Row rows[] = {
      {7, "Ones - Sixes", "..", "Scores the total of that dice number.  If you total more than 62"},
      {9, "3 of a Kind", "...", "Scores the total of ALL dice rolled if 3 are the same."},
      {10, "4 of a Kind", "...", "Scores the total of All dice rolled if 4 are the same."},
      {11, "Full House", "....", "Scores 25.  A 3 of a Kind and Two Pair make a Full House."},
      {12, "Sm. Straight", "..", "Scores 30.  Consists of 4 dice in numerical order."},
      {13, "Lg. Straight", "..", "Scores 40.  Consists of all 5 dice in numerical order."},
      {14, "Quintle", ".......", "Scores 50.  All 5 dice must have the same value."},
      {15, "Chance", "........", "Scores the total of all your dice added together."},
      {19, "Ctrl-R or R", "...", "Redraws your playing screen."},
      {20, "Ctrl-H or H", "...", "Shows High Score bulletin."},
      {21, "Ctrl-I or I", "...", "This Instruction Screen."},
  };
  for (const Row& w : rows) {
    const std::string label = std::string(w.label) + w.dots;
    // Guards the table above: label and dots must fill 14 columns, such as 12 + 2 for "Ones -
    // Sixes", or the text would not start in column 15.
    ASSERT_EQ(label.size(), 14u) << w.label;
    EXPECT_EQ(s.Text(1, w.row, 80), PadRight(label + w.text, 80)) << "row " << w.row;
    EXPECT_EQ(s.Attr(1, w.row), 0x0F) << "label white, row " << w.row;
    EXPECT_EQ(s.Attr(static_cast<int>(std::string(w.label).size()) + 1, w.row), 0x08) << "dots, row " << w.row;
    EXPECT_EQ(s.Attr(15, w.row), 0x0A) << "text light green, row " << w.row;
  }
  for (int row = 22; row <= 25; ++row) EXPECT_EQ(s.Text(1, row, 80), std::string(80, ' ')) << row;
}

TEST(ShowInstructions, ThePlayingScreenComesBack) {
  Playing r;
  // Byte 9 is Ctrl-I, the same code as Tab, and it ends the wait just as a letter does.
  r.fossil.Type("\x09");
  ShowInstructions(r.game);
  EXPECT_EQ(r.fossil.rx_head, 1u);
  ExpectPlayingScreen(r.Caller());
}

TEST(Cursor, HiddenAndGivenBack) {
  GameRig r;
  r.sys.video.cursor_shape = 0x0D0E;
  HideCursor(r.game);
  EXPECT_TRUE(r.sys.video.CursorHidden());
  // Bit 5 of the high byte hides a text-mode cursor; the old shape has to be saved before this
  // value replaces it.
  EXPECT_EQ(r.sys.video.cursor_shape, 0x2000);
  EXPECT_EQ(r.game.saved_cursor_shape, 0x0D0E);
  RestoreCursor(r.game);
  EXPECT_EQ(r.sys.video.cursor_shape, 0x0D0E);
}

// A restore relies on an earlier hide to have saved a shape. Without one the result is 0, not the
// usual cursor.
TEST(Cursor, RestoreBeforeHideGivesShapeZero) {
  GameRig r;
  RestoreCursor(r.game);
  EXPECT_EQ(r.sys.video.cursor_shape, 0);
}
