// Video memory: the PC's cell layout, and no coordinate reaching outside it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/video.h"

namespace {

// Reads the screen through Get in row order, left to right within a row, with both coordinates
// counted from 1. Two snapshots therefore compare cell by cell, and a stray write anywhere on the
// screen shows up as a difference.
std::vector<Cell> AllCells(const VideoMemory& v) {
  std::vector<Cell> cells;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells.push_back(v.Get(c, r));
  return cells;
}

TEST(VideoMemory, StartsBlankGreyOnBlack) {
  VideoMemory v;
  for (const Cell& c : AllCells(v)) ASSERT_EQ(c, (Cell{' ', 0x07}));
  EXPECT_EQ(v.cursor_col, 1);
  EXPECT_EQ(v.cursor_row, 1);
}

// The cells are made on the first write and may be given back: a copy is
// a screen of its own, and a forgotten screen reads blank again, with its
// generation moved on so that a presenter looks again.
TEST(VideoMemory, CopiesAreTheirOwnAndAForgottenScreenIsBlank) {
  VideoMemory v;
  // Copied before any write, so this covers copying a screen whose cells have not been made yet;
  // the later Put to v must not show through it.
  VideoMemory blank_copy = v;
  v.Put(3, 4, Cell{'x', 0x1E});
  VideoMemory copy = v;
  copy.Put(3, 4, Cell{'y', 0x07});
  EXPECT_EQ(v.Get(3, 4), (Cell{'x', 0x1E}));
  EXPECT_EQ(copy.Get(3, 4), (Cell{'y', 0x07}));
  EXPECT_EQ(blank_copy.Get(3, 4), (Cell{' ', 0x07}));
  // Two bytes a cell and 160 a row: column 3 of row 4 is at 3 * 160 + 2 * 2 = 484, with its
  // attribute at 485.
  EXPECT_EQ(v.Byte((4 - 1) * 160 + (3 - 1) * 2), 'x');
  EXPECT_EQ(v.Byte((4 - 1) * 160 + (3 - 1) * 2 + 1), 0x1E);
  blank_copy = v;
  EXPECT_EQ(blank_copy.Get(3, 4), (Cell{'x', 0x1E}));
  const auto g = v.generation();
  v.forget();
  EXPECT_NE(v.generation(), g);
  for (const Cell& c : AllCells(v)) ASSERT_EQ(c, (Cell{' ', 0x07}));
  EXPECT_EQ(v.Byte(0), ' ');
  EXPECT_EQ(v.Byte(1), 0x07);
  // A forgotten screen must take writes again, right up to its last cell.
  v.Fill('.', 0x1E);
  EXPECT_EQ(v.Get(80, 25), (Cell{'.', 0x1E}));
}

TEST(VideoMemory, WritesOutsideTheScreenAreIgnored) {
  VideoMemory v;
  v.Fill('.', 0x1E);
  const std::vector<Cell> before = AllCells(v);
  // Checking only the final offset would not be enough: column 81 of row 1 works out to byte 160,
  // which is column 1 of row 2. The INT_MIN and INT_MAX entries would overflow if arithmetic came
  // before the range check.
  const int outside[][2] = {{0, 1},
                            {81, 1},
                            {1, 0},
                            {1, 26},
                            {0, 0},
                            {81, 26},
                            {-1, 5},
                            {5, -1},
                            {INT_MIN, 1},
                            {1, INT_MAX},
                            {INT_MAX, INT_MAX},
                            {-80, 2},
                            {161, 1},
                            {1, 2001}};
  for (const auto& p : outside) {
    v.Put(p[0], p[1], Cell{'X', 0x4F});
    EXPECT_EQ(v.Get(p[0], p[1]), Cell{}) << p[0] << "," << p[1];
  }
  // Catches a write that landed on some other cell, which the Get of the same bad coordinates
  // cannot show.
  EXPECT_EQ(AllCells(v), before);
}

TEST(VideoMemory, CornersAreInside) {
  VideoMemory v;
  const int corners[][2] = {{1, 1}, {80, 1}, {1, 25}, {80, 25}};
  for (const auto& p : corners) v.Put(p[0], p[1], Cell{'#', 0x70});
  for (const auto& p : corners) EXPECT_EQ(v.Get(p[0], p[1]), (Cell{'#', 0x70}));
  EXPECT_EQ(v.Get(2, 1).ch, ' ');
  EXPECT_EQ(v.Get(79, 25).ch, ' ');
}

TEST(VideoMemory, BytesAtThePcOffsets) {
  VideoMemory v;
  v.Put(1, 1, Cell{'A', 0x12});
  v.Put(80, 1, Cell{'B', 0x34});
  v.Put(1, 2, Cell{'C', 0x56});
  v.Put(80, 25, Cell{'D', 0x78});
  EXPECT_EQ(v.Byte(0), 'A');
  EXPECT_EQ(v.Byte(1), 0x12);
  EXPECT_EQ(v.Byte(158), 'B');
  EXPECT_EQ(v.Byte(159), 0x34);
  EXPECT_EQ(v.Byte(160), 'C');
  EXPECT_EQ(v.Byte(161), 0x56);
  // 24 * 160 + 79 * 2 = 3998, so the last attribute is byte 3999 and 4000 is the first offset past
  // the end.
  EXPECT_EQ(v.Byte(24 * 160 + 79 * 2), 'D');
  EXPECT_EQ(v.Byte(24 * 160 + 79 * 2 + 1), 0x78);
  EXPECT_EQ(v.Byte(-1), 0);
  EXPECT_EQ(v.Byte(4000), 0);
  EXPECT_EQ(v.Byte(INT_MAX), 0);
}

TEST(VideoMemory, CursorIsKeptOnTheScreen) {
  VideoMemory v;
  // Column and row asked for, then those expected. Each is clamped by itself: -5,12 becomes 1,12
  // with the row untouched.
  const int cases[][4] = {{0, 0, 1, 1}, {81, 26, 80, 25}, {-5, 12, 1, 12}, {40, 99, 40, 25}, {80, 25, 80, 25}};
  for (const auto& c : cases) {
    v.SetCursor(c[0], c[1]);
    EXPECT_EQ(v.cursor_col, c[2]) << c[0] << "," << c[1];
    EXPECT_EQ(v.cursor_row, c[3]) << c[0] << "," << c[1];
  }
}

TEST(VideoMemory, EveryChangeIsSeen) {
  VideoMemory v;
  auto g = v.generation();
  v.Put(3, 3, Cell{'x', 0x07});
  EXPECT_NE(v.generation(), g);
  // Taken afresh so that the next check depends on Fill alone, not on the earlier Put.
  g = v.generation();
  v.Fill(' ', 0x07);
  EXPECT_NE(v.generation(), g);
}

TEST(VideoMemory, RowText) {
  VideoMemory v;
  v.Put(1, 7, Cell{'h', 0x07});
  v.Put(2, 7, Cell{'i', 0x4F});
  v.Put(80, 7, Cell{'!', 0x07});
  std::array<char, kCols> buf{};
  std::string_view row = v.RowText(7, buf);
  // The row comes at full width, with unwritten columns as spaces, so the character put in column
  // 80 is the last one.
  ASSERT_EQ(row.size(), 80u);
  EXPECT_EQ(row.substr(0, 3), "hi ");
  EXPECT_EQ(row.back(), '!');
}

TEST(VideoMemory, HiddenCursorShape) {
  VideoMemory v;
  EXPECT_FALSE(v.CursorHidden());
  v.cursor_shape = 0x2607;  // what HideCursor sets: start line bit 5
  EXPECT_TRUE(v.CursorHidden());
  // Differs from the hidden shape only in bit 0x2000, so that bit alone decides.
  v.cursor_shape = 0x0607;
  EXPECT_FALSE(v.CursorHidden());
}

}  // namespace
