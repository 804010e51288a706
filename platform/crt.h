// A text writer in the manner of the DOS CRT unit, for the sysop tools that
// draw their own screens: a current text attribute, writes straight into
// video memory at the BIOS cursor, and keys and typed lines from the local
// keyboard. Nothing here reaches a caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

class Crt {
 public:
  explicit Crt(Platform& p) : p_(p) {}

  // The attribute that writes and clears use; the BIOS keeps it, so its own
  // clears agree with ours.
  std::uint8_t TextAttr() const { return p_.bios.text_attr; }
  void SetTextAttr(std::uint8_t attr) { p_.bios.text_attr = attr; }
  // Foreground 0-15; 128 added makes it blink. Other bits are dropped.
  void TextColor(int color);
  // Background 0-7; only the low three bits count, so 8 is black.
  void TextBackground(int color);

  // Columns 1-80, rows 1-25; a position off the screen is ignored.
  void GotoXY(int col, int row);
  int WhereX() const { return p_.video.cursor_col; }
  int WhereY() const { return p_.video.cursor_row; }

  // Code page 437 bytes at the cursor in the text attribute. CR, LF, BS and
  // BEL act; every other byte is its glyph. Past column 80 the text runs on
  // into the next row, and below row 25 the screen scrolls up.
  void Write(std::string_view text);
  void Write(std::uint8_t b) { Put(b); }
  void WriteLn(std::string_view text = {});
  // The whole screen blank in the text attribute, cursor home.
  void ClrScr() { p_.bios.ClearScreen(); }
  // From the cursor to the end of its row; the cursor stays.
  void ClrEol() { p_.bios.ClearToEol(); }
  // A rectangle blank in the text attribute, as a cleared CRT window; the
  // cursor stays.
  void ClearRect(int left, int top, int right, int bottom);

  bool KeyPressed() { return p_.keyboard().KeyWaiting(); }
  // The next key byte (an extended key gives 0, then its scan code). Waits
  // in the platform's blocking wait, so an idle tool costs no CPU. When no
  // key can ever come again (the terminal hung up, standard input ended, a
  // hang-up signal) the program ends with `input_gone_code`: there is nobody
  // left to answer.
  std::uint8_t ReadKey();

  // A typed line, echoed at the cursor: Backspace removes the last
  // character, Esc the whole line, Enter ends it and moves the cursor to the
  // start of the next row. Extended keys and other control keys are
  // ignored; characters beyond `max` are not taken.
  static constexpr std::size_t kLineMax = 126;
  std::string ReadLine(std::size_t max = kLineMax);

  int input_gone_code = 1;

 private:
  void Put(std::uint8_t b);
  bool InputGone();
  Platform& p_;
  // Rows scrolled off so far, so a line being typed can find its own
  // characters again after the screen moved.
  long scrolled_ = 0;
};
