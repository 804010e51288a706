// Console output and ANSI colour: what the caller and the local screen are
// sent, and the sequences for colours and positions.
#include "door_api.h"
#include "video_window.h"

namespace {
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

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
  if (sent < s.size()) EndProgram(ExitCode::kCtsTimeout);
}

// The decimal digits of `v` (as Str gives them) at out[n]; the new length.
// `out` has room for the longest, 11 characters.
std::size_t PutDecimal(char* out, std::size_t n, int v) {
  if (v >= 0 && v < 100) {  // every row and column of the screen
    if (v >= 10) out[n++] = static_cast<char>('0' + v / 10);
    out[n++] = static_cast<char>('0' + v % 10);
    return n;
  }
  char digits[10];
  std::size_t k = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && k < sizeof digits);
  if (v < 0) out[n++] = '-';
  while (k > 0) out[n++] = digits[--k];
  return n;
}

// A Pascal string holds 255 characters: longer text is cut there.
std::string_view Cut255View(std::string_view s) { return s.substr(0, 255); }

void Write(Door& d, Color c, std::string_view text) {
  DoorCheckTime(d);
  if (!(c == d.CurrentColor)) {
    d.CurrentColor = c;
    DoorCheckTime(d);
    DoorSetColor(d, c);
  }
  SendAndShow(d, text);
  DoorCheckTime(d);
}
}  // namespace

void LocalWrite(Door& d, std::string_view bytes) { d.sys.DosWrite(bytes); }

std::string ColorSequence(Color c) {
  int fg = c.fg & 0x0F;  // out-of-range colours never reach past the map
  char bold = '0';
  if (fg > 7) {
    bold = '1';
    fg -= 8;
  }
  // A background of 8 or more shows as black on the caller's screen.
  char b = c.bg <= 7 ? kAnsiDigit[c.bg] : '0';
  char f = kAnsiDigit[fg];
  std::string s = "\x1b[";
  if (c.blink == 1) {
    s += bold;
    s += ";5;3";
  } else {
    s += "0;";
    s += bold;
    s += ";3";
  }
  s += f;
  s += ";4";
  s += b;
  s += 'm';
  return s;
}

void DoorSetColor(Door& d, Color c) {
  if (d.info.Graphics != GraphicsMode::kAnsi) return;
  std::string seq = ColorSequence(c);
  const std::size_t sent = FossilSendText(d, seq);
  d.sys.DosWrite(std::string_view(seq).substr(0, sent));  // local colours follow the caller's
  if (sent < seq.size()) EndProgram(ExitCode::kCtsTimeout);
}

void DoorWrite(Door& d, Color c, std::string_view text) { Write(d, c, Cut255View(text)); }

void DoorWriteLn(Door& d, Color c, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  Write(d, c, Cut255View(line));
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void DoorGotoXY(Door& d, ScreenPos at) {
  if (at.row > 25 || at.col > 80 || d.info.Graphics == GraphicsMode::kPlain) return;
  // ESC [ row ; col H, built without the heap: a position is sent for
  // almost every piece of text.
  char seq[32];  // ESC [ row ; col H: 26 bytes at the longest
  std::size_t n = 0;
  seq[n++] = '\x1b';
  seq[n++] = '[';
  n = PutDecimal(seq, n, at.row);
  seq[n++] = ';';
  n = PutDecimal(seq, n, at.col);
  seq[n++] = 'H';
  DoorWrite(d, d.CurrentColor, std::string_view(seq, n));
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
  if (d.info.Graphics != GraphicsMode::kPlain) {
    // VT terminals clear without homing the cursor, as ANSI.SYS does.
    DoorWrite(d, Color::Fg(15), "\x1b[2J\x1b[H");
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

void DoorLocalWriteLn(Door& d, Color c, std::string_view text) {
  DoorSetColor(d, c);
  d.sys.DosWrite(Cut255(std::string(text) + "\r\n"));
  DoorSetColor(d, d.CurrentColor);
  if (d.StatusLineVisible) KeepClearOfStatusLine(d);
}

void KeepClearOfStatusLine(Door& d) {
  Bios& b = d.sys.bios;
  if (b.WhereY() < 24) return;
  int col = b.WhereX();
  ScrollUp(d.sys.video, 1, 1, 80, 23);
  b.GotoXY(col, 23);
}
