// The fixed frame of the playing screen and the faces of the dice, as data:
// the game draws them to the caller, quincfg's preview straight into video
// memory, so the two can never differ.
#pragma once

#include <array>
#include <string>
#include <vector>

struct ArtPiece {
  int slot;  // the colour slot it is drawn in, on black
  int col, row;
  std::string text;
};

// Logo, score card, statistics box with its labels, the card's texts and the
// prompt box, in the order they are drawn.
const std::vector<ArtPiece>& PlayingScreenFrame();
// QUINTLE in double-line box characters: seven letters three columns wide.
extern const char* const kLogo[3];
// The three rows of five characters of a die showing `face` (1-6).
std::array<std::string, 3> DieFace(int face);
