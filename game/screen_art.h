// The fixed frame of the playing screen and the faces of the dice, as data:
// the game draws them to the caller, quincfg's preview straight into video
// memory, so the two can never differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One piece of the frame. The table is made at compile time and holds no
// pointers (its texts are places in one block of characters), so it is
// read-only data: nothing to build, allocate or relocate at start-up.
struct ArtPiece {
  std::uint8_t slot;  // the colour slot it is drawn in, on black
  std::uint8_t col, row;
  std::uint16_t at, len;  // its characters in the frame's block
  std::string_view text() const;
};

// Logo, score card, statistics box with its labels, the card's texts and the
// prompt box, in the order they are drawn.
std::span<const ArtPiece> PlayingScreenFrame();
// QUINTLE in double-line box characters: seven letters three columns wide.
extern const char* const kLogo[3];
// The three rows of five characters of a die showing `face` (1-6).
std::array<std::string_view, 3> DieFace(int face);
