#include "ansi_encoder.h"
#include "door_api.h"
#include "video_window.h"

namespace {
void SendAndShow(Door& d, std::string_view s) {
  if (d.info.LocalMode) {
    d.sys.DosWrite(s);  // BEL included: the local speaker beeps
    return;
  }
  const std::size_t sent = FossilSendText(d, s);
  if (d.Snoop) {
    // What went out is mirrored, without the bells: they ring at the caller's.
    const std::string_view shown = s.substr(0, sent);
    for (std::size_t at = 0; at < shown.size();) {
      std::size_t bel = shown.find('\a', at);
      if (bel == std::string_view::npos) bel = shown.size();
      if (bel > at) d.sys.DosWrite(shown.substr(at, bel - at));
      at = bel + 1;
    }
  }
  if (sent < s.size()) EndProgram(7);
}

// A Pascal string holds 255 characters: longer text is cut there.
std::string_view Cut255View(std::string_view s) { return s.substr(0, 255); }

void Write(Door& d, int bg, int fg, int blink, std::string_view text) {
  DoorCheckTime(d);
  Color c{static_cast<std::uint8_t>(bg), static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(blink)};
  if (!(c == d.CurrentColor)) {
    d.CurrentColor = c;
    DoorCheckTime(d);
    DoorSetColor(d, bg, fg, blink);
  }
  SendAndShow(d, text);
  DoorCheckTime(d);
}
}  // namespace

void LocalWrite(Door& d, std::string_view bytes) { d.sys.DosWrite(bytes); }

void DoorSetColor(Door& d, int bg, int fg, int blink) {
  if (d.info.Graphics != 1) return;
  const AnsiSequence seq = AnsiColor(bg, fg, blink);
  const std::size_t sent = FossilSendText(d, seq.view());
  d.sys.DosWrite(seq.view().substr(0, sent));  // local colours follow the caller's
  if (sent < seq.size()) EndProgram(7);
}

void DoorWrite(Door& d, int bg, int fg, int blink, std::string_view text) {
  Write(d, bg, fg, blink, Cut255View(text));
}

void DoorWriteLn(Door& d, int bg, int fg, int blink, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  Write(d, bg, fg, blink, Cut255View(line));
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void DoorGotoXY(Door& d, int row, int col) {
  if (row > 25 || col > 80 || d.info.Graphics == 0) return;
  const AnsiSequence seq = AnsiCursorTo(row, col);
  const Color c = d.CurrentColor;
  DoorWrite(d, c.bg, c.fg, c.blink, seq.view());
}

void DoorClearScreen(Door& d) {
  d.sys.bios.text_attr = 0x07;
  if (d.StatusLineVisible) {
    if (!d.info.LocalMode) FossilSendChar(d, 12);
    if (d.Snoop) {
      for (int r = 1; r <= 23; ++r) {
        d.sys.bios.GotoXY(1, r);
        d.sys.bios.ClearToEol();
      }
    }
    d.sys.bios.GotoXY(1, 1);
    return;
  }
  if (d.info.Graphics != 0) {
    DoorWrite(d, 0, 15, 0, kAnsiClearAndHome);
    return;
  }
  d.sys.bios.ClearScreen();
  if (!d.info.LocalMode) FossilSendChar(d, 12);
}

void DoorNewLine(Door& d) {
  if (!d.info.LocalMode) {
    FossilSendChar(d, '\r');
    FossilSendChar(d, '\n');
  }
  if (d.Snoop || d.info.LocalMode) d.sys.DosWrite("\r\n");
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void DoorLocalWriteLn(Door& d, int bg, int fg, int blink, std::string_view text) {
  DoorSetColor(d, bg, fg, blink);
  d.sys.DosWrite(Cut255(std::string(text) + "\r\n"));
  const Color c = d.CurrentColor;
  DoorSetColor(d, c.bg, c.fg, c.blink);
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void KeepClearOfStatusLine(Door& d) {
  Bios& b = d.sys.bios;
  if (b.WhereY() < 24) return;
  int col = b.WhereX();
  ScrollUp(d.sys.video, 1, 1, 80, 23);
  b.GotoXY(col, 23);
}
