// Text-mode video memory: 80 x 25 cells of (character, attribute) in the PC's
// layout, with the BIOS cursor. Everything local is drawn here; the terminal
// presenter only reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The cells are made on the first write: until then every cell is blank,
// grey on black. A node whose local screen nobody draws (no console)
// never has them.
class VideoMemory {
 public:
  VideoMemory() = default;
  VideoMemory(const VideoMemory& o)
      : cursor_col(o.cursor_col),
        cursor_row(o.cursor_row),
        cursor_shape(o.cursor_shape),
        cells_(o.cells_ ? new_cells(*o.cells_) : nullptr),
        generation_(o.generation_) {}
  VideoMemory& operator=(const VideoMemory& o) {
    if (this != &o) *this = VideoMemory(o);
    return *this;
  }
  VideoMemory(VideoMemory&&) = default;
  VideoMemory& operator=(VideoMemory&&) = default;

  // Rows and columns count from 1, as on the PC. Out-of-range cells read as
  // blank and ignore writes, so no coordinate can reach outside the buffer.
  Cell Get(int col, int row) const {
    if (!Inside(col, row) || !cells_) return Cell{};
    return (*cells_)[Index(col, row)];
  }
  void Put(int col, int row, Cell c) {
    if (!Inside(col, row)) return;
    cells()[Index(col, row)] = c;
    ++generation_;
  }
  // Cells from (col, row) rightwards in one attribute, as Put would write
  // them one by one; the row's end stops the run.
  void PutRun(int col, int row, const std::uint8_t* ch, int n, std::uint8_t attr) {
    if (!Inside(col, row) || n <= 0) return;
    if (n > kCols - col + 1) n = kCols - col + 1;
    Cell* at = &cells()[Index(col, row)];
    for (int i = 0; i < n; ++i) at[i] = Cell{ch[i], attr};
    generation_ += static_cast<std::uint64_t>(n);
  }
  void Fill(std::uint8_t ch, std::uint8_t attr) {
    if (cells_ || !(Cell{ch, attr} == Cell{})) cells().fill(Cell{ch, attr});
    ++generation_;
  }
  static bool Inside(int col, int row) { return col >= 1 && col <= kCols && row >= 1 && row <= kRows; }

  // The raw bytes at the PC's offsets: cell (r, c) at (r-1)*160 + (c-1)*2.
  std::uint8_t Byte(int offset) const {
    if (offset < 0 || offset >= kCols * kRows * 2) return 0;
    const Cell c = cells_ ? (*cells_)[static_cast<std::size_t>(offset / 2)] : Cell{};
    return offset % 2 ? c.attr : c.ch;
  }

  // The BIOS cursor of page 0, 1-based.
  int cursor_col = 1;
  int cursor_row = 1;
  // Cursor shape as BIOS function 01h takes it in CX; bit 13 hides it.
  std::uint16_t cursor_shape = 0x0607;
  bool CursorHidden() const { return (cursor_shape & 0x2000) != 0; }
  void SetCursor(int col, int row) {
    cursor_col = col < 1 ? 1 : (col > kCols ? kCols : col);
    cursor_row = row < 1 ? 1 : (row > kRows ? kRows : row);
  }

  // Every cell blank again, and the cells given back: for a screen that
  // nobody will ever be shown.
  void forget() {
    cells_.reset();
    ++generation_;
  }

  // Bumped by every change, so a presenter knows when to look again.
  std::uint64_t generation() const { return generation_; }
  void Touch() { ++generation_; }

  // The characters of one row, for tests and logs.
  std::string_view RowText(int row, std::array<char, kCols>& buf) const {
    for (int c = 1; c <= kCols; ++c) buf[static_cast<std::size_t>(c - 1)] = static_cast<char>(Get(c, row).ch);
    return {buf.data(), buf.size()};
  }

 private:
  using Cells = std::array<Cell, kCols * kRows>;
  // The cells have pages of their own, so that forgetting them gives the
  // pages back rather than leaving them dirty in the middle of the heap.
  struct Unmap {
    void operator()(Cells* c) const;
  };
  using CellsPtr = std::unique_ptr<Cells, Unmap>;
  static CellsPtr new_cells(const Cells& from);
  // Only for a cell Inside(), so never negative.
  static std::size_t Index(int col, int row) { return static_cast<std::size_t>((row - 1) * kCols + (col - 1)); }
  Cells& cells() {
    if (!cells_) cells_ = new_cells(Cells{});
    return *cells_;
  }
  CellsPtr cells_;
  std::uint64_t generation_ = 1;  // as after the blank fill it starts with
};
