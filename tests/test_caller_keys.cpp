// The reading of the caller's cursor keys: sequences become keypad digits,
// everything else comes through as sent, and time is passed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_keys.h"

namespace {

// One byte with its arrival time. The times within a case never go backwards.
struct Timed {
  std::uint8_t b;
  std::int64_t at_ms;
};

// Feeds bytes at their times, then takes every key ready at `end_ms`.
std::string Keys(const std::vector<Timed>& in, std::int64_t end_ms) {
  CallerKeys k;
  std::string out;
  for (const Timed& t : in) {
    // Keys are taken after each byte at that byte's time, so a held escape whose wait has run out
    // comes out before the end of the input.
    k.Feed(t.b, t.at_ms);
    while (k.Ready(t.at_ms)) out.push_back(static_cast<char>(k.Take()));
  }
  while (k.Ready(end_ms)) out.push_back(static_cast<char>(k.Take()));
  return out;
}

TEST(CallerKeysTest, CursorKeysAreKeypadDigitsOtherBytesAsSent) {
  struct Case {
    const char* what;
    std::vector<Timed> in;
    std::int64_t end_ms;
    std::string want;
  };
  // The wait is 100 ms and counts from the escape, not from the latest byte: with '[' at 10, both
  // are given up at 100. A second escape releases the first and starts a new sequence. Its
  // expected text is split in two because "\x1b4" would be read as one hex escape.
  const Case cases[] = {
      {"up", {{27, 0}, {'[', 0}, {'A', 0}}, 0, "8"},
      {"down", {{27, 0}, {'[', 0}, {'B', 0}}, 0, "2"},
      {"right", {{27, 0}, {'O', 0}, {'C', 0}}, 0, "6"},
      {"left", {{27, 0}, {'O', 0}, {'D', 0}}, 0, "4"},
      {"split across reads", {{27, 0}, {'[', 40}, {'A', 90}}, 90, "8"},
      {"lone escape given up", {{27, 0}}, 100, "\x1b"},
      {"lone escape still waited for", {{27, 0}}, 99, ""},
      {"escape then a letter", {{27, 0}, {'x', 5}}, 5, "\x1bx"},
      {"escape bracket other", {{27, 0}, {'[', 1}, {'Z', 2}}, 2, "\x1b[Z"},
      {"rest too late", {{27, 0}, {'[', 150}, {'A', 160}}, 160, "\x1b[A"},
      {"half a key given up", {{27, 0}, {'[', 10}}, 100, "\x1b["},
      {"two escapes",
       {{27, 0}, {27, 1}, {'[', 2}, {'D', 3}},
       3,
       "\x1b"
       "4"},
      {"keys around a key", {{'1', 0}, {27, 1}, {'[', 1}, {'C', 1}, {'\r', 2}}, 2, "16\r"},
      {"plain keys never wait", {{'a', 0}, {'b', 0}}, 0, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.in, c.end_ms), c.want) << c.what;
}

TEST(CallerKeysTest, TimeMattersOnlyWhileASequenceIsHeld) {
  CallerKeys k;
  EXPECT_FALSE(k.Holding());
  // This key is left untaken on purpose, to show that Holding is about a started sequence only and
  // not about keys waiting to be taken.
  k.Feed('a', 0);
  EXPECT_FALSE(k.Holding());
  k.Feed(27, 1000);
  EXPECT_TRUE(k.Holding());
  EXPECT_EQ(k.MsUntilGiveUp(1030), CallerKeys::kSequenceWaitMs - 30);
  // Long past the end of the wait the result stops at zero instead of going negative.
  EXPECT_EQ(k.MsUntilGiveUp(5000), 0);
  ASSERT_TRUE(k.Ready(1030));  // the 'a' is there meanwhile
  EXPECT_EQ(k.Take(), 'a');
  // With the 'a' gone only the escape is left, and after 30 ms it may still become a cursor key.
  EXPECT_FALSE(k.Ready(1030));
  EXPECT_TRUE(k.Ready(1100));
  EXPECT_EQ(k.Take(), 27);
  EXPECT_FALSE(k.Holding());
}

}  // namespace
