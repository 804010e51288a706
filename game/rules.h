// The rules: the score card, what the dice score in each slot, the bonus,
// the total, and the cursor moves over the card. No input or output here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/records.h"

constexpr std::int16_t Unfilled = -1;

enum CardSlot : int {
  Ones = 1,
  Twos,
  Threes,
  Fours,
  Fives,
  Sixes,
  BonusSlot,
  ThreeOfAKind,
  FourOfAKind,
  FullHouse,
  SmallStraight,
  LargeStraight,
  QuintleSlot,
  Chance,
};

// Slots 1-14; index 0 and 15 are never used by the rules.
struct ScoreCard {
  std::array<std::int16_t, 16> slot{};
  std::int16_t& operator[](int s) { return slot[static_cast<std::size_t>(s & 15)]; }
  std::int16_t operator[](int s) const { return slot[static_cast<std::size_t>(s & 15)]; }
};

struct Die {
  std::uint8_t Value = 1;
  bool Held = false;
};

// Dice 1-5 at indexes 0-4.
struct Dice {
  std::array<Die, 5> die{};
  Die& operator[](int i) { return die[Index(i)]; }
  const Die& operator[](int i) const { return die[Index(i)]; }
  static std::size_t Index(int i) { return static_cast<std::size_t>(i >= 1 && i <= 5 ? i - 1 : 0); }
};

void ResetCard(ScoreCard& card);
int CountOf(const Dice& dice, int face);
bool IsThreeOfAKind(const Dice& dice);
bool IsFourOfAKind(const Dice& dice);
bool IsQuintle(const Dice& dice);
bool HasExactPair(const Dice& dice);
bool IsFullHouse(const Dice& dice);
bool IsSmallStraight(const Dice& dice);
bool IsLargeStraight(const Dice& dice);
std::int16_t FaceSum(const Dice& dice, int face);
std::int16_t DiceSum(const Dice& dice);
std::int16_t RowScore(const Dice& dice, const ScoreCard& card, int slot);
std::int16_t CardTotal(const ScoreCard& card);
bool CardComplete(const ScoreCard& card);
void UpdatePlayerStats(PlayerRecord& record, const ScoreCard& card);

// The slot the highlight starts on; 15 when the card is complete.
int SuggestRow(const Dice& dice, const ScoreCard& card);
// Cursor moves over the card: left/right between the columns, up/down along
// the list 1-6, 8-14; never onto the bonus slot.
int CursorLeft(int c);
int CursorRight(int c);
int CursorUp(int c);
int CursorDown(int c);

// The dice's own generator. By default every face comes from the operating
// system's random source, so that nodes starting together never share their
// rolls and no roll tells anything about the next. A fixed seed (for tests
// and replays) switches to a repeatable sequence.
class DiceRng {
 public:
  void Seed(std::uint64_t seed);  // repeatable from here on
  void UseSystemRandom();         // the default
  int Face();                     // uniform 1-6

 private:
  int SystemFace();
  bool fixed_ = false;
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
  // Bytes from the system taken in blocks: one call serves many rolls, and
  // the block taken as a game starts serves all of its rolls (13 turns of
  // at most 15 dice), so no key of the game waits on another call.
  unsigned char buf_[256] = {};
  std::size_t used_ = sizeof buf_;
};
