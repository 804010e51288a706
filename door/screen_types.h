// Where text goes on the screen and in what colour: the two small types
// that every screen write of the door layer and the game passes.
#pragma once

#include <cstdint>

// A place on the screen, counted from 1: column 1-80 and row 1-25, the
// column first as GotoXY has it. Both layers take it whole, so a row can
// never go where a column is meant.
struct ScreenPos {
  int col = 1;
  int row = 1;
  friend bool operator==(const ScreenPos&, const ScreenPos&) = default;
};

// A colour as the door layer passes it: background 0-7, foreground 0-15
// (8-15 bright), blink 1 or not; out of range, it is masked when sent. Made
// by name, so that foreground and background never change places unseen:
// Color::Fg(14), Color::Fg(0).On(7), Color::Fg(14).Blink().
struct Color {
  std::uint8_t bg = 0;
  std::uint8_t fg = 15;
  std::uint8_t blink = 0;

  static constexpr Color Fg(std::uint8_t foreground) { return Color{0, foreground, 0}; }
  constexpr Color On(std::uint8_t background) const { return Color{background, fg, blink}; }
  constexpr Color Blink(std::uint8_t on = 1) const { return Color{bg, fg, on}; }
  friend bool operator==(const Color&, const Color&) = default;
};
