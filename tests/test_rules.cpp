// The rules: what five dice score in each slot, the bonus and the total, the
// end-of-game test, the statistics update, the suggested slot and the moves
// of the score cursor.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "game/rules.h"
#include "game_files.h"

namespace {

// "22255" gives dice 2, 2, 2, 5, 5.
Dice D(const std::string& faces) {
  Dice d;
  for (int i = 0; i < 5; ++i) d[i + 1].Value = static_cast<std::uint8_t>(faces[static_cast<std::size_t>(i)] - '0');
  return d;
}

ScoreCard Fresh() {
  ScoreCard c;
  ResetCard(c);
  return c;
}

ScoreCard With(std::initializer_list<std::pair<int, int>> filled) {
  ScoreCard c = Fresh();
  for (auto [slot, v] : filled) c[slot] = static_cast<std::int16_t>(v);
  return c;
}

// Every slot but the given ones filled with 0 (the bonus stays 0).
ScoreCard AllBut(std::initializer_list<int> open) {
  ScoreCard c = Fresh();
  for (int s = 1; s <= 14; ++s)
    if (s != BonusSlot) c[s] = 0;
  for (int s : open) c[s] = Unfilled;
  return c;
}

}  // namespace

TEST(ResetCard, EverySlotOpenButTheBonusAtZero) {
  ScoreCard c;
  c.slot.fill(77);
  ResetCard(c);
  for (int s = 1; s <= 14; ++s) EXPECT_EQ(c[s], s == BonusSlot ? 0 : Unfilled) << "slot " << s;
}

struct RowCase {
  const char* dice;
  int slot;
  int quintle_before;  // the Quintle slot's value (Unfilled for open)
  int expected;
};

TEST(RowScore, DiceInEverySlot) {
  const RowCase cases[] = {
      // A full house.
      {"22255", ThreeOfAKind, Unfilled, 16},
      {"22255", FourOfAKind, Unfilled, 0},
      {"22255", FullHouse, Unfilled, 25},
      {"22255", Twos, Unfilled, 6},
      {"22255", Fives, Unfilled, 10},
      {"22255", Chance, Unfilled, 16},
      {"22255", Ones, Unfilled, 0},
      {"22255", Sixes, Unfilled, 0},
      {"52252", FullHouse, Unfilled, 25},  // order does not matter
      // Five of a kind: three and four of a kind too, never a full house.
      {"33333", Threes, Unfilled, 15},
      {"33333", ThreeOfAKind, Unfilled, 15},
      {"33333", FourOfAKind, Unfilled, 15},
      {"33333", FullHouse, Unfilled, 0},
      {"33333", SmallStraight, Unfilled, 0},
      {"33333", LargeStraight, Unfilled, 0},
      {"33333", QuintleSlot, Unfilled, 50},
      {"33333", QuintleSlot, 50, 100},
      {"33333", QuintleSlot, 100, 150},
      {"33333", QuintleSlot, 0, 50},  // offered, but the choice refuses it
      {"33332", QuintleSlot, Unfilled, 0},
      {"33332", QuintleSlot, 50, 0},
      // Four of a kind without a pair.
      {"22225", ThreeOfAKind, Unfilled, 13},
      {"22225", FourOfAKind, Unfilled, 13},
      {"22225", FullHouse, Unfilled, 0},
      {"12234", ThreeOfAKind, Unfilled, 0},
      // Straights by the count of unit steps in the sorted faces.
      {"12346", SmallStraight, Unfilled, 30},
      {"12346", LargeStraight, Unfilled, 0},
      {"34566", SmallStraight, Unfilled, 30},
      {"34566", LargeStraight, Unfilled, 0},
      {"12356", SmallStraight, Unfilled, 30},
      {"12356", LargeStraight, Unfilled, 0},
      {"12456", SmallStraight, Unfilled, 30},
      {"23456", LargeStraight, Unfilled, 40},
      {"23456", SmallStraight, Unfilled, 30},
      {"12345", LargeStraight, Unfilled, 40},
      {"12345", SmallStraight, Unfilled, 30},
      {"53142", LargeStraight, Unfilled, 40},
      {"11223", SmallStraight, Unfilled, 0},
      {"11223", LargeStraight, Unfilled, 0},
      {"12234", SmallStraight, Unfilled, 30},
      {"12234", LargeStraight, Unfilled, 0},
      {"66666", Chance, Unfilled, 30},
      {"66666", Sixes, Unfilled, 30},
      // The bonus slot is never chosen.
      {"66666", BonusSlot, Unfilled, 0},
  };
  for (const RowCase& c : cases) {
    ScoreCard card = Fresh();
    card[QuintleSlot] = static_cast<std::int16_t>(c.quintle_before);
    EXPECT_EQ(RowScore(D(c.dice), card, c.slot), c.expected)
        << c.dice << " in slot " << c.slot << " (Quintle slot " << c.quintle_before << ")";
  }
}

TEST(RowScore, LeavesTheDiceAlone) {
  Dice d = D("62626");
  d[2].Held = true;
  const ScoreCard card = Fresh();
  for (int s = 1; s <= 14; ++s) RowScore(d, card, s);
  EXPECT_EQ(d[1].Value, 6);
  EXPECT_EQ(d[2].Value, 2);
  EXPECT_EQ(d[5].Value, 6);
  EXPECT_TRUE(d[2].Held);
}

struct TotalCase {
  const char* what;
  ScoreCard card;
  int total;
};

TEST(CardTotal, UpperBonusIsRecomputed) {
  const TotalCase cases[] = {
      {"fresh card", Fresh(), 0},
      {"only Chance", With({{Chance, 17}}), 17},
      {"upper 62: no bonus", With({{Sixes, 30}, {Fives, 25}, {Fours, 4}, {Threes, 3}}), 62},
      {"upper 63: bonus", With({{Sixes, 30}, {Fives, 25}, {Fours, 8}}), 98},
      {"upper 63 with open slots and a lower slot", With({{Sixes, 30}, {Fives, 25}, {Fours, 8}, {Chance, 20}}), 118},
      {"the bonus slot itself is not read", With({{Ones, 3}, {BonusSlot, 35}}), 3},
      {"a Quintle slot of 1050", With({{QuintleSlot, 1050}}), 1050},
      {"a full card",
       With({{Ones, 3},
             {Twos, 6},
             {Threes, 9},
             {Fours, 12},
             {Fives, 15},
             {Sixes, 18},
             {BonusSlot, 35},
             {ThreeOfAKind, 20},
             {FourOfAKind, 0},
             {FullHouse, 25},
             {SmallStraight, 30},
             {LargeStraight, 40},
             {QuintleSlot, 100},
             {Chance, 22}}),
       63 + 35 + 20 + 25 + 30 + 40 + 100 + 22},
  };
  for (const TotalCase& c : cases) EXPECT_EQ(CardTotal(c.card), c.total) << c.what;
}

TEST(CardComplete, EverySlotButTheBonusMustBeFilled) {
  EXPECT_FALSE(CardComplete(Fresh()));
  EXPECT_TRUE(CardComplete(AllBut({})));
  for (int s = 1; s <= 14; ++s) {
    if (s == BonusSlot) continue;
    EXPECT_FALSE(CardComplete(AllBut({s}))) << "slot " << s << " open";
  }
  ScoreCard odd = AllBut({});
  odd[BonusSlot] = Unfilled;  // slot 7 is not looked at
  EXPECT_TRUE(CardComplete(odd));
}

TEST(UpdatePlayerStats, AddsOneGame) {
  PlayerRecord r = Player("Ann", 32700, 99, 150);
  UpdatePlayerStats(r, With({{Chance, 20}, {QuintleSlot, 100}, {Sixes, 30}, {Fives, 25}, {Fours, 8}}));
  EXPECT_EQ(r.TotalPoints, 32700 + 218);  // past 32767: the field is 32 bits
  EXPECT_EQ(r.GamesPlayed, 100);
  EXPECT_EQ(r.BestScore, 218);
  EXPECT_EQ(r.Name.str(), "Ann");

  UpdatePlayerStats(r, With({{Chance, 5}}));
  EXPECT_EQ(r.TotalPoints, 32923);
  EXPECT_EQ(r.GamesPlayed, 101);
  EXPECT_EQ(r.BestScore, 218) << "a lower total keeps the best score";

  // A game quit at once: one more game, nothing added.
  UpdatePlayerStats(r, Fresh());
  EXPECT_EQ(r.TotalPoints, 32923);
  EXPECT_EQ(r.GamesPlayed, 102);
}

TEST(UpdatePlayerStats, ManyGamesPastSixteenBits) {
  PlayerRecord r;
  const ScoreCard big = With({{QuintleSlot, 1050}});
  for (int i = 0; i < 100; ++i) UpdatePlayerStats(r, big);
  EXPECT_EQ(r.TotalPoints, 105000);
  EXPECT_EQ(r.GamesPlayed, 100);
  EXPECT_EQ(r.BestScore, 1050);
}

struct SuggestCase {
  const char* what;
  const char* dice;
  ScoreCard card;
  int expected;
};

TEST(SuggestRow, StartsWhereTheRulesSay) {
  const SuggestCase cases[] = {
      // The examples of the rules.
      {"four sixes: Sixes (24) beats four of a kind (26)", "66662", Fresh(), Sixes},
      {"five fours on an empty card", "44444", Fresh(), QuintleSlot},
      {"five fours with the Quintle slot at 50", "44444", With({{QuintleSlot, 50}}), QuintleSlot},
      {"five fours with a scratched Quintle slot", "44444", With({{QuintleSlot, 0}}), Fours},
      {"nothing fits, Chance filled: lowest open slot", "13456",
       With({{Ones, 1}, {Twos, 0}, {Threes, 3}, {Fours, 4}, {Fives, 5}, {Sixes, 6}, {SmallStraight, 30}, {Chance, 19}}),
       ThreeOfAKind},
      {"pair fallback over the lowest open slot", "11235", With({{Chance, 12}}), Ones},
      // Step 1: four of a kind.
      {"four of a kind when its face and three of a kind are taken", "55552", With({{Fives, 20}, {ThreeOfAKind, 9}}),
       FourOfAKind},
      // Step 2: three of a kind, which does not beat an equal four of a kind.
      {"three of a kind when its face is taken", "22256", With({{Twos, 4}}), ThreeOfAKind},
      {"four of a kind stays when three of a kind only equals it", "55552", With({{Fives, 20}}), FourOfAKind},
      // Step 3: the face of three or more overrides whatever came before.
      {"three twos: Twos over three of a kind", "22256", Fresh(), Twos},
      // Step 4: full house, only over less than 25.
      {"full house over Twos", "22255", Fresh(), FullHouse},
      {"full house when face and kind are taken", "22255", With({{Twos, 6}, {ThreeOfAKind, 16}}), FullHouse},
      {"three of a kind of 28 beats a full house", "66655", With({{Sixes, 18}}), ThreeOfAKind},
      {"full house taken", "22255", With({{FullHouse, 25}}), Twos},
      // Step 5: small straight.
      {"small straight", "12346", Fresh(), SmallStraight},
      // Step 6: large straight over small.
      {"large straight", "12345", Fresh(), LargeStraight},
      {"large straight taken: small", "23456", With({{LargeStraight, 40}}), SmallStraight},
      {"both straights taken: single fallback beats Chance", "23456", With({{LargeStraight, 40}, {SmallStraight, 30}}),
       Twos},
      // Step 7: five of a kind, whatever the best so far.
      {"five sixes over Sixes (30)", "66666", Fresh(), QuintleSlot},
      {"five sixes, Quintle slot at 100, all else taken", "66666",
       With({{Sixes, 24}, {ThreeOfAKind, 20}, {FourOfAKind, 20}, {QuintleSlot, 100}}), QuintleSlot},
      {"five sixes, scratched Quintle slot, Sixes taken", "66666", With({{QuintleSlot, 0}, {Sixes, 18}}), FourOfAKind},
      // Step 8: Chance taken and nothing chosen: lowest open slot.
      {"only the lower section open", "13456",
       With({{Ones, 1},
             {Twos, 2},
             {Threes, 3},
             {Fours, 4},
             {Fives, 5},
             {Sixes, 6},
             {SmallStraight, 30},
             {Chance, 9},
             {ThreeOfAKind, 9}}),
       FourOfAKind},
      {"nothing fits, Chance open: Chance", "13456",
       With({{Ones, 1}, {Twos, 2}, {Threes, 3}, {Fours, 4}, {Fives, 5}, {Sixes, 6}, {SmallStraight, 30}}), Chance},
      // Step 9: the lowest pair whose face is open.
      {"pair fallback skips a taken face", "33551", With({{Ones, 1}}), Threes},
      {"pair fallback to the lower pair", "55331", Fresh(), Threes},
      // Step 10: the lowest single face that is open.
      {"single fallback", "11346", With({{Ones, 2}}), Threes},
      // Step 11: a complete card.
      {"complete card", "12345", AllBut({}), 15},
  };
  for (const SuggestCase& c : cases) EXPECT_EQ(SuggestRow(D(c.dice), c.card), c.expected) << c.what;
}

TEST(SuggestRow, AlwaysAnAcceptableSlot) {
  std::mt19937 gen(1234);
  for (int n = 0; n < 20000; ++n) {
    Dice d;
    for (int i = 1; i <= 5; ++i) d[i].Value = static_cast<std::uint8_t>(gen() % 6 + 1);
    ScoreCard card = Fresh();
    for (int s = 1; s <= 14; ++s) {
      if (s == BonusSlot || gen() % 2) continue;
      card[s] = s == QuintleSlot ? static_cast<std::int16_t>(50 * (gen() % 3)) : static_cast<std::int16_t>(gen() % 31);
    }
    const int r = SuggestRow(d, card);
    if (CardComplete(card)) {
      EXPECT_EQ(r, 15);
      continue;
    }
    ASSERT_TRUE(r >= 1 && r <= 14 && r != BonusSlot) << r;
    const bool open = card[r] == Unfilled;
    const bool extra_quintle = r == QuintleSlot && card[r] > 49 && IsQuintle(d);
    ASSERT_TRUE(open || extra_quintle) << "slot " << r << " holds " << card[r];
  }
}

TEST(CursorMoves, FromEverySlot) {
  // slot: left, right, up, down
  const std::map<int, std::array<int, 4>> moves = {
      {1, {1, 8, 1, 2}},     {2, {2, 9, 1, 3}},     {3, {3, 10, 2, 4}},    {4, {4, 11, 3, 5}},   {5, {5, 12, 4, 6}},
      {6, {6, 13, 5, 8}},    {8, {1, 8, 6, 9}},     {9, {2, 9, 8, 10}},    {10, {3, 10, 9, 11}}, {11, {4, 11, 10, 12}},
      {12, {5, 12, 11, 13}}, {13, {6, 13, 12, 14}}, {14, {6, 14, 13, 14}},
  };
  for (const auto& [slot, m] : moves) {
    EXPECT_EQ(CursorLeft(slot), m[0]) << "left from " << slot;
    EXPECT_EQ(CursorRight(slot), m[1]) << "right from " << slot;
    EXPECT_EQ(CursorUp(slot), m[2]) << "up from " << slot;
    EXPECT_EQ(CursorDown(slot), m[3]) << "down from " << slot;
  }
}
