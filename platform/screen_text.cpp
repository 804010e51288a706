// Changed cells and the last screen as ANSI text.
#include "platform/screen_text.h"

#include "platform/ansi_encoder.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

std::string ChangedCells::Frame(const VideoMemory& v) {
  std::string out;
  if (!started_) {
    out += kAnsiFontAsIs;
    out += kAnsiReset;
    out += kAnsiClearScreen;
    shown_.fill(Cell{0, 0xFF});
    started_ = true;
  }
  // No cell has these values, so the first changed cell of each frame sends both its position and
  // its colours.
  int at_col = -1, at_row = -1, attr = -1;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      Cell cell = v.Get(c, r);
      Cell& shown = shown_[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
      if (cell == shown) continue;
      // Recorded as the text is built, so a frame that never reaches the terminal needs Restart()
      // before the next.
      shown = cell;
      if (r != at_row || c != at_col) out += AnsiCursorTo(r, c).view();
      if (cell.attr != attr) {
        out += AnsiAttribute(cell.attr).view();
        attr = cell.attr;
      }
      std::uint8_t ch = cell.ch;
      out.push_back(static_cast<char>(ch < 32 || ch == 127 || ch == 0x9B ? ' ' : ch));
      at_row = r;
      // Neighbouring changes share one cursor move. After the last column this is kCols + 1, which
      // no cell matches, so the next row gets its own move whether or not the terminal wraps.
      at_col = c + 1;
    }
  }
  out += AnsiCursorTo(v.cursor_row, v.cursor_col).view();
  out += v.CursorHidden() ? kAnsiHideCursor : kAnsiShowCursor;
  return out;
}

std::string LastScreenText(const VideoMemory& v, bool utf8) {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    // The reset that ends each row drops the colours, so every row must name its first attribute
    // again.
    int last = -1;
    for (int c = 1; c <= kCols; ++c) {
      Cell cell = v.Get(c, r);
      if (cell.attr != last) {
        out += AnsiAttribute(cell.attr).view();
        last = cell.attr;
      }
      std::uint8_t ch = cell.ch;
      if (utf8) {
        AppendUtf8(out, static_cast<char16_t>(ch ? Cp437ToUnicode(ch) : ' '));
      } else {
        out.push_back(static_cast<char>(ch < 32 || ch == 127 ? ' ' : ch));
      }
    }
    out += kAnsiReset;
    // A line break after the last row could scroll the top one away.
    if (r < kRows) out += "\r\n";
  }
  // Back to where the program left its cursor, as DOS would print its
  // prompt there.
  if (v.cursor_row < kRows) out += AnsiCursorUp(kRows - v.cursor_row).view();
  out += "\r";
  // Counts from column 1, where the carriage return put the cursor: column 10 needs 9 steps.
  if (v.cursor_col > 1) out += AnsiCursorForward(v.cursor_col - 1).view();
  return out;
}
