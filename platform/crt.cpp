#include "platform/crt.h"

#include <poll.h>

#include <vector>

#include "platform/program_end.h"
#include "platform/signals.h"

namespace {
// How long one pass of a key wait may block; a key or a hang-up ends it
// sooner, so this only bounds how long a missed wake-up could last.
constexpr int kKeyWaitMs = 60000;
}  // namespace

void Crt::TextColor(int color) { SetTextAttr(static_cast<std::uint8_t>((TextAttr() & 0x70) | (color & 0x8F))); }

void Crt::TextBackground(int color) {
  SetTextAttr(static_cast<std::uint8_t>((TextAttr() & 0x8F) | ((color & 0x07) << 4)));
}

void Crt::GotoXY(int col, int row) {
  if (!VideoMemory::Inside(col, row)) return;
  p_.video.SetCursor(col, row);
}

void Crt::Put(std::uint8_t b) {
  VideoMemory& v = p_.video;
  int col = v.cursor_col, row = v.cursor_row;
  switch (b) {
    case '\r':
      col = 1;
      break;
    case '\n':
      ++row;
      break;
    case 8:
      if (col > 1) --col;
      break;
    case 7:
      if (p_.console.on_beep) p_.console.on_beep();
      return;
    default:
      v.Put(col, row, Cell{b, TextAttr()});
      if (++col > kCols) {
        col = 1;
        ++row;
      }
      break;
  }
  if (row > kRows) {
    ScrollScreenUp(v, TextAttr());
    ++scrolled_;
    row = kRows;
  }
  v.SetCursor(col, row);
}

void Crt::Write(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
}

void Crt::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Crt::ClearRect(int left, int top, int right, int bottom) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) p_.video.Put(c, r, Cell{' ', TextAttr()});
}

bool Crt::InputGone() {
  if (SignalHangupSeen()) return true;
  Pollable* in = p_.keyboard().pollable();
  if (!in) return true;
  // A keyboard that has nothing to watch any more has reached its end.
  pollfd fds[8];
  return !in->HasInput() && in->PollFds(fds, 8) == 0;
}

std::uint8_t Crt::ReadKey() {
  Keyboard& k = p_.keyboard();
  while (!k.KeyWaiting()) {
    if (InputGone()) EndProgram(input_gone_code);
    p_.WaitForInput(kKeyWaitMs);
  }
  return k.ReadKey();
}

std::string Crt::ReadLine(std::size_t max) {
  struct Spot {
    int col;
    int row;
    long scrolled;
  };
  std::string line;
  std::vector<Spot> spots;  // where each echoed character went
  auto rub_out = [&] {
    Spot s = spots.back();
    spots.pop_back();
    line.pop_back();
    int row = s.row - static_cast<int>(scrolled_ - s.scrolled);
    if (row < 1) return;  // scrolled off the screen: nothing left to erase
    p_.video.Put(s.col, row, Cell{' ', TextAttr()});
    p_.video.SetCursor(s.col, row);
  };
  for (;;) {
    std::uint8_t k = ReadKey();
    if (k == 13) {
      Write("\r\n");
      return line;
    }
    if (k == 8) {
      if (!line.empty()) rub_out();
    } else if (k == 27) {
      while (!line.empty()) rub_out();
    } else if (k == 0) {
      ReadKey();  // the scan code of an extended key edits nothing
    } else if (k >= 32 && line.size() < max) {
      spots.push_back({WhereX(), WhereY(), scrolled_});
      line.push_back(static_cast<char>(k));
      Put(k);
    }
  }
}
