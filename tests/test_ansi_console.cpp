// The DOS console device: the ANSI driver's behaviour on the cells of video memory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/video.h"

using namespace std::string_literals;

namespace {

const std::string E = "\x1b[";  // the start of every sequence

// Successive cells from (col, row) that must hold `text`, each with `attr`
// unless it is -1.
struct Want {
  int col, row;
  std::string text;
  int attr = -1;
};

// One row of the table: the bytes to write and the state they must leave. A zero col leaves the
// row unchecked too, which is why the colour cases give 0, 0 and name only an attribute.
struct Case {
  const char* name;
  std::string in;
  int col = 0, row = 0;  // expected cursor; 0: not checked
  int attr = -1;         // expected current attribute; -1: not checked
  std::vector<Want> cells = {};
  int beeps = 0;
};

std::string Blank(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A row of 80 characters, so a later clear can be seen.
std::string FillRows(int rows) {
  // Needs no line ends, because the cursor wraps as soon as column 80 is written. FillRows(4)
  // leaves 'a' to 'd' on rows 1 to 4 and the cursor at the start of row 5; FillRows(25) has
  // already scrolled once, so that 'b' is on row 1 and row 25 is blank.
  std::string s;
  for (int r = 0; r < rows; ++r) s += std::string(80, static_cast<char>('a' + r));
  return s;
}

// Test names are enough in listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Attributes are DOS bytes: blink in bit 7, background in bits 4 to 6, bright in bit 3, foreground
// in bits 0 to 2. Red and blue trade places against the ANSI numbers, so 31 gives 4 and 34 gives
// 1. In "1;33;44m" the start value 0x07 becomes 0x0F with bright, 0x0E with yellow and 0x1E with
// the blue background. Colours replace only their own three bits; bright and blink last until a
// reset.
const std::vector<Case>& Cases() {
  // Sequences name the row first, the expectations the column: "5;10H" must end at 10, 5. The two
  // limits differ: a row beyond 25 cancels the whole move, while a column beyond 80 becomes 80. A
  // missing or zero number counts as 1 for positions and moves, but as a reset for colours, so
  // ";35m" drops an earlier bright.
  static const std::vector<Case> cases = {
      // Cursor position.
      {"GotoRowCol", E + "5;10H", 10, 5},
      {"GotoWithF", E + "3;4f", 4, 3},
      {"GotoMissingIsHome", E + "5;5H" + E + "H", 1, 1},
      {"GotoZeroIsOne", E + "5;5H" + E + "0;0H", 1, 1},
      {"GotoMissingRow", E + "5;5H" + E + ";7H", 7, 1},
      {"GotoRowOnly", E + "7H", 1, 7},
      {"GotoRowBeyond25Ignored", E + "5;6H" + E + "26;1H", 6, 5},
      {"GotoHugeRowIgnored", E + "5;6H" + E + "99999999999;1H", 6, 5},
      {"GotoColBeyond80Is80", E + "25;99H", 80, 25},
      {"GotoThenText", E + "2;3HXY", 5, 2, -1, {{3, 2, "XY", 0x07}}},
      // Relative moves stop at the edges.
      {"Up", E + "10;10H" + E + "3A", 10, 7},
      {"UpDefaultOne", E + "10;10H" + E + "A", 10, 9},
      {"UpZeroIsOne", E + "10;10H" + E + "0A", 10, 9},
      {"UpStopsAtTop", E + "10;10H" + E + "30A", 10, 1},
      {"UpHugeStopsAtTop", E + "10;10H" + E + "99999999999A", 10, 1},
      {"Down", E + "10;10H" + E + "4B", 10, 14},
      {"DownStopsAtBottom", E + "10;10H" + E + "40B", 10, 25},
      {"Right", E + "10;10H" + E + "5C", 15, 10},
      {"RightStopsAt80", E + "10;10H" + E + "99C", 80, 10},
      {"Left", E + "10;10H" + E + "2D", 8, 10},
      {"LeftStopsAt1", E + "10;10H" + E + "99D", 1, 10},
      {"MovesDoNotDraw", "ab" + E + "D" + E + "C", 3, 1, -1, {{1, 1, "ab "}}},
      // Save and restore.
      {"SaveRestore", E + "5;6H" + E + "s" + E + "10;10H" + E + "u", 6, 5},
      {"RestoreWithoutSaveIsHome", E + "10;10H" + E + "u", 1, 1},
      // Clears.
      {"ClearScreen2J",
       FillRows(25) + E + "44m" + E + "2J",
       1,
       1,
       0x17,
       {{1, 1, Blank(80), 0x17}, {1, 13, Blank(80), 0x17}, {1, 25, Blank(80), 0x17}}},
      {"ClearScreenJ", FillRows(3) + E + "J", 1, 1, 0x07, {{1, 1, Blank(80), 0x07}, {1, 3, Blank(80)}}},
      {"ClearScreen0J", FillRows(3) + E + "0J", 1, 1, -1, {{1, 1, Blank(80)}, {1, 2, Blank(80)}}},
      {"ClearScreen1J", FillRows(3) + E + "1J", 1, 1, -1, {{1, 1, Blank(80)}, {1, 2, Blank(80)}}},
      {"ClearToEol",
       FillRows(4) + E + "3;5H" + E + "41m" + E + "K",
       5,
       3,
       -1,
       {{1, 3, "cccc", 0x07}, {5, 3, Blank(76), 0x47}, {1, 2, std::string(80, 'b')}, {1, 4, std::string(80, 'd')}}},
      {"ClearToEolAnyParam", FillRows(2) + E + "1;3H" + E + "2K", 3, 1, -1, {{1, 1, "aa" + Blank(78)}}},
      {"ClearToEolAtColumn80", FillRows(1) + E + "1;80H" + E + "K", 80, 1, -1, {{1, 1, std::string(79, 'a') + " "}}},
      // SGR, in order.
      {"SgrReset", E + "1;5;44m" + E + "0m", 0, 0, 0x07},
      {"SgrEmptyIsReset", E + "1;5;44m" + E + "m", 0, 0, 0x07},
      {"SgrBright", E + "1m", 0, 0, 0x0F},
      {"SgrUnderlineIsBlue", E + "4m", 0, 0, 0x01},
      {"SgrUnderlineKeepsBright", E + "1;4m", 0, 0, 0x09},
      {"SgrBlink", E + "5m", 0, 0, 0x87},
      {"SgrReverse", E + "7m", 0, 0, 0x70},
      {"SgrReverseOverColours", E + "33;42m" + E + "7m", 0, 0, 0x70},
      {"SgrReverseKeepsBrightBlink", E + "1;5;7m", 0, 0, 0xF8},
      {"SgrHidden", E + "8m", 0, 0, 0x00},
      {"SgrHiddenKeepsBrightBlink", E + "36;5;1;8m", 0, 0, 0x88},
      {"SgrFgBlack", E + "30m", 0, 0, 0x00},
      {"SgrFgRed", E + "31m", 0, 0, 0x04},
      {"SgrFgGreen", E + "32m", 0, 0, 0x02},
      {"SgrFgYellow", E + "33m", 0, 0, 0x06},
      {"SgrFgBlue", E + "34m", 0, 0, 0x01},
      {"SgrFgMagenta", E + "35m", 0, 0, 0x05},
      {"SgrFgCyan", E + "36m", 0, 0, 0x03},
      {"SgrFgWhite", E + "37m", 0, 0, 0x07},
      {"SgrBgRedYellow", E + "33;41m", 0, 0, 0x46},
      {"SgrBgBlue", E + "44m", 0, 0, 0x17},
      {"SgrBgWhiteFgBlack", E + "47;30m", 0, 0, 0x70},
      {"SgrBgKeepsBlink", E + "5;46m", 0, 0, 0xB7},
      {"SgrBrightSurvivesColour", E + "1m" + E + "32m", 0, 0, 0x0A},
      {"SgrBrightAfterColour", E + "31;1m", 0, 0, 0x0C},
      {"SgrBrightSurvivesBackground", E + "1;31m" + E + "44m", 0, 0, 0x1C},
      {"SgrOnlyZeroClearsBright", E + "1;31m" + E + "0;32m", 0, 0, 0x02},
      {"SgrInOrder", E + "1;5;0;33m", 0, 0, 0x06},
      {"SgrMissingParamIsReset", E + "1;31m" + E + ";35m", 0, 0, 0x05},
      {"SgrUnknownIgnored", E + "1;2;3;6;9;22;25;38;39;48;49;90;99;107m", 0, 0, 0x0F},
      {"SgrUnknownKeepsColour", E + "1;34m" + E + "2;39;49m", 0, 0, 0x09},
      {"SgrManyParams", E + "1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m", 0, 0, 0x0F},
      {"SgrAttrOnGlyphs", E + "1;33;44mX" + E + "0mY", 3, 1, 0x07, {{1, 1, "X", 0x1E}, {2, 1, "Y", 0x07}}},
      // Other final bytes.
      {"UnknownFinalPrinted", "a" + E + "5z", 3, 1, -1, {{1, 1, "az"}}},
      {"UnknownFinalInColour", E + "31m" + E + "1;2Q", 2, 1, -1, {{1, 1, "Q", 0x04}}},
      {"KeyReassignmentSwallowed", E + "65;66p" + E + "0;59;\"DIR\";13p", 1, 1, -1, {{1, 1, "  "}}},
      {"StatusReportSwallowed", "x" + E + "6n", 2, 1, -1, {{1, 1, "x "}}},
      {"DisplayModeSwallowed", E + "=7h" + E + "?7l", 1, 1, -1, {{1, 1, " "}}},
      // Control bytes.
      {"CarriageReturn", "abc\rX", 2, 1, -1, {{1, 1, "Xbc"}}},
      {"LineFeedKeepsColumn", "abc\nX", 5, 2, -1, {{4, 2, "X"}, {1, 1, "abc"}}},
      {"BackspaceDoesNotErase", "abc\b", 3, 1, -1, {{1, 1, "abc"}}},
      {"BackspaceOverwrite", "abc\bZ", 4, 1, -1, {{1, 1, "abZ"}}},
      {"BackspaceAtColumnOne", "\b\bX", 2, 1, -1, {{1, 1, "X"}}},
      {"BellIsNotDrawn",
       "a\x07"
       "b",
       3,
       1,
       -1,
       {{1, 1, "ab "}},
       1},
      {"OtherControlsAreGlyphs",
       "\x01\x09\x0c\x1a\x7f"s + '\0' + "\x1b\x1b[m"s,
       8,
       1,
       -1,
       {{1, 1, "\x01\x09\x0c\x1a\x7f"s + '\0' + "\x1b"s}}},
      {"HighBytesAreGlyphs", "\xc9\xcd\xbb", 4, 1, -1, {{1, 1, "\xc9\xcd\xbb"}}},
      // Wrapping and scrolling.
      {"WrapsRightAfterColumn80", std::string(80, 'x'), 1, 2, -1, {{1, 1, std::string(80, 'x')}}},
      {"EightyThenCrLfLeavesEmptyLine", std::string(80, 'x') + "\r\ny", 2, 3, -1, {{1, 2, Blank(80)}, {1, 3, "y"}}},
      {"Column80ThenNext", E + "1;80HAB", 2, 2, -1, {{80, 1, "A"}, {1, 2, "B"}}},
      {"LineFeedAtRow25Scrolls",
       "top" + E + "25;1H" + E + "44mbot\n",
       4,
       25,
       -1,
       {{1, 1, Blank(80), 0x07}, {1, 24, "bot", 0x17}, {1, 25, Blank(80), 0x17}}},
      {"WrapAtRow25Scrolls", E + "25;79H" + E + "32mYZ", 1, 25, -1, {{79, 24, "YZ", 0x02}, {1, 25, Blank(80), 0x02}}},
      {"ScrollMovesEveryRow",
       FillRows(25) + "!",
       2,
       25,
       -1,
       {{1, 1, std::string(80, 'b')},
        {1, 23, std::string(80, 'x')},
        {1, 24, std::string(80, 'y')},
        {1, 25, "!" + Blank(79)}}},
  };
  // The table is built on the first call and shared afterwards. Its scrolling cases also fix the
  // colour of the new bottom row, which takes the current attribute: after "44m" a line feed on
  // row 25 leaves blanks of 0x17 there, while the rows that moved up keep their own.
  return cases;
}

// Cells, cursor, attribute and beeps of a console after some writes.
struct Result {
  std::vector<Cell> cells;
  int col = 0, row = 0;
  int attr = 0;
  int beeps = 0;
  // Compares cells with their attributes, cursor, current attribute and beeps, so two runs are
  // equal only if nothing visible or audible differs.
  bool operator==(const Result&) const = default;
};

// Starts from a new screen and console on each call, so runs cannot affect one another; within a
// call the writes share one console, which must carry an unfinished sequence from one write to the
// next.
Result Feed(const std::vector<std::string>& writes) {
  VideoMemory video;
  AnsiConsole console(video);
  Result r;
  // The callback holds a reference to the local result, and the console that owns it ends with
  // this function.
  console.on_beep = [&r] { ++r.beeps; };
  for (const std::string& w : writes) console.Write(w);
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col) r.cells.push_back(video.Get(col, row));
  r.col = video.cursor_col;
  r.row = video.cursor_row;
  r.attr = console.attribute();
  return r;
}

class AnsiConsoleCase : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiConsoleCase, Cells) {
  const Case& c = GetParam();
  VideoMemory video;
  AnsiConsole console(video);
  int beeps = 0;
  console.on_beep = [&beeps] { ++beeps; };
  console.Write(c.in);
  // Column 0 does not exist on the screen, so it can stand for "not checked".
  if (c.col) {
    EXPECT_EQ(video.cursor_col, c.col);
    EXPECT_EQ(video.cursor_row, c.row);
  }
  // Here the mark is -1 and not 0, since 0x00, black on black, is a real expectation, as in
  // SgrHidden.
  if (c.attr >= 0) {
    EXPECT_EQ(console.attribute(), c.attr);
  }
  for (const Want& w : c.cells) {
    for (std::size_t i = 0; i < w.text.size(); ++i) {
      const int col = w.col + static_cast<int>(i);
      Cell cell = video.Get(col, w.row);
      // The cast matters for bytes from 0x80 up: where char is signed, 0xC9 would be compared as a
      // negative number and never match the cell.
      EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(w.text[i])) << "at column " << col << ", row " << w.row;
      if (w.attr >= 0) {
        EXPECT_EQ(cell.attr, w.attr) << "at column " << col << ", row " << w.row;
      }
    }
  }
  // Checked for every case, so those without a BEL also show that nothing beeped.
  EXPECT_EQ(beeps, c.beeps);
}

// A sequence cut anywhere between two writes acts as if written whole.
TEST_P(AnsiConsoleCase, SplitAnywhereActsAsWhole) {
  const Case& c = GetParam();
  const Result whole = Feed({c.in});
  // Both parts always hold at least one byte: the seven bytes of GotoRowCol are cut in six places,
  // among them between ESC and the bracket and inside the number 10.
  for (std::size_t k = 1; k < c.in.size(); ++k) {
    EXPECT_TRUE(Feed({c.in.substr(0, k), c.in.substr(k)}) == whole) << "split after byte " << k;
  }
  std::vector<std::string> bytes;
  // The count-and-character constructor keeps a NUL as a string of length one; a C string would
  // lose it.
  for (char b : c.in) bytes.emplace_back(1, b);
  EXPECT_TRUE(Feed(bytes) == whole) << "fed byte by byte";
}

// Text written whole takes the parser's quick paths; byte by byte it takes
// none: the screens must not differ, whatever the bytes.
TEST(AnsiConsole, WholeTextActsAsItsBytesOneByOne) {
  // ESC, the bracket and the semicolon are repeated so that random picks often form sequences or
  // broken beginnings of them. The NUL is added apart because the literal's conversion to a string
  // stops at the first one.
  const std::string alphabet = std::string("\x1b\x1b\x1b[[[[;;;0123456789mmHJKABCDsu\"'=?\r\n\b\a ab\xdb\x18") + '\0';
  // A constant seed gives the same texts on every run, so the round number in a failure is enough
  // to find its text again.
  unsigned seed = 12345;
  auto next = [&seed] {
    // A linear congruential step in unsigned arithmetic, where overflow wraps by definition. The
    // upper bits are returned because the low ones of such a generator repeat after short cycles.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Runs across a row's end and off the bottom of the screen, then random.
  const std::vector<std::string> fixed = {"\x1b[1;70H" + std::string(200, 'x'), "\x1b[25;1H" + std::string(250, 'y'),
                                          "\x1b[25;80Hz" + std::string(79, 'w') + "\r\n" + std::string(81, 'v')};
  // The three fixed texts come first, then 400 random ones.
  for (int round = 0; round < 400 + static_cast<int>(fixed.size()); ++round) {
    std::string text;
    if (round < static_cast<int>(fixed.size())) {
      // In the first text, 200 characters from column 70 take 11 cells of row 1, all of rows 2 and
      // 3, and 29 cells of row 4. The other two begin on row 25, so their wraps and line feed
      // scroll the screen.
      text = fixed[static_cast<std::size_t>(round)];
    } else {
      // Between 1 and 300 characters, never an empty text.
      const std::size_t n = 1 + next() % 300;
      for (std::size_t i = 0; i < n; ++i) text.push_back(alphabet[next() % alphabet.size()]);
    }
    VideoMemory whole_video, bytes_video;
    AnsiConsole whole(whole_video), bytes(bytes_video);
    whole.Write(text);
    // Uses the overload for a single byte, and the cast keeps high bytes such as 0xDB from turning
    // negative on the way.
    for (char c : text) bytes.Write(static_cast<std::uint8_t>(c));
    bool same = whole.attribute() == bytes.attribute() && whole_video.cursor_col == bytes_video.cursor_col &&
                whole_video.cursor_row == bytes_video.cursor_row;
    // The flag in both conditions ends the scan at the first cell that differs.
    for (int row = 1; row <= kRows && same; ++row)
      for (int col = 1; col <= kCols && same; ++col) same = whole_video.Get(col, row) == bytes_video.Get(col, row);
    // ASSERT leaves the test at the first bad round, where EXPECT would go on through the rest.
    ASSERT_TRUE(same) << "round " << round;
  }
}

// Runs both parameterised tests on each row of the table. The row's name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(Table, AnsiConsoleCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(AnsiConsole, StartsHomeInGreyOnBlack) {
  VideoMemory video;
  AnsiConsole console(video);
  // Read before the first write, so it shows the starting attribute and not one set by output.
  EXPECT_EQ(console.attribute(), 0x07);
  console.Write("A");
  EXPECT_EQ(video.Get(1, 1), (Cell{'A', 0x07}));
}

TEST(AnsiConsole, WritesAtTheBiosCursor) {
  VideoMemory video;
  AnsiConsole console(video);
  video.SetCursor(40, 12);  // moved by someone else, as BIOS calls do
  // The cursor lives in the video memory and the console continues from there: Q lands at column
  // 40 of row 12, the carriage return goes to column 1 and the line feed to row 13.
  console.Write("Q\r\n");
  EXPECT_EQ(video.Get(40, 12).ch, 'Q');
  EXPECT_EQ(video.cursor_col, 1);
  EXPECT_EQ(video.cursor_row, 13);
}

TEST(AnsiConsole, SaveSurvivesClearAndMoves) {
  VideoMemory video;
  AnsiConsole console(video);
  // The clear sends the cursor home and "5B" takes it down to row 6, so only the saved position
  // can bring it back to column 34, row 12.
  console.Write(E + "12;34H" + E + "s" + E + "2J" + E + "5B" + E + "u");
  EXPECT_EQ(video.cursor_col, 34);
  EXPECT_EQ(video.cursor_row, 12);
}

}  // namespace
