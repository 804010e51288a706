// Direct video writes: strings, rectangles, scrolling, frames and windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/video_window.h"

namespace {

// Every cell gets a character and attribute of its own, so any move shows.
void Pattern(VideoMemory& v) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      v.Put(c, r, Cell{static_cast<std::uint8_t>('0' + (r * 7 + c) % 70), static_cast<std::uint8_t>(r)});
}

Cell PatternAt(int col, int row) {
  return Cell{static_cast<std::uint8_t>('0' + (row * 7 + col) % 70), static_cast<std::uint8_t>(row)};
}

TEST(VideoWindow, ScrollingRowsOneToTwentyThreeKeepsTheStatusRows) {
  VideoMemory v;
  Pattern(v);
  ScrollUp(v, 1, 1, 80, 23);
  for (int r = 1; r <= 22; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(v.Get(c, r), PatternAt(c, r + 1)) << c << "," << r;
  for (int c = 1; c <= 80; ++c) {
    // Row 23 is blank; its attributes stay those the row had before.
    EXPECT_EQ(v.Get(c, 23).ch, ' ') << c;
    EXPECT_EQ(v.Get(c, 23).attr, PatternAt(c, 23).attr) << c;
    EXPECT_EQ(v.Get(c, 24), PatternAt(c, 24)) << c;
    EXPECT_EQ(v.Get(c, 25), PatternAt(c, 25)) << c;
  }
}

TEST(VideoWindow, ScrollingAnInnerRectangleLeavesTheRestAlone) {
  VideoMemory v;
  Pattern(v);
  ScrollUp(v, 10, 5, 20, 8);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const bool inside = c >= 10 && c <= 20 && r >= 5 && r <= 8;
      if (!inside) {
        ASSERT_EQ(v.Get(c, r), PatternAt(c, r)) << c << "," << r;
      } else if (r < 8) {
        ASSERT_EQ(v.Get(c, r), PatternAt(c, r + 1)) << c << "," << r;
      } else {
        ASSERT_EQ(v.Get(c, r).ch, ' ');
      }
    }
}

struct BorderCase {
  int style;
  std::uint8_t tl, tr, bl, br, h, v;
};

TEST(VideoWindow, FramesInEveryBorderStyle) {
  const BorderCase cases[] = {
      {0, 32, 32, 32, 32, 32, 32},        {1, 218, 191, 192, 217, 196, 179},
      {2, 201, 187, 200, 188, 205, 186},  {3, 214, 183, 211, 189, 196, 186},
      {4, 213, 184, 212, 190, 205, 179},  {5, 5, 5, 5, 5, 5, 5},  // any other value is the character itself
      {42, '*', '*', '*', '*', '*', '*'}, {219, 219, 219, 219, 219, 219, 219},
  };
  for (const BorderCase& b : cases) {
    SCOPED_TRACE(b.style);
    VideoMemory v;
    Pattern(v);
    FrameRect(v, 5, 3, 12, 7, 14, 1, b.style);  // yellow on blue
    const std::uint8_t attr = 0x1E;
    auto is = [&](int c, int r, std::uint8_t ch) {
      EXPECT_EQ(v.Get(c, r).ch, ch) << c << "," << r;
      EXPECT_EQ(v.Get(c, r).attr, attr) << c << "," << r;
    };
    is(5, 3, b.tl);
    is(12, 3, b.tr);
    is(5, 7, b.bl);
    is(12, 7, b.br);
    for (int c = 6; c <= 11; ++c) {
      is(c, 3, b.h);
      is(c, 7, b.h);
    }
    for (int r = 4; r <= 6; ++r) {
      is(5, r, b.v);
      is(12, r, b.v);
      for (int c = 6; c <= 11; ++c) EXPECT_EQ(v.Get(c, r), PatternAt(c, r)) << "inside " << c << "," << r;
    }
    EXPECT_EQ(v.Get(4, 3), PatternAt(4, 3));
    EXPECT_EQ(v.Get(13, 7), PatternAt(13, 7));
    EXPECT_EQ(v.Get(5, 2), PatternAt(5, 2));
    EXPECT_EQ(v.Get(5, 8), PatternAt(5, 8));
  }
}

TEST(VideoWindow, WindowIsFrameAndFilledInside) {
  VideoMemory v;
  Pattern(v);
  Window(v, 2, 2, 9, 6, 15, 4, 2);  // white on red, double
  EXPECT_EQ(v.Get(2, 2).ch, 201);
  EXPECT_EQ(v.Get(9, 6).ch, 188);
  for (int r = 3; r <= 5; ++r)
    for (int c = 3; c <= 8; ++c) EXPECT_EQ(v.Get(c, r), (Cell{' ', 0x4F})) << c << "," << r;
  EXPECT_EQ(v.Get(10, 4), PatternAt(10, 4));
  EXPECT_EQ(v.Get(1, 4), PatternAt(1, 4));
}

TEST(VideoWindow, StyleZeroWindowIsASolidBlock) {
  VideoMemory v;
  Pattern(v);
  Window(v, 1, 24, 80, 25, 0, 7, 0);  // the grey bar of the status line
  for (int r = 24; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(v.Get(c, r), (Cell{' ', 0x70})) << c << "," << r;
  EXPECT_EQ(v.Get(80, 23), PatternAt(80, 23));
}

TEST(VideoWindow, RepeatRunRules) {
  EXPECT_EQ(RepeatRun(0, '-'), "");
  EXPECT_EQ(RepeatRun(-3, '-'), "");
  EXPECT_EQ(RepeatRun(1, '-'), "-");
  EXPECT_EQ(RepeatRun(80, '-'), std::string(80, '-'));
  EXPECT_EQ(RepeatRun(81, '-'), "-");  // above 80: a single character
  EXPECT_EQ(RepeatRun(1000, '='), "=");
}

TEST(VideoWindow, AttributeIsBackgroundTimesSixteenPlusForeground) {
  EXPECT_EQ(Attribute(15, 0), 0x0F);
  EXPECT_EQ(Attribute(0, 7), 0x70);
  EXPECT_EQ(Attribute(14, 1), 0x1E);
  EXPECT_EQ(Attribute(2, 8), 0x82);   // a background of 8 sets the blink bit
  EXPECT_EQ(Attribute(1, 16), 0x01);  // 8 bits
}

TEST(VideoWindow, FillStopsAtColumnEighty) {
  VideoMemory v;
  Pattern(v);
  FillRect(v, 75, 3, 90, 4, 0, 3);
  for (int r = 3; r <= 4; ++r) {
    for (int c = 75; c <= 80; ++c) EXPECT_EQ(v.Get(c, r), (Cell{' ', 0x30})) << c << "," << r;
    for (int c = 1; c <= 74; ++c) EXPECT_EQ(v.Get(c, r), PatternAt(c, r)) << c << "," << r;
  }
  // Nothing ran on into the next rows.
  for (int c = 1; c <= 20; ++c) EXPECT_EQ(v.Get(c, 5), PatternAt(c, 5));
}

TEST(VideoWindow, StringsRunOnInMemoryOrderAndStopAtTheEnd) {
  VideoMemory v;
  WriteAttrString(v, 79, 3, 0x1F, "abcd");
  EXPECT_EQ(v.Get(79, 3), (Cell{'a', 0x1F}));
  EXPECT_EQ(v.Get(80, 3), (Cell{'b', 0x1F}));
  EXPECT_EQ(v.Get(1, 4), (Cell{'c', 0x1F}));
  EXPECT_EQ(v.Get(2, 4), (Cell{'d', 0x1F}));

  VideoMemory w;
  Pattern(w);
  WriteAttrString(w, 79, 25, 0x1F, "xyz-past-the-end");
  EXPECT_EQ(w.Get(79, 25).ch, 'x');
  EXPECT_EQ(w.Get(80, 25).ch, 'y');
  EXPECT_EQ(w.Get(1, 1), PatternAt(1, 1));  // nothing wrapped to the top

  WriteString(w, 3, 2, "hi");  // characters only
  EXPECT_EQ(w.Get(3, 2), (Cell{'h', PatternAt(3, 2).attr}));
  EXPECT_EQ(w.Get(4, 2), (Cell{'i', PatternAt(4, 2).attr}));
  WriteString(w, 80, 25, "ab");
  EXPECT_EQ(w.Get(80, 25).ch, 'a');
}

TEST(VideoWindow, SaveRestoreAndMove) {
  VideoMemory v;
  Pattern(v);
  std::vector<Cell> saved;
  SaveRect(v, 3, 4, 6, 5, saved);
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_EQ(saved[0], PatternAt(3, 4));
  EXPECT_EQ(saved[4], PatternAt(3, 5));  // row after row
  FillRect(v, 3, 4, 6, 5, 0, 0);
  RestoreRect(v, 3, 4, 6, 5, saved);
  for (int r = 4; r <= 5; ++r)
    for (int c = 3; c <= 6; ++c) EXPECT_EQ(v.Get(c, r), PatternAt(c, r));

  MoveRect(v, 3, 4, 6, 5, 40, 10);
  for (int r = 0; r <= 1; ++r)
    for (int c = 0; c <= 3; ++c) EXPECT_EQ(v.Get(40 + c, 10 + r), PatternAt(3 + c, 4 + r));
  EXPECT_EQ(v.Get(3, 4), PatternAt(3, 4));  // a move copies
  EXPECT_EQ(v.Get(44, 10), PatternAt(44, 10));

  // Overlapping move down by one row: the source is taken whole first.
  VideoMemory o;
  Pattern(o);
  MoveRect(o, 1, 1, 80, 3, 1, 2);
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(o.Get(c, 2), PatternAt(c, 1));
    EXPECT_EQ(o.Get(c, 4), PatternAt(c, 3));
  }
}

TEST(VideoWindow, CoordinatesPastTheScreenNeverReachOutsideTheBuffer) {
  VideoMemory v;
  Pattern(v);
  std::vector<Cell> buf;
  SaveRect(v, 70, 20, 90, 30, buf);
  ASSERT_EQ(buf.size(), 21u * 11u);
  EXPECT_EQ(buf[11], PatternAt(1, 21));  // column 81 of row 20 is, in memory, column 1 of row 21
  EXPECT_EQ(buf[6 * 21], Cell{});        // rows past 25 read blank

  // Rows 26 and on read blank, so the bottom row of the screen scrolls in blank.
  ScrollUp(v, 1, 24, 80, 40);
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(v.Get(c, 24), PatternAt(c, 25));
    EXPECT_EQ(v.Get(c, 25), Cell{});
  }

  // Wild rectangles: whatever lands on the screen, nothing lands outside it
  // (the sanitizer build watches).
  FrameRect(v, -5, -5, 200, 300, 7, 0, 1);
  FillRect(v, -10, 30, 5, 40, 7, 0);
  WriteAttrString(v, -100, -100, 0x07, "abc");
  MoveRect(v, 1, 1, 80, 25, 40, 20);
  const Cell before = v.Get(4, 1);
  RestoreRect(v, 1, 1, 80, 25, std::vector<Cell>(3, Cell{'#', 0x4E}));  // a short buffer
  EXPECT_EQ(v.Get(3, 1), (Cell{'#', 0x4E}));
  EXPECT_EQ(v.Get(4, 1), before);  // restored no further than the buffer went
}

}  // namespace
