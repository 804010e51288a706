// The score choice: the highlight and its preview, the keys that move it,
// which slots Enter takes, and what the card shows after the entry.
#include <gtest/gtest.h>

#include <string>

#include "door/door_api.h"
#include "game_rig.h"

namespace {

// Dice count from 1 and the string from 0, so "12346" puts 1 in dice[1] and 6 in dice[5]. The
// string must hold at least five digits. Held flags stay as they were.
void SetDice(Game& g, const std::string& faces) {
  for (int i = 1; i <= 5; ++i)
    g.dice[i].Value = static_cast<std::uint8_t>(faces[static_cast<std::size_t>(i - 1)] - '0');
}

// A rig at the score choice: the card reset, some slots filled.
struct Choice : GameRig {
  // The reset comes first, so a slot not named in the list is open, and a listed value then
  // replaces what the reset wrote. A listed value may itself be Unfilled, which leaves the slot
  // open.
  Choice(const std::string& faces, std::initializer_list<std::pair<int, int>> filled = {}) {
    ResetCard(game.card);
    for (auto [slot, v] : filled) game.card[slot] = static_cast<std::int16_t>(v);
    SetDice(game, faces);
  }
  // Runs the choice on the caller's keys; at each '~' among them the
  // screen and the input mode are kept for the test to look at.
  void Run(const std::string& keys) {
    // The keys must end with an Enter on a slot that can take a score: an Enter on a refusing slot
    // leaves the choice running, and it goes on to the next key.
    door.UserKeysOn = true;
    // Number 20 keeps this hot key clear of 1 to 4, which the arrow key test registers on the same
    // rig. The handler stores into this object, so the rig must outlive the choice.
    Hot(20, "~", [this] {
      seen.push_back(Caller());
      modes.push_back(game.InputMode);
    });
    fossil.Type(keys);
    ChooseScore(game);
  }
  // Both lists grow together, one entry for each "~" reached, so seen[n] and modes[n] describe the
  // same moment.
  std::vector<Shot> seen;
  std::vector<int> modes;
};

// A cell has three looks: plain when the cursor is elsewhere, lit when Enter would enter the score
// shown, and lit with blinking when the slot shows its stored value and refuses Enter.
const std::uint8_t kPlain = GameRig::Attr(kTestColors[ScoreCardColor]);
const std::uint8_t kLit = GameRig::Attr(kTestColors[ScoreCardColor], kTestColors[ScoreHighlightColor]);
const std::uint8_t kLitBlink = GameRig::Attr(kTestColors[ScoreCardColor], kTestColors[ScoreHighlightColor], 1);

// The attribute is checked in all three columns, so the blanks before a short number must carry
// the colour too: " 24" has to be lit from its leading space on.
void ExpectCell(const Shot& s, int slot, const std::string& text, std::uint8_t attr, const std::string& what) {
  EXPECT_EQ(s.Text(CellX(slot), CellY(slot), 3), text) << what << ", slot " << slot;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(s.Attr(CellX(slot) + c, CellY(slot)), attr) << what << ", slot " << slot;
}

}  // namespace

// A cell has room for three characters. A longer number keeps its first three digits, so 1050
// shows as "105" and 32767 as "327".
TEST(FormatCell, ThreeColumnsRightAligned) {
  const std::pair<int, const char*> cases[] = {{0, "  0"},    {7, "  7"},   {42, " 42"},   {105, "105"},
                                               {1050, "105"}, {150, "150"}, {32767, "327"}};
  for (auto [v, text] : cases) EXPECT_EQ(FormatCell(v), text) << v;
}

// Checks which number the lit cell shows. The preview is the score the dice would give, so a
// Quintle slot of 1000 with five fours previews 1050, cut to "105". A filled slot that cannot take
// the dice shows its own value instead, and blinks.
TEST(HighlightRow, PreviewOrStoredValue) {
  struct Case {
    const char* what;
    const char* dice;
    int slot, stored;
    const char* shown;
    bool blink;
  };
  const Case cases[] = {
      {"open slot previews", "22255", FullHouse, Unfilled, " 25", false},
      {"open slot previews a scratch", "12346", FullHouse, Unfilled, "  0", false},
      {"open upper slot", "66662", Sixes, Unfilled, " 24", false},
      {"filled slot shows its value, blinking", "66662", Sixes, 18, " 18", true},
      {"filled slot of 0", "66662", Ones, 0, "  0", true},
      {"Quintle slot taking another five of a kind", "44444", QuintleSlot, 50, "100", false},
      {"Quintle slot of 1000 previews 1050", "44444", QuintleSlot, 1000, "105", false},
      {"scratched Quintle slot", "44444", QuintleSlot, 0, "  0", true},
      {"Quintle slot of 50 without five of a kind", "44442", QuintleSlot, 50, " 50", true},
      {"open Quintle slot previews 50 unblinking", "44444", QuintleSlot, Unfilled, " 50", false},
  };
  for (const Case& c : cases) {
    Choice r(c.dice, {{c.slot, c.stored}});
    HighlightRow(r.game, c.slot);
    ExpectCell(r.Caller(), c.slot, c.shown, c.blink ? kLitBlink : kLit, c.what);
    // Taking the light away must bring back the stored value and not the preview: the Quintle slot
    // previewing "100" goes back to " 50", and an open slot goes back to blanks.
    UnhighlightRow(r.game, c.slot);
    ExpectCell(r.Caller(), c.slot, c.stored == Unfilled ? "   " : FormatCell(c.stored), kPlain, c.what);
  }
}

TEST(HighlightRow, EveryCellAtItsPlace) {
  for (int slot = 1; slot <= 14; ++slot) {
    // The cursor moves pass over the bonus slot, so it has no highlight to check.
    if (slot == BonusSlot) continue;
    Choice r("11111");
    HighlightRow(r.game, slot);
    Shot s = r.Caller();
    EXPECT_EQ(s.Attr(CellX(slot), CellY(slot)), kLit) << slot;
    EXPECT_EQ(s.Attr(CellX(slot) + 2, CellY(slot)), kLit) << slot;
    // The columns on both sides must keep the default attribute, which proves that the highlight
    // is exactly three columns wide.
    EXPECT_EQ(s.Attr(CellX(slot) - 1, CellY(slot)), 0x07) << slot;
    EXPECT_EQ(s.Attr(CellX(slot) + 3, CellY(slot)), 0x07) << slot;
  }
}

// Follows one entry from start to end: the suggested slot is lit with its preview, Enter stores
// that score, the cell turns plain, and the subtotal of its section and the total are drawn.
TEST(ChooseScore, FourSixesStartOnSixes) {
  Choice r("66662");
  r.Run("~\r");
  ASSERT_EQ(r.seen.size(), 1u);
  ExpectCell(r.seen[0], Sixes, " 24", kLit, "start");
  EXPECT_EQ(r.seen[0].Text(3, 22, 53), PadRight(" Choose Your Score - Enter To Select", 53));
  EXPECT_EQ(r.seen[0].Attr(4, 22), GameRig::Attr(kTestColors[InstructionsColor]));
  // Input mode 2 holds while the choice runs and must be back at 0 once it returns.
  EXPECT_EQ(r.modes, (std::vector<int>{2}));
  EXPECT_EQ(r.game.InputMode, 0);
  EXPECT_EQ(r.game.card[Sixes], 24);
  EXPECT_EQ(r.game.ScoreCursor, Sixes);
  for (int s = 1; s <= 14; ++s)
    if (s != Sixes) {
      EXPECT_EQ(r.game.card[s], s == BonusSlot ? 0 : Unfilled) << s;
    }
  Shot after = r.Caller();
  ExpectCell(after, Sixes, " 24", kPlain, "entered");
  EXPECT_EQ(after.Text(55, 12, 3), " 24") << "upper subtotal";
  EXPECT_EQ(after.Text(76, 14, 3), " 24") << "total";
  // Sixes belongs to the upper section, so the entry draws the upper subtotal and the total and
  // sends nothing for the lower one.
  EXPECT_EQ(after.Text(76, 12, 3), "   ") << "lower subtotal untouched";
}

TEST(ChooseScore, FiveOfAKindOnAnEmptyCard) {
  Choice r("44444");
  r.Run("~\r");
  ExpectCell(r.seen[0], QuintleSlot, " 50", kLit, "start");
  EXPECT_EQ(r.game.card[QuintleSlot], 50);
  Shot after = r.Caller();
  EXPECT_EQ(after.Text(76, 12, 3), " 50");
  EXPECT_EQ(after.Text(76, 14, 3), " 50");
}

// The Quintle slot is the one filled slot that can be chosen again, when it holds 50 or more and
// the dice are five of a kind. Here 50 becomes 100.
TEST(ChooseScore, AnotherFiveOfAKindAddsFifty) {
  Choice r("44444", {{QuintleSlot, 50}, {Fours, 16}, {Chance, 20}});
  const ScoreCard before = r.game.card;
  r.Run("~\r");
  ExpectCell(r.seen[0], QuintleSlot, "100", kLit, "start");
  EXPECT_EQ(r.game.card[QuintleSlot], 100);
  for (int s = 1; s <= 14; ++s)
    if (s != QuintleSlot) {
      EXPECT_EQ(r.game.card[s], before[s]) << s;
    }
  Shot after = r.Caller();
  ExpectCell(after, QuintleSlot, "100", kPlain, "entered");
  // Lower section: 100 + 20 from Chance = 120. The total adds the 16 in Fours, giving 136.
  EXPECT_EQ(after.Text(76, 12, 3), "120");
  EXPECT_EQ(after.Text(76, 14, 3), "136");
}

// A stored 0 counts as filled for good, even with five of a kind on the table, so Enter there
// changes neither the card nor the cursor and the choice goes on.
TEST(ChooseScore, ScratchedQuintleSlotTakesNothing) {
  Choice r("44444", {{QuintleSlot, 0}});
  // Start on Fours; right to the small straight, down twice to the Quintle
  // slot; Enter there; up to the large straight; Enter.
  r.Run("~6~22~\r~8\r");
  ExpectCell(r.seen[0], Fours, " 20", kLit, "start");
  ExpectCell(r.seen[1], SmallStraight, "  0", kLit, "moved right");
  ExpectCell(r.seen[2], QuintleSlot, "  0", kLitBlink, "on the scratched slot");
  ExpectCell(r.seen[3], QuintleSlot, "  0", kLitBlink, "after Enter there");
  EXPECT_EQ(r.modes, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(r.game.card[QuintleSlot], 0);
  EXPECT_EQ(r.game.card[LargeStraight], 0);
  EXPECT_EQ(r.game.ScoreCursor, LargeStraight);
}

TEST(ChooseScore, EnterOnAFilledSlotIsIgnored) {
  Choice r("12346", {{Ones, 1}, {Chance, 16}, {SmallStraight, 30}});
  // Suggested: Twos (single fallback). Up to Ones (filled), Enter; right to
  // three of a kind, Enter.
  r.Run("~8~\r~6\r");
  ExpectCell(r.seen[0], Twos, "  2", kLit, "start");
  ExpectCell(r.seen[1], Ones, "  1", kLitBlink, "on Ones");
  ExpectCell(r.seen[2], Ones, "  1", kLitBlink, "still on Ones after Enter");
  ExpectCell(r.seen[2], Twos, "   ", kPlain, "Twos unlit");
  EXPECT_EQ(r.game.card[Ones], 1);
  EXPECT_EQ(r.game.card[Twos], Unfilled);
  EXPECT_EQ(r.game.card[ThreeOfAKind], 0);
  EXPECT_EQ(r.game.ScoreCursor, ThreeOfAKind);
}

// The left column holds slots 1 to 6 and the right column 8 to 14. Up and down run through both as
// one list without the bonus, while left and right change column. The moves are not mirror images:
// 4 on Chance goes to Sixes, but 6 on Sixes goes to the Quintle slot.
TEST(ChooseScore, DigitKeysMoveOverTheCard) {
  struct Case {
    const char* what;
    const char* keys;
    int end;
  };
  // Each starts on Chance.
  const Case cases[] = {
      {"8 walks up to Ones and stays", "8888888888888\r", Ones},
      {"2 on Chance stays", "2\r", Chance},
      {"4 on Chance goes to Sixes", "4\r", Sixes},
      {"8 on three of a kind goes to Sixes", "8888888\r", Sixes},
      {"6 on Sixes goes to the Quintle slot", "46\r", QuintleSlot},
      {"2 on Sixes goes to three of a kind", "42\r", ThreeOfAKind},
      {"6 in the right column stays", "66\r", Chance},
      {"other keys do not move", "Qq57913\x1b \r", Chance},
  };
  for (const Case& c : cases) {
    Choice r("12356");  // starts on the small straight; 6 2 2 2 goes to Chance
    // The leading 6 does nothing, since the small straight is already in the right column. The
    // three 2s then step over the large straight and the Quintle slot to Chance.
    r.Run(std::string("6222") + c.keys);
    EXPECT_EQ(r.game.ScoreCursor, c.end) << c.what;
    EXPECT_NE(r.game.card[c.end], Unfilled) << c.what;
  }
}

TEST(ChooseScore, ScratchEntersZero) {
  Choice r("12346");
  r.Run("8\r");  // from the small straight up to the full house
  EXPECT_EQ(r.game.card[FullHouse], 0);
  EXPECT_EQ(r.game.card[SmallStraight], Unfilled);
  Shot s = r.Caller();
  ExpectCell(s, FullHouse, "  0", kPlain, "scratch");
  EXPECT_EQ(s.Text(76, 12, 3), "   ") << "a zero subtotal stays blank";
  EXPECT_EQ(s.Text(76, 14, 3), "   ") << "a zero total stays blank";
}

TEST(ChooseScore, BonusAtTheEntryThatPassesSixtyTwo) {
  Choice r("44445", {{Sixes, 30}, {Fives, 25}, {Ones, 3}});
  // The upper slots held 30 + 25 + 3 = 58. With 16 they reach 74, which earns the bonus, so the
  // subtotal shows 74 + 35 = 109.
  r.Run("\r");  // Fours 16: upper 74
  EXPECT_EQ(r.game.card[Fours], 16);
  EXPECT_EQ(r.game.card[BonusSlot], 35);
  Shot s = r.Caller();
  EXPECT_EQ(s.Text(55, 10, 3), " 35");
  EXPECT_EQ(s.Attr(55, 10), kPlain);
  EXPECT_EQ(s.Text(55, 12, 3), "109");
  EXPECT_EQ(s.Text(76, 14, 3), "109");

  // The next upper entry does not write the bonus again.
  r.fossil.sent.clear();
  // The bytes sent so far were just dropped, so the next shot holds what the second choice alone
  // sends. A blank bonus cell there means that it was not drawn again, though the subtotal still
  // counts it: 74 + 6 + 35 = 115.
  SetDice(r.game, "22213");
  r.Run("\r");
  EXPECT_EQ(r.game.card[Twos], 6);
  Shot t = r.Caller();
  EXPECT_EQ(t.Text(55, 10, 3), "   ");
  EXPECT_EQ(t.Text(55, 12, 3), "115");
}

// Tests both sides of the limit: 30 + 20 + 4 + 9 = 63 earns the bonus and shows 98, while 30 + 25
// + 4 + 3 = 62 does not.
TEST(ChooseScore, BonusFromSixtyThreeNotSixtyTwo) {
  Choice at63("33312", {{Sixes, 30}, {Fives, 20}, {Fours, 4}});
  at63.Run("\r");  // Threes 9
  EXPECT_EQ(at63.game.card[Threes], 9);
  EXPECT_EQ(at63.game.card[BonusSlot], 35);
  EXPECT_EQ(at63.Caller().Text(55, 10, 3), " 35");
  EXPECT_EQ(at63.Caller().Text(55, 12, 3), " 98");

  Choice at62("11123", {{Sixes, 30}, {Fives, 25}, {Fours, 4}});
  at62.Run("\r");  // Ones 3
  EXPECT_EQ(at62.game.card[Ones], 3);
  EXPECT_EQ(at62.game.card[BonusSlot], 0);
  Shot s = at62.Caller();
  EXPECT_EQ(s.Text(55, 10, 3), "   ");
  EXPECT_EQ(s.Text(55, 12, 3), " 62");
}

// Two upper slots are filled here, yet their sum is 0. The subtotal goes by the sum and stays
// blank, while the cell of the slot itself does show its 0.
TEST(ChooseScore, ZeroUpperSubtotalStaysBlank) {
  Choice r("23456", {{Twos, 0}});
  r.Run("48888\r");  // from the large straight left to Fives, up to Ones
  EXPECT_EQ(r.game.card[Ones], 0);
  Shot s = r.Caller();
  ExpectCell(s, Ones, "  0", kPlain, "scratched Ones");
  EXPECT_EQ(s.Text(55, 12, 3), "   ");
  EXPECT_EQ(s.Text(76, 14, 3), "   ");
}

TEST(ChooseScore, ArrowKeysMoveTheHighlight) {
  // An extended key is a zero byte and then a scan code. The braces build that two-byte string; a
  // plain literal would end at the zero byte.
  Choice r("12346");
  r.Hot(1, std::string{'\0', 75}, [&] { ArrowLeft(r.game); });
  r.Hot(2, std::string{'\0', 77}, [&] { ArrowRight(r.game); });
  r.Hot(3, std::string{'\0', 72}, [&] { ArrowUp(r.game); });
  r.Hot(4, std::string{'\0', 80}, [&] { ArrowDown(r.game); });
  // From small straight: left (Fours), up (Threes), down twice (Fives),
  // right (large straight).
  for (std::uint8_t scan : {75, 72, 80, 80, 77}) r.keyboard.PushExtended(scan);
  r.Run("~\r");
  ASSERT_EQ(r.seen.size(), 1u);
  ExpectCell(r.seen[0], LargeStraight, "  0", kLit, "after the arrows");
  for (int s : {SmallStraight, Fours, Threes, Fives}) ExpectCell(r.seen[0], s, "   ", kPlain, "passed over");
  EXPECT_EQ(r.game.card[LargeStraight], 0);
  EXPECT_TRUE(r.door.UserKeysOn);
}
