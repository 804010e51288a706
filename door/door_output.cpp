// Output to the caller and the local screen: texts, colours, clears.
#include <cstring>

#include "door/door_api.h"
#include "door/video_window.h"
#include "platform/ansi_encoder.h"

namespace {
// Sends the text to the caller first, then mirrors locally only as much as the driver took, so the
// local screen never runs ahead of the line.
void SendAndShow(Door& d, std::string_view s) {
  if (d.info.LocalMode) {
    // FossilSendText counts nothing in local mode, so the bytes are counted here; DoorCheckTime
    // sets the count back to zero.
    d.sent_since_check += static_cast<std::uint32_t>(s.size());
    d.sys.DosWrite(s);  // BEL included: the local speaker beeps
    return;
  }
  const std::size_t sent = FossilSendText(d, s);
  if (d.Snoop && d.sys.local_output_wanted()) {
    // What went out is mirrored, without the bells: they ring at the caller's.
    const std::string_view shown = s.substr(0, sent);
    // Writes the stretches between bells: "ab\acd" goes out as "ab" and "cd", and a text of bells
    // alone writes nothing.
    for (std::size_t at = 0; at < shown.size();) {
      std::size_t bel = shown.find('\a', at);
      if (bel == std::string_view::npos) bel = shown.size();
      if (bel > at) d.sys.DosWrite(shown.substr(at, bel - at));
      at = bel + 1;
    }
  }
  // Ends only after the mirroring, so the local screen still shows the part that went out.
  if (sent < s.size()) EndProgram(ExitCode::kCtsTimeout);
}

// The time is checked before and after each text, and before its colour,
// as often as that can change anything: once per burst of output (see
// Door::time_check_due), not on each of a screen's hundreds of fragments.
void check_time_soon(Door& d) {
  if (d.time_check_due()) DoorCheckTime(d);
}

void Write(Door& d, Color c, std::string_view text) {
  check_time_soon(d);
  // A colour already in force is not sent again.
  if (!(c == d.CurrentColor)) {
    d.CurrentColor = c;
    check_time_soon(d);
    DoorSetColor(d, c);
  }
  SendAndShow(d, text);
  check_time_soon(d);
}
}  // namespace

void LocalWrite(Door& d, std::string_view bytes) { d.sys.DosWrite(bytes); }

void DoorSetColor(Door& d, Color c) {
  // Mono and plain callers get no colour sequence, though Write still records the colour in
  // CurrentColor.
  if (d.info.Graphics != GraphicsMode::kAnsi) return;
  const AnsiSequence seq = AnsiColor(c.bg, c.fg, c.blink);
  const std::size_t sent = FossilSendText(d, seq.view());
  d.sys.DosWrite(seq.view().substr(0, sent));  // local colours follow the caller's
  if (sent < seq.size()) EndProgram(ExitCode::kCtsTimeout);
}

void DoorWrite(Door& d, Color c, std::string_view text) { Write(d, c, Cut255(text)); }

void DoorWriteLn(Door& d, Color c, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  Write(d, c, Cut255(std::string_view(line)));
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void DoorGotoXY(Door& d, ScreenPos at) {
  if (at.row > 25 || at.col > 80 || d.info.Graphics == GraphicsMode::kPlain) return;
  DoorWrite(d, d.CurrentColor, AnsiCursorTo(at.row, at.col).view());
}

// Joins the cursor move and the text into one write. Cutting the text first bounds what is copied
// into `piece`, and the move takes nothing from the text's own length. Off the screen or without
// graphics, the text is written where the cursor stands.
void door_write_at(Door& d, ScreenPos at, std::string_view text) {
  text = Cut255(text);
  if (at.row > 25 || at.col > 80 || d.info.Graphics == GraphicsMode::kPlain) {
    Write(d, d.CurrentColor, text);
    return;
  }
  const AnsiSequence to = AnsiCursorTo(at.row, at.col);
  char piece[AnsiSequence::kCapacity + kTextCapacity];
  std::memcpy(piece, to.view().data(), to.size());
  std::memcpy(piece + to.size(), text.data(), text.size());
  Write(d, d.CurrentColor, std::string_view(piece, to.size() + text.size()));
}

void DoorClearScreen(Door& d) {
  d.sys.bios.text_attr = 0x07;
  // A full clear would wipe the status line, so only rows 1 to 23 are cleared locally, while the
  // caller gets a form feed (12).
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
  if (d.info.Graphics != GraphicsMode::kPlain) {
    DoorWrite(d, Color::Fg(15), kAnsiClearAndHome);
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
  // Local mode writes the line end even with Snoop off, as this is then the user's only screen.
  if (d.Snoop || d.info.LocalMode) d.sys.DosWrite("\r\n");
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

// Shows the text on the local screen only, but both colour changes go through DoorSetColor and so
// reach the caller as well. CurrentColor is left alone, which lets the second call restore it.
void DoorLocalWriteLn(Door& d, Color c, std::string_view text) {
  DoorSetColor(d, c);
  d.sys.DosWrite(Cut255(std::string(text) + "\r\n"));
  DoorSetColor(d, d.CurrentColor);
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

// Once the cursor is on row 24 or below, scrolls rows 1 to 23 and puts it back on row 23 in the
// same column. A line end on row 23, for example, leads to row 24 and back.
void KeepClearOfStatusLine(Door& d) {
  Bios& b = d.sys.bios;
  if (b.WhereY() < 24) return;
  int col = b.WhereX();
  ScrollUp(d.sys.video, 1, 1, 80, 23);
  b.GotoXY(col, 23);
}
