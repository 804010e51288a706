// The ANSI colour and cursor sequences the caller's screen and the sysop's
// are sent, made in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A sequence built without the heap: a position or a colour goes out with
// almost every piece of text.
class AnsiSequence {
 public:
  static constexpr std::size_t kCapacity = 32;  // the longest is ESC [ and two 11-digit numbers
  std::string_view view() const { return {bytes_, size_}; }
  std::size_t size() const { return size_; }

  AnsiSequence& Put(char c) {
    bytes_[size_++] = c;
    return *this;
  }
  AnsiSequence& Put(std::string_view s) {
    for (char c : s) bytes_[size_++] = c;
    return *this;
  }
  // The decimal digits of `v` as Str writes them, a minus sign first when
  // it is negative. Every row and column of the screen takes the inline
  // branch: a position goes out with almost every piece of text.
  AnsiSequence& PutNumber(int v) {
    if (v >= 0 && v < 100) {
      if (v >= 10) Put(static_cast<char>('0' + v / 10));
      return Put(static_cast<char>('0' + v % 10));
    }
    return put_long_number(v);
  }

 private:
  AnsiSequence& put_long_number(int v);
  char bytes_[kCapacity];
  std::size_t size_ = 0;
};

// The ANSI colour number (30 + n foreground, 40 + n background) of PC
// colour `pc` (0-7): the PC numbers blue 1 and red 4, ANSI the other way.
constexpr int AnsiColorNumber(int pc) {
  constexpr int kByPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kByPc[pc & 7];
}

// ESC [ row ; col H. Any numbers: the caller's screen decides what they mean.
inline AnsiSequence AnsiCursorTo(int row, int col) {
  AnsiSequence s;
  s.Put('\x1b').Put('[').PutNumber(row).Put(';').PutNumber(col).Put('H');
  return s;
}
// ESC [ n A and ESC [ n C: up and right n rows and columns.
AnsiSequence AnsiCursorUp(int n);
AnsiSequence AnsiCursorForward(int n);

// A colour as the door sends it: ESC [ 0 ; bold ; 3f ; 4b m, or with
// `blink` 1 (only 1) ESC [ bold ; 5 ; 3f ; 4b m, every part always there
// (bold 1 for the bright foregrounds 8-15, else 0). The foreground is
// masked to 0-15; a background outside 0-7 shows black.
AnsiSequence AnsiColor(int bg, int fg, int blink);
// A PC attribute as the sysop's screen is drawn in it: ESC [ 0 ; then 1 ;
// for a bright foreground, 5 ; for blink, then 3f ; 4b m.
AnsiSequence AnsiAttribute(std::uint8_t attr);

// Sequences without parameters.
inline constexpr char kAnsiReset[] = "\x1b[0m";
inline constexpr char kAnsiClearScreen[] = "\x1b[2J";
inline constexpr char kAnsiHome[] = "\x1b[H";
// VT terminals clear without homing the cursor, as ANSI.SYS does.
inline constexpr char kAnsiClearAndHome[] = "\x1b[2J\x1b[H";
inline constexpr char kAnsiHideCursor[] = "\x1b[?25l";
inline constexpr char kAnsiShowCursor[] = "\x1b[?25h";
// The Linux console's font as it is (code page 437 bytes shown as their
// glyphs), and back to the terminal's usual character set.
inline constexpr char kAnsiFontAsIs[] = "\x1b(U";
inline constexpr char kAnsiFontUsual[] = "\x1b(B";
