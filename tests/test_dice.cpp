// The dice: the generator, rolling, the keep selection and the drawing of
// dice, held frames and the pointer, as the caller's screen shows them.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "door/door_api.h"
#include "game_rig.h"

namespace {

// Tests the dice from the generator up to the keep selection, by the state in r.game and by the
// screen that r.Caller() builds from the bytes in r.fossil.sent. Most cases set dice, cursor or
// seed directly, call one game function, then compare text and colour cell by cell. The selection
// tests instead queue keys before the call, ending in Enter, since SelectKeptDice returns only on
// that key. What happens during the wait is seen through hot keys whose callbacks run inside it.
constexpr char kPip = '\xFE';

// The three rows of each face, '*' for a pip.
const std::array<std::array<const char*, 3>, 7> kFacePips = {{
    {{"", "", ""}},
    {{"     ", "  *  ", "     "}},
    {{"*    ", "     ", "    *"}},
    {{"*    ", "  *  ", "    *"}},
    {{"*   *", "     ", "*   *"}},
    {{"*   *", "  *  ", "*   *"}},
    {{"*   *", "*   *", "*   *"}},
}};

// The stars in the table stand for kPip, so a row must pass through here before it is compared
// with the screen.
std::string Pips(const char* row) {
  std::string s(row);
  for (char& c : s)
    if (c == '*') c = kPip;
  return s;
}

// A probe: a hot key that runs `fn` inside the key wait, where the state of
// a running selection can be seen.
void Probe(GameRig& r, char key, std::function<void()> fn) {
  // Hot keys work only while UserKeysOn is set. The key itself has to be typed into the queue at
  // the point where the state is to be looked at.
  r.door.UserKeysOn = true;
  r.Hot(20, std::string(1, key), std::move(fn));
}

// Checks the box around die i, seven columns wide on rows 15 to 19. The colour is checked for a
// free die too: erasing writes blanks in the highlight colour, which tells an erased frame from
// cells that were never written.
void ExpectFrame(const Shot& s, int i, bool held) {
  const int x = FrameCol(i);
  const std::uint8_t attr = GameRig::Attr(kTestColors[DiceHighlightColor]);
  if (held) {
    EXPECT_EQ(s.Text(x, 15, 7), "\xDA\xC4\xC4\xC4\xC4\xC4\xBF") << "die " << i;
    EXPECT_EQ(s.Text(x, 19, 7), "\xC0\xC4\xC4\xC4\xC4\xC4\xD9") << "die " << i;
    for (int r = 16; r <= 18; ++r) {
      EXPECT_EQ(s.Ch(x, r), 179) << "die " << i << " row " << r;
      EXPECT_EQ(s.Ch(x + 6, r), 179) << "die " << i << " row " << r;
    }
  } else {
    EXPECT_EQ(s.Text(x, 15, 7), std::string(7, ' ')) << "die " << i;
    EXPECT_EQ(s.Text(x, 19, 7), std::string(7, ' ')) << "die " << i;
    for (int r = 16; r <= 18; ++r) {
      EXPECT_EQ(s.Ch(x, r), ' ') << "die " << i << " row " << r;
      EXPECT_EQ(s.Ch(x + 6, r), ' ') << "die " << i << " row " << r;
    }
  }
  for (int c = x; c < x + 7; ++c) {
    EXPECT_EQ(s.Attr(c, 15), attr);
    EXPECT_EQ(s.Attr(c, 19), attr);
  }
}

}  // namespace

TEST(DiceRng, SameSeedSameFacesAndEveryFaceAsOften) {
  DiceRng a, b, c;
  a.Seed(3725000);
  b.Seed(3725000);
  c.Seed(3725001);
  // Seven entries, so that a face is its own index; entry 0 stays unused.
  std::array<int, 7> count{};
  int same_as_other_seed = 0;
  const int n = 60000;
  for (int i = 0; i < n; ++i) {
    int f = a.Face();
    ASSERT_EQ(f, b.Face());
    ASSERT_TRUE(f >= 1 && f <= 6) << f;
    ++count[static_cast<std::size_t>(f)];
    same_as_other_seed += f == c.Face();
  }
  for (int f = 1; f <= 6; ++f) EXPECT_NEAR(count[static_cast<std::size_t>(f)], n / 6, 400) << "face " << f;
  // Unrelated sequences agree on about one face in six, 10000 of 60000; the limit of 15000 leaves
  // wide room above that.
  EXPECT_LT(same_as_other_seed, n / 4) << "a neighbouring seed gives its own sequence";
}

namespace {

// Thirty rolls of five dice from a game started at the given moment.
std::string ThirtyRolls(std::optional<std::uint64_t> seed, int hundredths) {
  GameRig r;
  // The seed has to be in the game before SeedDice reads it. With nullopt the faces come from the
  // system's random source, with a number they repeat.
  r.game.dice_seed = seed;
  r.clock.Set(2026, 12, 22, 21, 7, 33, hundredths);
  SeedDice(r.game);
  std::string faces;
  // No die is held, so each roll adds five faces and the result is 150 characters long.
  for (int k = 0; k < 30; ++k) {
    RollDice(r.game);
    for (int i = 1; i <= 5; ++i) faces += static_cast<char>('0' + r.game.dice[i].Value);
  }
  return faces;
}

}  // namespace

TEST(SeedDice, GamesStartedInTheSameInstantRollDifferently) {
  // Nodes started in the same hundredth of a second: the clock tells them
  // nothing apart, the system's random source does.
  const std::string a = ThirtyRolls(std::nullopt, 41);
  const std::string b = ThirtyRolls(std::nullopt, 41);
  EXPECT_NE(a, b);
  int same = 0;
  for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  // The standard deviation is about 4.6, so 60 lies more than seven of them above the expected 25,
  // and a chance failure is out of the question in practice.
  EXPECT_LT(same, 60) << "about one face in six agrees by chance, 25 of 150";
  for (char c : a + b) ASSERT_TRUE(c >= '1' && c <= '6') << c;
}

TEST(SeedDice, AFixedSeedRepeatsTheGameWhateverTheClock) {
  EXPECT_EQ(ThirtyRolls(77, 41), ThirtyRolls(77, 93));
  EXPECT_NE(ThirtyRolls(77, 41), ThirtyRolls(78, 41));
}

TEST(DiceRng, SystemFacesAreUniformAndEachGameStartsAfresh) {
  DiceRng rng;
  rng.Seed(5);
  rng.UseSystemRandom();  // back from a fixed seed to the system
  std::array<int, 7> count{};
  // These draws differ from run to run, unlike the seeded ones above, so the tolerance below is
  // wider: 500 is over five standard deviations.
  const int n = 60000;
  for (int i = 0; i < n; ++i) {
    const int f = rng.Face();
    ASSERT_TRUE(f >= 1 && f <= 6) << f;
    ++count[static_cast<std::size_t>(f)];
  }
  // 10000 expected per face; the standard deviation is about 91.
  for (int f = 1; f <= 6; ++f) EXPECT_NEAR(count[static_cast<std::size_t>(f)], n / 6, 500) << "face " << f;
  DiceRng fixed;
  fixed.Seed(5);
  DiceRng again;
  again.Seed(5);
  std::string x, y;
  for (int i = 0; i < 40; ++i) {
    x += static_cast<char>('0' + fixed.Face());
    y += static_cast<char>('0' + again.Face());
  }
  EXPECT_EQ(x, y);
}

TEST(DrawDie, EveryFaceOnEveryDie) {
  // A new rig for each of the 30 pairs, so that no earlier face can hide a row that was not drawn.
  for (int i = 1; i <= 5; ++i) {
    for (int face = 1; face <= 6; ++face) {
      GameRig r;
      DrawDie(r.game, i, face);
      Shot s = r.Caller();
      for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(s.Text(FaceCol(i), 16 + row, 5),
                  Pips(kFacePips[static_cast<std::size_t>(face)][static_cast<std::size_t>(row)]))
            << "die " << i << " face " << face << " row " << 16 + row;
        for (int c = 0; c < 5; ++c)
          EXPECT_EQ(s.Attr(FaceCol(i) + c, 16 + row),
                    GameRig::Attr(kTestColors[DieDotColor], kTestColors[DieBackColor]));
      }
      // Nothing beside the face.
      EXPECT_EQ(s.Attr(FaceCol(i) - 1, 17), 0x07);
      EXPECT_EQ(s.Attr(FaceCol(i) + 5, 17), 0x07);
    }
  }
}

TEST(DrawDie, OutOfRangeDrawsNothing) {
  // Each limit is tried just outside, die 0 and 6, face 0 and 7, and further off. Nothing at all
  // may be sent, not even a colour change or cursor move.
  const std::pair<int, int> cases[] = {{0, 3}, {6, 3}, {-1, 3}, {1, 0}, {1, 7}, {3, 255}};
  for (auto [i, face] : cases) {
    GameRig r;
    DrawDie(r.game, i, face);
    EXPECT_EQ(r.fossil.sent, "") << "die " << i << " face " << face;
  }
}

TEST(HeldFrames, DrawnAndErased) {
  GameRig r;
  for (int i = 1; i <= 5; ++i) DrawDie(r.game, i, i);
  r.game.dice[2].Held = true;
  r.game.dice[5].Held = true;
  // DrawHeldFrame goes by the Held flag: it draws the box for dice 2 and 5 and writes blanks for
  // the others. That is why the free dice are expected in the highlight colour as well.
  for (int i = 1; i <= 5; ++i) DrawHeldFrame(r.game, i);
  Shot s = r.Caller();
  for (int i = 1; i <= 5; ++i) ExpectFrame(s, i, i == 2 || i == 5);

  r.game.dice[2].Held = false;
  DrawHeldFrame(r.game, 2);
  s = r.Caller();
  ExpectFrame(s, 2, false);
  ExpectFrame(s, 5, true);

  // Die 5 is still marked Held here. All frames go nonetheless, as this call erases without regard
  // to the flags.
  ClearHeldFrames(r.game);
  s = r.Caller();
  for (int i = 1; i <= 5; ++i) ExpectFrame(s, i, false);
  // One run of 39 blanks from column 10; the faces are not touched.
  for (int c = 10; c < 49; ++c) EXPECT_EQ(s.Attr(c, 15), GameRig::Attr(kTestColors[DiceHighlightColor])) << c;
  // Column 49 is the first one past the run and must keep its colour.
  EXPECT_EQ(s.Attr(49, 15), 0x07);
  for (int i = 1; i <= 5; ++i)
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(s.Text(FaceCol(i), 16 + row, 5),
                Pips(kFacePips[static_cast<std::size_t>(i)][static_cast<std::size_t>(row)]));
}

TEST(DicePointer, UnderEachDieAndErased) {
  for (int i = 1; i <= 5; ++i) {
    GameRig r;
    DrawDicePointer(r.game, i);
    Shot s = r.Caller();
    EXPECT_EQ(s.Ch(PointerCol(i), 20), 24) << i;
    EXPECT_EQ(s.Attr(PointerCol(i), 20), GameRig::Attr(kTestColors[DicePointerColor]));
    EraseDicePointer(r.game, i);
    s = r.Caller();
    EXPECT_EQ(s.Ch(PointerCol(i), 20), ' ');
    EXPECT_EQ(s.Attr(PointerCol(i), 20), GameRig::Attr(kTestColors[DicePointerColor]));
  }
  // Position 0 is what DiceCursor holds when there is no pointer, so drawing or erasing there must
  // send nothing; 6 is past the last die.
  GameRig r;
  DrawDicePointer(r.game, 0);
  EraseDicePointer(r.game, 0);
  DrawDicePointer(r.game, 6);
  EXPECT_EQ(r.fossil.sent, "");
}

TEST(RollDice, HeldDiceKeepTheirFaceAndAreNotRedrawn) {
  GameRig r;
  SeedDice(r.game);
  // Four different faces, so that a held die taking another's value would show.
  for (int i = 1; i <= 5; ++i) r.game.dice[i].Value = static_cast<std::uint8_t>(i);
  for (int i = 1; i <= 4; ++i) r.game.dice[i].Held = true;
  std::set<int> fifth;
  for (int n = 0; n < 200; ++n) {
    // Caller() shows what is in sent, so emptying it first leaves only this roll on the screen,
    // and a held die that was not redrawn reads as blanks.
    r.fossil.sent.clear();
    RollDice(r.game);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(r.game.dice[i].Value, i);
    fifth.insert(r.game.dice[5].Value);
    // Only die 5's three rows are written.
    Shot s = r.Caller();
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(s.Text(FaceCol(i), 17, 5), "     ") << "die " << i << " redrawn";
    ASSERT_EQ(s.Attr(FaceCol(5), 17), GameRig::Attr(kTestColors[DieDotColor], kTestColors[DieBackColor]));
  }
  // The chance that 200 rolls miss a given face is (5/6) to the 200th, about 1 in 10 to the 16th.
  EXPECT_EQ(fifth.size(), 6u) << "the one free die takes every face";
}

TEST(RollDice, AllFreeDiceRollAndShow) {
  GameRig r;
  SeedDice(r.game);
  RollDice(r.game);
  Shot s = r.Caller();
  for (int i = 1; i <= 5; ++i) {
    const int face = r.game.dice[i].Value;
    ASSERT_TRUE(face >= 1 && face <= 6);
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(s.Text(FaceCol(i), 16 + row, 5),
                Pips(kFacePips[static_cast<std::size_t>(face)][static_cast<std::size_t>(row)]));
  }
}

TEST(ClearHeld, AllFreeAndNoPointerWithoutDrawing) {
  GameRig r;
  for (int i = 1; i <= 5; ++i) r.game.dice[i].Held = true;
  // ClearHeld changes only the state. The flags and the cursor go back while the caller's screen
  // stays as it was, hence the empty sent below.
  r.game.DiceCursor = 4;
  EXPECT_TRUE(AllDiceHeld(r.game));
  ClearHeld(r.game);
  EXPECT_FALSE(AllDiceHeld(r.game));
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(r.game.dice[i].Held);
  EXPECT_EQ(r.game.DiceCursor, 0);
  EXPECT_EQ(r.fossil.sent, "");
  r.game.dice[3].Held = true;
  EXPECT_FALSE(AllDiceHeld(r.game));
}

// The held strings have one character per die, die 1 first. start is the cursor as seen inside the
// selection, before any of keys has been read.
struct SelectCase {
  const char* what;
  const char* held_before;  // five 0/1
  const char* keys;
  const char* held_after;
  int start, cursor_after;
};

TEST(SelectKeptDice, KeysHoldAndMove) {
  // For "6 6 " the pointer goes from 1 to 2, holds it, goes to 3 and holds that, giving 01100. In
  // "666666 " four moves reach die 5 and the other two do nothing. With 11000 held before, die 3
  // is the lowest free one and the pointer starts there.
  const SelectCase cases[] = {
      {"Enter at once holds nothing", "00000", "\r", "00000", 1, 1},
      {"space holds the die under the pointer", "00000", " \r", "10000", 1, 1},
      {"space twice: not held", "00000", "  \r", "00000", 1, 1},
      {"6 moves right", "00000", "6 6 \r", "01100", 1, 3},
      {"4 at die 1 stays", "00000", "44 \r", "10000", 1, 1},
      {"6 at die 5 stays, no wrap", "00000", "666666 \r", "00001", 1, 5},
      {"4 moves left", "00000", "6664 \r", "00100", 1, 3},
      {"other keys are ignored", "00000", "Q8 2q\x1b\r", "10000", 1, 1},
      {"starts at the lowest free die", "11000", " \r", "11100", 3, 3},
      {"all held: starts at die 1", "11111", " \r", "01111", 1, 1},
      {"holding all five", "00000", " 6 6 6 6 \r", "11111", 1, 5},
  };
  for (const SelectCase& c : cases) {
    GameRig r;
    for (int i = 1; i <= 5; ++i) {
      r.game.dice[i].Value = static_cast<std::uint8_t>(i);
      r.game.dice[i].Held = c.held_before[i - 1] == '1';
    }
    // -1 is no valid cursor or mode, so a probe that never ran fails the checks.
    int start = -1, mode = -1;
    Probe(r, '~', [&] {
      start = r.game.DiceCursor;
      mode = r.game.InputMode;
    });
    // The probe key goes first, so it sees the starting position before the case's own keys move
    // anything.
    r.fossil.Type(std::string("~") + c.keys);
    SelectKeptDice(r.game);
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(mode, 1) << c.what;
    EXPECT_EQ(r.game.InputMode, 0) << c.what;
    EXPECT_EQ(r.game.DiceCursor, c.cursor_after) << c.what;
    std::string held;
    for (int i = 1; i <= 5; ++i) held += r.game.dice[i].Held ? '1' : '0';
    EXPECT_EQ(held, c.held_after) << c.what;
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.game.dice[i].Value, i) << c.what;
    Shot s = r.Caller();
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(s.Ch(PointerCol(i), 20), ' ') << c.what << ": pointer erased at the end";
      // Frames are drawn only where space toggled a die.
      if (c.held_after[i - 1] == '1' && c.held_before[i - 1] == '0') ExpectFrame(s, i, true);
    }
  }
}

TEST(SelectKeptDice, PointerFollowsTheKeys) {
  GameRig r;
  std::vector<int> shown;
  Probe(r, '~', [&] {
    Shot s = r.Caller();
    // 0 means no pointer on the screen and -1 more than one, so a pointer left behind by a move is
    // caught too.
    int at = 0;
    for (int i = 1; i <= 5; ++i)
      if (s.Ch(PointerCol(i), 20) == 24) at = at ? -1 : i;
    shown.push_back(at);
  });
  // Each ~ records the pointer: 1 at the start, 2 and 3 after a step right each, 2 after a step
  // left, then 5 and 1, where the surplus keys stop at the ends.
  r.fossil.Type("~6~6~4~66666~44444444~\r");
  SelectKeptDice(r.game);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 2, 5, 1}));
}

TEST(SelectKeptDice, ArrowKeysMoveThePointerUpAndDownDoNothing) {
  GameRig r;
  r.door.UserKeysOn = true;
  // An extended key arrives as a zero byte and its scan code. The braces build a two-character
  // string; a plain C string would end at the zero.
  r.Hot(1, std::string{'\0', 75}, [&] { ArrowLeft(r.game); });
  r.Hot(2, std::string{'\0', 77}, [&] { ArrowRight(r.game); });
  r.Hot(3, std::string{'\0', 72}, [&] { ArrowUp(r.game); });
  r.Hot(4, std::string{'\0', 80}, [&] { ArrowDown(r.game); });
  // Three steps right and one left lead from die 1 to 4 and back to 3. The space must be read
  // after them, or it would hold another die.
  for (std::uint8_t scan : {77, 77, 77, 75, 72, 80, 80}) r.keyboard.PushExtended(scan);
  r.fossil.Type(" \r");
  SelectKeptDice(r.game);
  EXPECT_EQ(r.game.DiceCursor, 3);
  EXPECT_TRUE(r.game.dice[3].Held);
  EXPECT_FALSE(r.game.dice[4].Held);
  EXPECT_TRUE(r.door.UserKeysOn) << "each callback switches the hot keys back on";
  EXPECT_EQ(r.game.ScoreCursor, 1) << "up and down leave the score cursor alone in keep selection";
}

TEST(ArrowKeys, DoNothingOutsideASelection) {
  GameRig r;
  // Both cursors stand at set values, so a key that acted without a selection running would have
  // something to move.
  r.game.DiceCursor = 2;
  r.game.ScoreCursor = 9;
  r.door.UserKeysOn = true;
  ArrowLeft(r.game);
  ArrowRight(r.game);
  ArrowUp(r.game);
  ArrowDown(r.game);
  EXPECT_EQ(r.game.DiceCursor, 2);
  EXPECT_EQ(r.game.ScoreCursor, 9);
  EXPECT_TRUE(r.door.UserKeysOn);
  EXPECT_EQ(r.fossil.sent, "");
}
