/*
 * Draws text, fills, frames and windows into video memory, and saves, moves and scrolls rectangles
 * there. Columns and rows count from 1, and a rectangle includes its right column and bottom row.
 * Writes go through a zero-based linear index, and PutAt drops those off the screen. Larger
 * operations build on smaller ones: a move is a save and a restore, a scroll a move and a blanked
 * row, a window a frame and a fill.
 */
#include "door/video_window.h"

namespace {

constexpr int kCells = kCols * kRows;

// Border characters: top-left, top-right, bottom-left, bottom-right,
// horizontal, vertical.
struct Border {
  std::uint8_t tl, tr, bl, br, h, v;
};
Border BorderOf(int style) {
  switch (style) {
    case 0:
      return {32, 32, 32, 32, 32, 32};
    case 1:
      return {218, 191, 192, 217, 196, 179};
    case 2:
      return {201, 187, 200, 188, 205, 186};
    case 3:
      return {214, 183, 211, 189, 196, 186};
    case 4:
      return {213, 184, 212, 190, 205, 179};
    default: {
      // Any other style is itself the character code, cut to 8 bits, for all six places: 42 draws
      // the whole frame with character 42.
      auto c = static_cast<std::uint8_t>(style);
      return {c, c, c, c, c, c};
    }
  }
}

// Column 1 of row 1 is 0 and column 1 of row 2 is kCols. A column past the edge lands in the next
// row.
int Linear(int col, int row) { return (row - 1) * kCols + (col - 1); }
// Checks no range, so callers must test the index first.
Cell At(const VideoMemory& v, int index) { return v.Get(index % kCols + 1, index / kCols + 1); }
void PutAt(VideoMemory& v, int index, Cell c) {
  if (index >= 0 && index < kCells) v.Put(index % kCols + 1, index / kCols + 1, c);
}

}  // namespace

std::uint8_t Attribute(int fg, int bg) { return static_cast<std::uint8_t>(bg * 16 + fg); }

std::string RepeatRun(int n, char c) {
  if (n <= 0) return "";
  if (n > 80) return std::string(1, c);
  return std::string(static_cast<std::size_t>(n), c);
}

void WriteAttrString(VideoMemory& v, int col, int row, std::uint8_t attr, std::string_view text) {
  int at = Linear(col, row);
  for (std::size_t i = 0; i < text.size(); ++i)
    PutAt(v, at + static_cast<int>(i), Cell{static_cast<std::uint8_t>(text[i]), attr});
}

void WriteString(VideoMemory& v, int col, int row, std::string_view text) {
  int at = Linear(col, row);
  for (std::size_t i = 0; i < text.size(); ++i) {
    int idx = at + static_cast<int>(i);
    // Skips rather than stops, as a text starting before the first cell may still reach the
    // screen.
    if (idx < 0 || idx >= kCells) continue;
    Cell c = At(v, idx);
    c.ch = static_cast<std::uint8_t>(text[i]);
    PutAt(v, idx, c);
  }
}

void SaveRect(const VideoMemory& v, int left, int top, int right, int bottom, std::vector<Cell>& buffer) {
  buffer.clear();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      int idx = Linear(c, r);
      // An off-screen cell still takes a place in the buffer, so that RestoreRect stays in step.
      buffer.push_back(idx >= 0 && idx < kCells ? At(v, idx) : Cell{});
    }
}

// Reads the buffer row by row as SaveRect filled it, so the width must match the saved one or the
// rows shift.
void RestoreRect(VideoMemory& v, int left, int top, int right, int bottom, const std::vector<Cell>& buffer) {
  std::size_t k = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      if (k >= buffer.size()) return;
      PutAt(v, Linear(c, r), buffer[k++]);
    }
}

// The copy through a buffer lets the two areas overlap. Source cells outside the new place keep
// their contents.
void MoveRect(VideoMemory& v, int left, int top, int right, int bottom, int new_left, int new_top) {
  if (right < left || bottom < top) return;
  std::vector<Cell> buf;
  SaveRect(v, left, top, right, bottom, buf);
  RestoreRect(v, new_left, new_top, new_left + right - left, new_top + bottom - top, buf);
}

void ScrollUp(VideoMemory& v, int left, int top, int right, int bottom) {
  MoveRect(v, left, top + 1, right, bottom, left, top);
  // WriteString leaves the attributes alone, so the emptied row keeps its colours. With a single
  // row nothing moves and only this blanking happens.
  WriteString(v, left, bottom, std::string(static_cast<std::size_t>(right - left + 1 > 0 ? right - left + 1 : 0), ' '));
}

void FillRect(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg) {
  // Without this limit the blanks would run on into the next row.
  if (right > kCols) right = kCols;
  std::uint8_t attr = Attribute(fg, bg);
  for (int r = top; r <= bottom; ++r)
    WriteAttrString(v, left, r, attr,
                    std::string(static_cast<std::size_t>(right - left + 1 > 0 ? right - left + 1 : 0), ' '));
}

void FrameRect(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg, int style) {
  const Border b = BorderOf(style);
  const std::uint8_t attr = Attribute(fg, bg);
  auto put = [&](int c, int r, std::uint8_t ch) {
    WriteAttrString(v, c, r, attr, std::string(1, static_cast<char>(ch)));
  };
  put(left, top, b.tl);
  // The run fills only the space between the corners: from column 10 to 20 it is 9 characters,
  // columns 11 to 19.
  WriteAttrString(v, left + 1, top, attr, RepeatRun(right - left - 1, static_cast<char>(b.h)));
  put(right, top, b.tr);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    put(left, r, b.v);
    put(right, r, b.v);
  }
  put(left, bottom, b.bl);
  WriteAttrString(v, left + 1, bottom, attr, RepeatRun(right - left - 1, static_cast<char>(b.h)));
  put(right, bottom, b.br);
}

void Window(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg, int style) {
  FrameRect(v, left, top, right, bottom, fg, bg, style);
  FillRect(v, left + 1, top + 1, right - 1, bottom - 1, fg, bg);
}
