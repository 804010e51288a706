/*
 * Scores five dice against a card, suggests a row for them, and rolls the faces. The hand tests
 * rest on how often a face occurs and on the steps between sorted faces; RowScore and SuggestRow
 * both build on them. Throughout, Unfilled (-1) marks an open slot, while a scored 0 counts as
 * taken, so ResetCard has to run before play: a new ScoreCard holds zeros. DiceRng draws on system
 * bytes, or on a repeatable sequence once seeded.
 */
#include "game/rules.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

void ResetCard(ScoreCard& card) {
  for (int s = 1; s <= 14; ++s) card[s] = Unfilled;
  // Zero rather than Unfilled: ShowSubtotals takes 0 to mean the bonus has not been shown yet.
  card[BonusSlot] = 0;
}

int CountOf(const Dice& dice, int face) {
  int n = 0;
  for (const Die& d : dice.die) n += d.Value == face;
  return n;
}

namespace {
bool SomeFaceAtLeast(const Dice& dice, int count) {
  for (int f = 1; f <= 6; ++f)
    if (CountOf(dice, f) >= count) return true;
  return false;
}

// Adjacent unit steps in the sorted faces, anywhere in the list.
int UnitSteps(const Dice& dice) {
  // Works on a sorted copy, so the dice keep their places. Equal neighbours add no step: 2 2 3 4 5
  // gives 3, and 2 3 4 5 6 gives 4.
  std::array<int, 5> v{};
  for (std::size_t i = 0; i < 5; ++i) v[i] = dice.die[i].Value;
  std::sort(v.begin(), v.end());
  int steps = 0;
  for (std::size_t k = 0; k + 1 < v.size(); ++k) steps += v[k + 1] == v[k] + 1;
  return steps;
}
}  // namespace

bool IsThreeOfAKind(const Dice& dice) { return SomeFaceAtLeast(dice, 3); }
bool IsFourOfAKind(const Dice& dice) { return SomeFaceAtLeast(dice, 4); }
bool IsQuintle(const Dice& dice) { return SomeFaceAtLeast(dice, 5); }

// Exactly two, so a triple does not double as the pair. Five equal dice are therefore no full
// house.
bool HasExactPair(const Dice& dice) {
  for (int f = 1; f <= 6; ++f)
    if (CountOf(dice, f) == 2) return true;
  return false;
}

bool IsFullHouse(const Dice& dice) { return IsThreeOfAKind(dice) && HasExactPair(dice); }
bool IsSmallStraight(const Dice& dice) { return UnitSteps(dice) >= 3; }
bool IsLargeStraight(const Dice& dice) { return UnitSteps(dice) == 4; }

std::int16_t FaceSum(const Dice& dice, int face) { return static_cast<std::int16_t>(face * CountOf(dice, face)); }

std::int16_t DiceSum(const Dice& dice) {
  int s = 0;
  for (const Die& d : dice.die) s += d.Value;
  return static_cast<std::int16_t>(s);
}

// Gives the value the slot would hold after the entry and leaves the card alone. The bonus slot
// and unknown slots give 0.
std::int16_t RowScore(const Dice& dice, const ScoreCard& card, int slot) {
  switch (slot) {
    case Ones:
    case Twos:
    case Threes:
    case Fours:
    case Fives:
    case Sixes:
      return FaceSum(dice, slot);
    case ThreeOfAKind:
      return IsThreeOfAKind(dice) ? DiceSum(dice) : 0;
    case FourOfAKind:
      return IsFourOfAKind(dice) ? DiceSum(dice) : 0;
    case FullHouse:
      return IsFullHouse(dice) ? 25 : 0;
    case SmallStraight:
      return IsSmallStraight(dice) ? 30 : 0;
    case LargeStraight:
      return IsLargeStraight(dice) ? 40 : 0;
    case QuintleSlot:
      if (!IsQuintle(dice)) return 0;
      // A further quintle builds on the slot's value, so 50 becomes 100; the caller stores the
      // result over the old value.
      return card[QuintleSlot] == Unfilled ? 50 : static_cast<std::int16_t>(card[QuintleSlot] + 50);
    case Chance:
      return DiceSum(dice);
    default:
      return 0;
  }
}

std::int16_t CardTotal(const ScoreCard& card) {
  int upper = 0, lower = 0;
  for (int s = Ones; s <= Sixes; ++s)
    if (card[s] != Unfilled) upper += card[s];
  // Three of each face make 63, which becomes 98.
  if (upper > 62) upper += 35;  // recomputed; the bonus slot itself is not read
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (card[s] != Unfilled) lower += card[s];
  return static_cast<std::int16_t>(upper + lower);
}

bool CardComplete(const ScoreCard& card) {
  for (int s = 1; s <= 14; ++s)
    if (s != BonusSlot && card[s] == Unfilled) return false;
  return true;
}

// Meant to run once for a finished card, since each call counts a game. The points are added
// unsigned so that an overflow wraps instead of being undefined.
void UpdatePlayerStats(PlayerRecord& record, const ScoreCard& card) {
  const std::int16_t t = CardTotal(card);
  record.TotalPoints =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(record.TotalPoints) + static_cast<std::uint32_t>(t));
  record.GamesPlayed = static_cast<std::int16_t>(record.GamesPlayed + 1);
  if (t > record.BestScore) record.BestScore = t;
}

// Later tests may replace earlier picks, so their order matters; `b` is the value of the pick so
// far and `r` its row.
int SuggestRow(const Dice& dice, const ScoreCard& card) {
  int b = 0, r = Chance;
  const int sum = DiceSum(dice);
  if (IsFourOfAKind(dice) && card[FourOfAKind] == Unfilled && b < sum) {
    b = sum;
    r = FourOfAKind;
  }
  if (IsThreeOfAKind(dice) && card[ThreeOfAKind] == Unfilled && b < sum) {
    b = sum;
    r = ThreeOfAKind;
  }
  // Replaces a three or four of a kind even at a lower value: 5 5 5 2 3 moves from 20 there to 15
  // in Fives when both are open.
  for (int f = 1; f <= 6; ++f)
    if (CountOf(dice, f) >= 3 && card[f] == Unfilled) {
      b = FaceSum(dice, f);
      r = f;
    }
  if (IsFullHouse(dice) && card[FullHouse] == Unfilled && b < 25) {
    b = 25;
    r = FullHouse;
  }
  if (IsSmallStraight(dice) && card[SmallStraight] == Unfilled && b < 30) {
    b = 30;
    r = SmallStraight;
  }
  if (IsLargeStraight(dice) && card[LargeStraight] == Unfilled && b <= 40) {
    b = 40;
    r = LargeStraight;
  }
  // Any value but 0 will do: the slot is open or already holds a quintle. A slot given up for 0
  // takes no more.
  if (IsQuintle(dice) && card[QuintleSlot] != 0) {
    b = 50;
    r = QuintleSlot;
  }
  // Chance is taken, so the first open slot stands in; the passes below may still find a better
  // one.
  if (r == Chance && card[Chance] != Unfilled && !CardComplete(card)) {
    for (int s = 1; s <= 14; ++s)
      if (s != BonusSlot && card[s] == Unfilled) {
        r = s;
        break;
      }
  }
  // Nothing has scored yet: the lowest open face with a pair goes first, then the lowest with a
  // single die. Chance remains only if no rolled face is open.
  if (b == 0) {
    for (int f = 1; f <= 6; ++f)
      if (CountOf(dice, f) >= 2 && card[f] == Unfilled) {
        r = f;
        b = 2 * f;
        break;
      }
  }
  if (b == 0) {
    for (int f = 1; f <= 6; ++f)
      if (CountOf(dice, f) >= 1 && card[f] == Unfilled) {
        r = f;
        b = f;
        break;
      }
  }
  return CardComplete(card) ? 15 : r;
}

int CursorLeft(int c) {
  // From 14 this lands on 7, the bonus slot, and so moves on to 6.
  if (c > 7) c -= 7;
  return c == 7 ? 6 : c;
}
int CursorRight(int c) { return c < 8 ? c + 7 : c; }
int CursorUp(int c) {
  if (c > 1) --c;
  return c == 7 ? 6 : c;
}
int CursorDown(int c) {
  if (c < 14) ++c;
  return c == 7 ? 8 : c;
}

// The same seed gives the same rolls. Face stays on this sequence until UseSystemRandom is called.
void DiceRng::Seed(std::uint64_t seed) {
  fixed_ = true;
  state_ = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
}

namespace {

// Fills `buf` from the kernel's random source; false only when neither
// getrandom nor /dev/urandom gives anything.
bool SystemBytes(unsigned char* buf, std::size_t n) {
  // Short reads add up in `got`, and the second source carries on from there. Success means all
  // `n` bytes were filled.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(buf + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == n) return true;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (got < n) {
    const ssize_t r = read(fd, buf + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (!(r < 0 && errno == EINTR)) {
      break;
    }
  }
  close(fd);
  return got == n;
}

}  // namespace

void DiceRng::UseSystemRandom() {
  fixed_ = false;
  // A fresh block: nothing of an earlier one is reused.
  used_ = SystemBytes(buf_, sizeof buf_) ? 0 : sizeof buf_;
}

int DiceRng::SystemFace() {
  for (;;) {
    if (used_ == sizeof buf_) {
      if (!SystemBytes(buf_, sizeof buf_)) {
        // No random source at all: a sequence of its own from the moment
        // and the process, never the bare clock.
        Seed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(this));
        // Seed has set fixed_, so this call takes the other branch and cannot come back here.
        return Face();
      }
      used_ = 0;
    }
    // 252 is the largest multiple of 6 in a byte: the bytes above it are
    // dropped so that every face is equally likely.
    const unsigned char b = buf_[used_++];
    // Each face gets 42 of the 252 values; 251 gives 6, while 252 to 255 draw another byte.
    if (b < 252) return b % 6 + 1;
  }
}

int DiceRng::Face() {
  if (!fixed_) return SystemFace();
  // splitmix64, then rejection so that every face is equally likely.
  for (;;) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    auto v = static_cast<std::uint32_t>(z >> 32);
    // 2^32 leaves 4 over when divided by 6, so the top four values are drawn again.
    if (v < 4294967292u) return static_cast<int>(v % 6) + 1;
  }
}
