/*
 * Turns a stream of text and ANSI sequences into cells and cursor moves in video memory.
 * AnsiParser keeps its state between calls, so a sequence may arrive split over several writes; it
 * passes text, controls and finished sequences to its handler. AnsiConsole is that handler: it
 * draws at the cursor held in video memory, in the attribute that the 'm' sequences change.
 * Wrapped text and line feeds both go through LineFeed, which scrolls at the bottom row.
 */
#include "platform/ansi_console.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kEsc = 27;
constexpr int kParamMax = 9999;  // keeps absurd numbers from overflowing
}  // namespace

void AnsiParser::Feed(std::uint8_t b) {
  switch (state_) {
    case State::kText:
      if (b == kEsc) {
        state_ = State::kEscape;
      } else if (b == '\r' || b == '\n' || b == 8 || b == 7) {
        h_.Control(b);
      } else {
        h_.Glyph(b);
      }
      return;
    case State::kEscape:
      if (b == '[') {
        state_ = State::kCsi;
        params_.fill(-1);
        count_ = 0;
        have_digit_ = false;
        return;
      }
      // Not a sequence: the ESC shows as its glyph and the byte goes on.
      state_ = State::kText;
      h_.Glyph(kEsc);
      // The state is already kText, so this goes one level deep only, and a second ESC here starts
      // a new sequence.
      Feed(b);
      return;
    case State::kCsi:
      if (b >= '0' && b <= '9') {
        if (count_ == 0) count_ = 1;
        int& p = params_[static_cast<std::size_t>(count_ - 1)];
        // The clamp follows each digit, so the largest value before it is 9999 * 10 + 9, well
        // within an int.
        p = std::min(kParamMax, (p < 0 ? 0 : p) * 10 + (b - '0'));
        have_digit_ = true;
        return;
      }
      if (b == ';') {
        if (count_ == 0) count_ = 1;
        // An empty place keeps its -1: "1;;5" gives 1, -1, 5 and a count of 3. The count stops at
        // kMaxParams, which keeps the index inside params_.
        if (count_ < kMaxParams) ++count_;
        return;
      }
      if (b == '=' || b == '?') return;  // mode prefixes: no meaning here
      if (b == '"' || b == '\'') {       // quoted text of a key reassignment
        quote_ = b;
        state_ = State::kQuote;
        return;
      }
      state_ = State::kText;
      h_.Sequence(b, params_.data(), count_);
      return;
    case State::kQuote:
      // Only the quote that opened the text closes it; letters in between would otherwise end the
      // sequence. The parameters read so far are kept.
      if (b == quote_) state_ = State::kCsi;
      return;
  }
}

namespace {
// Bytes the text state hands to Control or that start a sequence.
bool Special(std::uint8_t b) { return b == kEsc || b == '\r' || b == '\n' || b == 8 || b == 7; }
}  // namespace

// Takes runs in bulk and leaves each other byte to the one-byte Feed. Special must name the same
// bytes as the kText case there, or a control would be drawn as a glyph.
void AnsiParser::Feed(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    if (state_ == State::kText) {
      const std::uint8_t* q = p;
      while (q < end && !Special(*q)) ++q;
      if (q > p) {
        h_.Glyphs(p, static_cast<std::size_t>(q - p));
        p = q;
        continue;
      }
    } else if (state_ == State::kCsi) {
      // Digits and separators, as Feed takes them one by one.
      for (; p < end; ++p) {
        const std::uint8_t b = *p;
        if (b >= '0' && b <= '9') {
          if (count_ == 0) count_ = 1;
          int& v = params_[static_cast<std::size_t>(count_ - 1)];
          v = std::min(kParamMax, (v < 0 ? 0 : v) * 10 + (b - '0'));
          have_digit_ = true;
        } else if (b == ';') {
          if (count_ == 0) count_ = 1;
          if (count_ < kMaxParams) ++count_;
        } else {
          break;
        }
      }
      if (p == end) return;
    }
    Feed(*p++);
  }
}

void AnsiConsole::Glyphs(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const int col = video_.cursor_col, row = video_.cursor_row;
    if (!VideoMemory::Inside(col, row)) {
      AnsiConsole::Glyph(*p++);
      --n;
      continue;
    }
    // The rest of this row in one go; its last column wraps as Glyph does.
    const int room = kCols - col + 1;
    const int k = n < static_cast<std::size_t>(room) ? static_cast<int>(n) : room;
    video_.PutRun(col, row, p, k, attr_);
    p += k;
    n -= static_cast<std::size_t>(k);
    if (k == room) {
      video_.cursor_col = 1;
      LineFeed();
    } else {
      video_.cursor_col = col + k;
    }
  }
}

// The wrap comes at once, not with the next glyph: a byte drawn in the last column of the bottom
// row scrolls the screen.
void AnsiConsole::Glyph(std::uint8_t b) {
  video_.Put(video_.cursor_col, video_.cursor_row, Cell{b, attr_});
  if (video_.cursor_col < kCols) {
    ++video_.cursor_col;
  } else {
    video_.cursor_col = 1;
    LineFeed();
  }
}

// The column stays as it is; only CR or a wrap returns it to 1.
void AnsiConsole::LineFeed() {
  if (video_.cursor_row < kRows) {
    ++video_.cursor_row;
  } else {
    ScrollScreenUp(video_, attr_);
  }
}

void AnsiConsole::Control(std::uint8_t b) {
  switch (b) {
    case '\r':
      video_.cursor_col = 1;
      break;
    case '\n':
      LineFeed();
      break;
    case 8:
      if (video_.cursor_col > 1) --video_.cursor_col;
      break;
    case 7:
      if (on_beep) on_beep();
      break;
  }
  video_.Touch();
}

// In the attribute, bits 0-2 are the foreground, 3 bright, 4-6 the background and 7 blink; each
// mask keeps the bits its code must not change. From 0x07, "1;33;44" goes through 0x0F and 0x0E to
// 0x1E. An unlisted code changes nothing.
void AnsiConsole::Sgr(int p) {
  static constexpr std::uint8_t kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (p == 0) {
    attr_ = 0x07;
  } else if (p == 1) {
    attr_ |= 0x08;
  } else if (p == 4) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0xF8) | 0x01);
  } else if (p == 5) {
    attr_ |= 0x80;
  } else if (p == 7) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x88) | 0x70);
  } else if (p == 8) {
    attr_ = static_cast<std::uint8_t>(attr_ & 0x88);
  } else if (p >= 30 && p <= 37) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0xF8) | kPcColor[p - 30]);
  } else if (p >= 40 && p <= 47) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (kPcColor[p - 40] << 4));
  }
}

void AnsiConsole::Sequence(std::uint8_t final, const int* params, int count) {
  auto arg = [&](int i, int dflt) {
    // A zero counts as missing, so ESC [ 0 A still moves one row.
    int v = i < count ? params[i] : -1;
    return v <= 0 ? dflt : v;
  };
  switch (final) {
    case 'H':
    case 'f': {
      int row = arg(0, 1), col = arg(1, 1);
      // A row too large cancels the whole move, while a column too large is only cut to the last
      // one.
      if (row > kRows) break;
      video_.SetCursor(std::min(col, kCols), row);
      break;
    }
    case 'A':
      video_.cursor_row = std::max(1, video_.cursor_row - arg(0, 1));
      break;
    case 'B':
      video_.cursor_row = std::min(kRows, video_.cursor_row + arg(0, 1));
      break;
    case 'C':
      video_.cursor_col = std::min(kCols, video_.cursor_col + arg(0, 1));
      break;
    case 'D':
      video_.cursor_col = std::max(1, video_.cursor_col - arg(0, 1));
      break;
    case 's':
      saved_col_ = video_.cursor_col;
      saved_row_ = video_.cursor_row;
      break;
    case 'u':
      video_.SetCursor(saved_col_, saved_row_);
      break;
    case 'J':
      // The parameter is not looked at: every form clears the whole screen and homes the cursor.
      video_.Fill(' ', attr_);
      video_.SetCursor(1, 1);
      break;
    case 'K':
      for (int c = video_.cursor_col; c <= kCols; ++c) video_.Put(c, video_.cursor_row, Cell{' ', attr_});
      break;
    case 'm':
      if (count == 0) Sgr(0);
      // Here a missing parameter means 0, so ESC [ ; 1 m resets first and then sets bright.
      for (int i = 0; i < count; ++i) Sgr(params[i] < 0 ? 0 : params[i]);
      break;
    case 'h':
    case 'l':  // display modes: the screen here is always 80 x 25
    case 'p':  // key reassignment is never honoured
    case 'n':  // a status report is never answered
      break;
    default:
      Glyph(final);
      break;
  }
  video_.Touch();
}

void ScrollScreenUp(VideoMemory& v, std::uint8_t attr) {
  // Top to bottom, so that each row is read before it is overwritten.
  for (int r = 1; r < kRows; ++r)
    for (int c = 1; c <= kCols; ++c) v.Put(c, r, v.Get(c, r + 1));
  for (int c = 1; c <= kCols; ++c) v.Put(c, kRows, Cell{' ', attr});
}
