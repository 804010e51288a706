// Video memory as ANSI text for the sysop's terminal: a terminal that is
// not UTF-8 is sent only what changed; the last screen is left whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen_text.h"
#include "text.h"

using namespace std::string_literals;

namespace {

TEST(ChangedCellsTest, TheFirstFrameDrawsEverythingThenOnlyWhatChanged) {
  VideoMemory v;
  ChangedCells cells;
  const std::string first = cells.Frame(v);
  EXPECT_EQ(first.rfind("\x1b(U\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40m", 0), 0u) << "font, reset, clear, home, colour";
  EXPECT_EQ(Count(first, "\x1b[0;37;40m"), 1) << "one colour for a screen of one colour";
  EXPECT_EQ(Count(first, " "), kCols * kRows);
  EXPECT_EQ(Count(first, "H"), kRows + 1) << "a position per row, and the cursor's";
  EXPECT_EQ(cells.Frame(v), "\x1b[1;1H\x1b[?25h") << "nothing changed: the cursor only";

  // Two neighbours and a cell further on; the cursor hidden elsewhere.
  v.Put(10, 5, Cell{'A', 0x1E});
  v.Put(11, 5, Cell{'B', 0x1E});
  v.Put(3, 7, Cell{0xC9, 0x8C});
  v.cursor_col = 20;
  v.cursor_row = 12;
  v.cursor_shape |= 0x2000;  // hidden, as the BIOS cursor shape says
  EXPECT_EQ(cells.Frame(v), "\x1b[5;10H\x1b[0;1;33;44mAB\x1b[7;3H\x1b[0;1;5;31;40m\xC9\x1b[12;20H\x1b[?25l"s);

  cells.Restart();
  EXPECT_EQ(cells.Frame(v).rfind("\x1b(U\x1b[0m\x1b[2J", 0), 0u) << "drawn afresh";
}

TEST(ChangedCellsTest, ControlsAndTheOneByteCsiShowAsBlanks) {
  VideoMemory v;
  ChangedCells cells;
  cells.Frame(v);
  const std::uint8_t blanks[] = {0x00, 0x07, 0x1B, 0x1F, 0x7F, 0x9B};
  int col = 1;
  for (std::uint8_t b : blanks) v.Put(col++, 2, Cell{b, 0x17});
  v.Put(col, 2, Cell{0x9C, 0x17});
  EXPECT_EQ(cells.Frame(v), "\x1b[2;1H\x1b[0;37;44m      \x9C\x1b[1;1H\x1b[?25h"s);
}

TEST(LastScreenTextTest, EveryRowWholeAndTheCursorBack) {
  VideoMemory v;
  v.Put(1, 1, Cell{0xC9, 0x1F});
  v.Put(2, 1, Cell{0x01, 0x1F});
  v.cursor_col = 5;
  v.cursor_row = 20;
  const std::string bytes = LastScreenText(v, false);
  EXPECT_EQ(bytes.rfind("\x1b[0;1;37;44m\xC9 \x1b[0;37;40m"s, 0), 0u);
  EXPECT_EQ(Count(bytes, "\x1b[0m"), kRows) << "each row ends reset";
  EXPECT_EQ(Count(bytes, "\r\n"), kRows - 1);
  EXPECT_EQ(bytes.substr(bytes.size() - 13), "\x1b[0m\x1b[5A\r\x1b[4C");
  const std::string utf8 = LastScreenText(v, true);
  EXPECT_EQ(utf8.rfind("\x1b[0;1;37;44m\xE2\x95\x94\xE2\x98\xBA\x1b[0;37;40m"s, 0), 0u);
  // From the bottom row's start no move is needed.
  v.cursor_col = 1;
  v.cursor_row = kRows;
  const std::string home = LastScreenText(v, false);
  EXPECT_EQ(home.substr(home.size() - 5), "\x1b[0m\r");
}

}  // namespace
