// The ANSI sequences, built without the heap.
#include "platform/ansi_encoder.h"

namespace {
char ColorDigit(int pc) { return static_cast<char>('0' + AnsiColorNumber(pc)); }

AnsiSequence CursorMove(int n, char final) {
  AnsiSequence s;
  s.Put("\x1b[").PutNumber(n).Put(final);
  return s;
}
}  // namespace

// Digits come out lowest first and are put in reverse. Negating as unsigned keeps the smallest int
// from overflowing; its ten digits just fill the array.
AnsiSequence& AnsiSequence::put_long_number(int v) {
  char digits[10];
  std::size_t k = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && k < sizeof digits);
  if (v < 0) Put('-');
  while (k > 0) Put(digits[--k]);
  return *this;
}

AnsiSequence AnsiCursorUp(int n) { return CursorMove(n, 'A'); }
AnsiSequence AnsiCursorForward(int n) { return CursorMove(n, 'C'); }

// The trailing 3 of either opening is the tens digit of the foreground code. Background 1,
// foreground 14 and no blink give ESC [0;1;33;44m: 14 is bold plus colour 6, which ANSI numbers 3.
AnsiSequence AnsiColor(int bg, int fg, int blink) {
  fg &= 0x0F;  // out-of-range colours never reach past the map
  const char bold = fg > 7 ? '1' : '0';
  // A background of 8 or more shows as black on the caller's screen.
  const char b = bg >= 0 && bg <= 7 ? ColorDigit(bg) : '0';
  AnsiSequence s;
  s.Put("\x1b[");
  if (blink == 1) {
    s.Put(bold).Put(";5;3");
  } else {
    s.Put("0;").Put(bold).Put(";3");
  }
  s.Put(ColorDigit(fg)).Put(";4").Put(b).Put('m');
  return s;
}

// The leading 0 clears bright and blink, so they need sending only when set: 0x1E gives ESC
// [0;1;33;44m.
AnsiSequence AnsiAttribute(std::uint8_t attr) {
  AnsiSequence s;
  s.Put("\x1b[0;");
  if (attr & 0x08) s.Put("1;");
  if (attr & 0x80) s.Put("5;");
  s.Put('3').Put(ColorDigit(attr & 7)).Put(";4").Put(ColorDigit((attr >> 4) & 7)).Put('m');
  return s;
}
