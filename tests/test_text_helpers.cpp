// The door layer's small text functions: justifying, centring, words,
// capitalisation, numbers from drop files, hexadecimal words.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "door/text_helpers.h"

namespace {

// Holds the text functions to exact results, chiefly at their edges: empty text, zero and negative
// widths, text longer than its field and results that would pass 255 characters. Most tests walk a
// small table of inputs and wanted results, and print the input when a row fails. They share no
// state, so a row or a test can be added or moved freely.
struct PadCase {
  const char* text;
  int width;
  const char* left;   // PadLeft
  const char* right;  // PadRight
};

TEST(TextHelpers, PadLeftAndRightFillOrCut) {
  const PadCase cases[] = {
      {"7", 3, "  7", "7  "},   {"abcd", 2, "ab", "ab"},  // too long: the first width characters, on both sides
      {"abc", 3, "abc", "abc"}, {"", 4, "    ", "    "}, {"abc", 0, "", ""}, {"abc", -2, "", ""},
  };
  for (const PadCase& c : cases) {
    EXPECT_EQ(PadLeft(c.text, c.width), c.left) << c.text << " " << c.width;
    EXPECT_EQ(PadRight(c.text, c.width), c.right) << c.text << " " << c.width;
  }
}

// The cap takes blanks, not text: the x is still last, behind 254 blanks. CenterPad limits the
// width before it halves, so (255 - 2) div 2 = 126 blanks go in front, not 499; filled, 126 + 2 +
// 127 makes 255.
TEST(TextHelpers, PaddingNeverPassesTheStringCapacity) {
  EXPECT_EQ(PadLeft("x", 1000).size(), 255u);
  EXPECT_EQ(PadRight("x", 1000).size(), 255u);
  EXPECT_EQ(PadLeft("x", 1000).back(), 'x');
  EXPECT_EQ(CenterPad("ab", 1000, false), std::string(126, ' ') + "ab");
  EXPECT_EQ(CenterPad("ab", 1000, true), std::string(126, ' ') + "ab" + std::string(127, ' '));
  EXPECT_EQ(RepeatChar(300, '-').size(), 255u);
}

struct CenterCase {
  const char* text;
  int width;
  bool fill;
  const char* want;
};

// An odd blank goes behind the text. A negative width returns the text whole, where PadLeft and
// PadRight return nothing.
TEST(TextHelpers, CenterPadAndCenterText) {
  const CenterCase cases[] = {
      {"ab", 7, true, "  ab   "},                                  // (7-2) div 2 = 2 in front, filled to 7
      {"ab", 7, false, "  ab"},       {"abc", 8, false, "  abc"},  // 5 div 2 = 2
      {"abcdef", 3, false, "abcdef"},                              // longer than the width: unchanged
      {"abcdef", 3, true, "abcdef"},  {"abc", 3, true, "abc"},    {"", 4, true, "    "},
      {"", 4, false, "  "},           {"ab", -5, true, "ab"},
  };
  for (const CenterCase& c : cases)
    EXPECT_EQ(CenterPad(c.text, c.width, c.fill), c.want) << c.text << " " << c.width << " " << c.fill;
  // CenterText agrees with CenterPad without fill: (6 - 2) div 2 = 2 blanks in front and none
  // behind.
  EXPECT_EQ(CenterText("abcdef", 3), "abcdef");
  EXPECT_EQ(CenterText("ab", 6), "  ab");
}

// A count beyond the text gives all of it without padding; zero or less gives an empty string.
TEST(TextHelpers, LeftCharsAndRepeatChar) {
  EXPECT_EQ(LeftChars("abcdef", 3), "abc");
  EXPECT_EQ(LeftChars("ab", 5), "ab");
  EXPECT_EQ(LeftChars("ab", 0), "");
  EXPECT_EQ(LeftChars("ab", -1), "");
  EXPECT_EQ(RepeatChar(3, '*'), "***");
  EXPECT_EQ(RepeatChar(0, '*'), "");
  EXPECT_EQ(RepeatChar(-4, '*'), "");
}

TEST(TextHelpers, NumbersToText) {
  EXPECT_EQ(LongToStr(0), "0");
  EXPECT_EQ(LongToStr(-5), "-5");
  EXPECT_EQ(LongToStr(1234567), "1234567");
  // The lowest value has no positive twin in 32 bits, so a conversion that negates first would
  // overflow here.
  EXPECT_EQ(LongToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(WordToStr(0), "0");
  EXPECT_EQ(WordToStr(65535), "65535");
}

struct WordsCase {
  const char* text;
  int n;
  const char* want;
};

// Only blanks part words, so "BAUD,N,8,1" is a single one. Asking for more words than there are
// returns them all.
TEST(TextHelpers, FirstWords) {
  const WordsCase cases[] = {
      {"", 1, ""},
      {"", 3, ""},
      {"2400 BAUD,N,8,1", 1, "2400"},
      {"2400 BAUD,N,8,1", 2, "2400 BAUD,N,8,1"},
      {"one two three", 2, "one two"},
      {"one two three", 5, "one two three"},
      {"one two ", 2, "one two"},  // no trailing space
      {"one", 0, ""},
      {"14400", 1, "14400"},
  };
  for (const WordsCase& c : cases) EXPECT_EQ(FirstWords(c.text, c.n), c.want) << c.text << " " << c.n;
}

// A letter is raised at the start and after a blank or hyphen, and lowered elsewhere. In "123abc"
// the a follows a digit, so it stays small.
TEST(TextHelpers, ProperNameCapitalisesEachPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"john smith", "John Smith"},
      {"mary-jane o'BRIEN", "Mary-Jane O'brien"},  // each hyphenated part; after an apostrophe lower case
      {"JEAN-PAUL", "Jean-Paul"},
      {"D'ARCY", "D'arcy"},
      {"", ""},
      {" leading", " Leading"},
      {"a  b", "A  B"},
      {"123abc", "123abc"},
      {"\x8e\x99 x", "\x8e\x99 X"},  // code page 437 letters stay as they are
      {"mcDONALD III", "Mcdonald Iii"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ProperName(in), want) << in;
}

TEST(TextHelpers, TrimAndUpper) {
  EXPECT_EQ(TrimLeft("   a b  "), "a b  ");
  EXPECT_EQ(TrimRight("   a b  "), "   a b");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimRight("    "), "");
  EXPECT_EQ(TrimRight("a\xff"), "a\xff");  // only the blank (32) is trimmed
  EXPECT_EQ(UpperText("Dice Den bbs 2"), "DICE DEN BBS 2");
  // Only the x is raised; the byte above 127 passes through unchanged.
  EXPECT_EQ(UpperText("\x84x"), "\x84X");
}

struct NumberCase {
  const char* text;
  std::int32_t want;
};

// The text must be a number to its last character, and failure is 0, so a caller cannot tell "4x5"
// from "0". Leading zeros do not mean octal: "0045" is 45, not 37.
TEST(TextHelpers, TextToNumber) {
  const NumberCase cases[] = {
      {"45", 45},
      {"   45", 45},  // leading blanks allowed
      {"45 ", 0},     // a trailing blank makes it no number
      {"-5", -5},
      {"+7", 7},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"4x5", 0},
      {"99999999999", 0},  // does not fit: no number
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"0045", 45},
      {"- 5", 0},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(TextToNumber(c.text), c.want) << '"' << c.text << '"';
}

// Small values keep their leading zeros, so the width is four even for 0.
TEST(TextHelpers, HexWordIsFourUpperCaseDigits) {
  EXPECT_EQ(HexWord(4660), "1234");
  EXPECT_EQ(HexWord(43981), "ABCD");
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexWord(0x00F0), "00F0");
  EXPECT_EQ(HexWord(65535), "FFFF");
}

}  // namespace
