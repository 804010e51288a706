// Video memory as ANSI text, for what curses does not draw on the sysop's
// terminal: the frames of a terminal that is not UTF-8, and the last screen
// left on the normal screen when the program ends.
#pragma once

#include <array>
#include <string>

#include "platform/video.h"

// The cells a terminal that is not UTF-8 was last sent, and what changed
// since. Control bytes (and 9Bh, a terminal's one-byte CSI) show as blanks.
class ChangedCells {
 public:
  // What the terminal shows is not known: the next frame clears it and
  // draws every cell.
  void Restart() { started_ = false; }
  // The text that brings the terminal from the last frame to `v`: the
  // cells that changed, then the cursor where `v` has it.
  std::string Frame(const VideoMemory& v);

 private:
  bool started_ = false;
  std::array<Cell, kCols * kRows> shown_{};
};

// The whole of `v` as 25 lines of text, each ending with the colours reset,
// the cursor left where `v` has it: glyphs in UTF-8 or, without, code page
// 437 bytes with controls as blanks.
std::string LastScreenText(const VideoMemory& v, bool utf8);
