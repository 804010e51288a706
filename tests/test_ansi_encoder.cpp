// The ANSI sequences: the door's colours byte for byte (they are what the
// caller's terminal reads), the sysop's attributes, positions and moves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/ansi_encoder.h"

namespace {

const std::string kEsc = "\x1b";

struct SeqCase {
  int bg, fg, blink;
  const char* want;
};

TEST(AnsiColor, ExamplesAndTheColourMap) {
  const SeqCase cases[] = {
      {0, 15, 0, "\x1b[0;1;37;40m"},
      {0, 14, 1, "\x1b[1;5;33;40m"},
      {7, 0, 0, "\x1b[0;0;30;47m"},
      {0, 8, 0, "\x1b[0;1;30;40m"},
      // PC order to ANSI order, foreground and background.
      {1, 1, 0, "\x1b[0;0;34;44m"},
      {2, 2, 0, "\x1b[0;0;32;42m"},
      {3, 3, 0, "\x1b[0;0;36;46m"},
      {4, 4, 0, "\x1b[0;0;31;41m"},
      {5, 5, 0, "\x1b[0;0;35;45m"},
      {6, 6, 0, "\x1b[0;0;33;43m"},
      {0, 12, 0, "\x1b[0;1;31;40m"},
      {0, 9, 1, "\x1b[1;5;34;40m"},
      {0, 7, 2, "\x1b[0;0;37;40m"},  // only 1 means blink
      {0, 7, 255, "\x1b[0;0;37;40m"},
      // Out of range: masked, and a background of 8 or more is black.
      {8, 7, 0, "\x1b[0;0;37;40m"},
      {15, 7, 0, "\x1b[0;0;37;40m"},
      {-1, 7, 0, "\x1b[0;0;37;40m"},
      {0, 16, 0, "\x1b[0;0;30;40m"},
      {0, 31, 0, "\x1b[0;1;37;40m"},
      {0, -1, 0, "\x1b[0;1;37;40m"},
  };
  for (const SeqCase& c : cases)
    EXPECT_EQ(AnsiColor(c.bg, c.fg, c.blink).view(), c.want) << c.bg << "," << c.fg << "," << c.blink;
}

TEST(AnsiColor, AnyIntegerGivesAWellFormedSequence) {
  for (int bg = -300; bg <= 300; bg += 7)
    for (int fg = -300; fg <= 300; fg += 3) {
      const std::string s(AnsiColor(bg, fg, fg & 1).view());
      ASSERT_EQ(s.size(), 12u) << bg << "," << fg;
      ASSERT_EQ(s.substr(0, 2), kEsc + "[");
      ASSERT_TRUE(s[6] == '3' && s[7] >= '0' && s[7] <= '7') << s.substr(1);
      ASSERT_TRUE(s[9] == '4' && s[10] >= '0' && s[10] <= '7' && s[11] == 'm') << s.substr(1);
    }
}

// Every PC attribute: reset, then bright and blink as they are set, then
// the colours in ANSI's order.
TEST(AnsiAttribute, EveryAttribute) {
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int a = 0; a < 256; ++a) {
    char want[32];
    std::snprintf(want, sizeof want, "\x1b[0;%s%s3%d;4%dm", a & 8 ? "1;" : "", a & 0x80 ? "5;" : "", ansi[a & 7],
                  ansi[(a >> 4) & 7]);
    EXPECT_EQ(AnsiAttribute(static_cast<std::uint8_t>(a)).view(), want) << a;
  }
  EXPECT_EQ(AnsiAttribute(0x1F).view(), "\x1b[0;1;37;44m");
  EXPECT_EQ(AnsiAttribute(0xCE).view(), "\x1b[0;1;5;33;41m");
}

TEST(AnsiCursor, PositionsAndMovesWithAnyNumbers) {
  EXPECT_EQ(AnsiCursorTo(1, 1).view(), "\x1b[1;1H");
  EXPECT_EQ(AnsiCursorTo(25, 80).view(), "\x1b[25;80H");
  EXPECT_EQ(AnsiCursorTo(0, 9).view(), "\x1b[0;9H");
  EXPECT_EQ(AnsiCursorTo(-3, 100).view(), "\x1b[-3;100H");
  EXPECT_EQ(AnsiCursorTo(INT_MIN, INT_MAX).view(), "\x1b[-2147483648;2147483647H");
  for (int n : {-100, -1, 0, 1, 9, 10, 99, 100, 12345, INT_MIN, INT_MAX}) {
    EXPECT_EQ(AnsiCursorTo(n, n).view(), "\x1b[" + std::to_string(n) + ";" + std::to_string(n) + "H") << n;
    EXPECT_EQ(AnsiCursorUp(n).view(), "\x1b[" + std::to_string(n) + "A") << n;
    EXPECT_EQ(AnsiCursorForward(n).view(), "\x1b[" + std::to_string(n) + "C") << n;
  }
}

TEST(AnsiColorNumber, PcOrderToAnsiOrder) {
  // black blue green cyan red magenta yellow white
  const int want[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(AnsiColorNumber(pc), want[pc]) << pc;
  EXPECT_EQ(AnsiColorNumber(9), AnsiColorNumber(1)) << "bright colours are their dark ones";
}

}  // namespace
