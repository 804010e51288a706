#include "platform/bios.h"

void Bios::Int10(Regs& r) {
  switch (r.ah()) {
    case 0x01:  // set cursor shape
      video_.cursor_shape = r.cx;
      video_.Touch();
      break;
    case 0x02:  // set cursor position (page 0)
      video_.SetCursor(r.dl() + 1, r.dh() + 1);
      video_.Touch();
      break;
    case 0x03:  // read cursor position and shape
      r.dx = Regs::Pair(static_cast<std::uint8_t>(video_.cursor_row - 1),
                        static_cast<std::uint8_t>(video_.cursor_col - 1));
      r.cx = video_.cursor_shape;
      break;
    case 0x0F:  // video mode: colour 80 x 25 text, 80 columns, page 0
      r.ax = Regs::Pair(kCols, 0x03);
      r.set_bh(0);
      break;
    case 0x12:
      if (r.bl() == 0x10) {  // EGA information: colour, 256K, switches
        r.bx = 0x0003;
        r.cx = 0x0009;
      } else if (r.bl() == 0x32) {  // video enable: supported
        r.set_al(0x12);
      }
      break;
    case 0x1C:  // VGA state save/restore: supported
      if (r.al() == 0x00) r.set_al(0x1C);
      break;
    default:  // DesqView's shadow buffer call (FEh) and others: unchanged
      break;
  }
}

void Bios::Int21(Regs& r) {
  if (r.ax == 0x2B01) {  // DesqView asks by setting an invalid date
    r.set_al(0xFF);
    return;
  }
  if (r.ax == 0x440B) {
    share.pause = r.cx;
    share.retries = r.dx;
    r.ax = 0;
    return;
  }
  switch (r.ah()) {
    case 0x2A: {
      DateTime t = clock_.Now();
      r.cx = static_cast<std::uint16_t>(t.year);
      r.dx = Regs::Pair(static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day));
      break;
    }
    case 0x2C: {
      DateTime t = clock_.Now();
      r.cx = Regs::Pair(static_cast<std::uint8_t>(t.hour), static_cast<std::uint8_t>(t.minute));
      r.dx = Regs::Pair(static_cast<std::uint8_t>(t.second), static_cast<std::uint8_t>(t.hundredths));
      break;
    }
    case 0x30:  // DOS 5.0
      r.ax = 0x0005;
      break;
    default:
      break;
  }
}

void Bios::Int2F(Regs& r) {
  if (r.ax == 0x1000) r.set_al(0xFF);  // file sharing is this layer's own
}

void Bios::ClearScreen() {
  video_.Fill(' ', text_attr);
  video_.SetCursor(1, 1);
}

void Bios::ClearToEol() {
  for (int c = video_.cursor_col; c <= kCols; ++c) video_.Put(c, video_.cursor_row, Cell{' ', text_attr});
}
