// The PC BIOS and DOS services the door layer asks for, answered from our
// own video memory and clock: a colour 80 x 25 display with a VGA, no
// DesqView, DOS 5 with file sharing.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/regs.h"
#include "platform/video.h"

struct ShareSettings {
  // Set by DOS function 440Bh: a refused open is retried this many times,
  // pausing `pause` units of 10 microseconds between tries.
  std::uint16_t retries = 3;
  std::uint16_t pause = 1;
  // The default open mode (Pascal's FileMode); sharing bits come from it.
  std::uint8_t file_mode = 0x02;
};

class Bios {
 public:
  Bios(VideoMemory& v, Clock& c) : video_(v), clock_(c) {}

  void Int10(Regs& r);  // video
  void Int21(Regs& r);  // DOS: date, time, version, DesqView check, share retry
  void Int2F(Regs& r);  // multiplex: SHARE installation check

  // The text attribute used by the BIOS clears below (the CRT's TextAttr).
  std::uint8_t text_attr = 0x07;
  // The whole screen blank in text_attr, cursor home.
  void ClearScreen();
  // From the cursor to the end of its row, in text_attr.
  void ClearToEol();
  void GotoXY(int col, int row) { video_.SetCursor(col, row); }
  int WhereX() const { return video_.cursor_col; }
  int WhereY() const { return video_.cursor_row; }

  ShareSettings share;
  VideoMemory& video() { return video_; }

 private:
  VideoMemory& video_;
  Clock& clock_;
};
