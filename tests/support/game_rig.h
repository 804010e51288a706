// The game on the door's fakes: a remote ANSI caller with time to spare,
// one colour per slot and the same dice on every run; and where the
// playing screen draws what a test reads off the caller's screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "fakes.h"
#include "game/game.h"

// Slot 1-16 colours: fourteen different foregrounds, and backgrounds 1 and
// 6 for the two background slots, so that a cell drawn in the wrong slot's
// colour shows.
constexpr std::array<std::uint8_t, 17> kTestColors = {0, 10, 8, 3, 12, 14, 9, 15, 1, 7, 11, 13, 2, 6, 5, 4, 6};

// Games in the rigs roll the same dice on every run, so that what a test
// sees never depends on the luck of the draw.
constexpr std::uint64_t kTestDiceSeed = 3725041;

struct GameRig : Rig {
  Game game{door};
  GameRig();
  // The caller's screen after the first `upto` bytes sent (all by default).
  Shot Caller(std::size_t upto = std::string::npos) const;
  // Binds a hot key, as the game's set-up does, to a test's own callback.
  void Hot(int entry, std::string key, std::function<void()> fn);
  // The attribute the caller sees for a foreground on a background.
  static std::uint8_t Attr(int fg, int bg = 0, int blink = 0) {
    return static_cast<std::uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg);
  }
};

// The playing screen's places: the score card's cell of a slot (1-6 the
// upper section, 8-14 the lower), and the columns of die `i`'s face, its
// frame and the pointer under it.
inline int CellX(int slot) { return slot <= 7 ? 55 : 76; }
inline int CellY(int slot) { return slot <= 7 ? slot + 3 : slot - 4; }
inline int FaceCol(int i) { return 11 + 8 * (i - 1); }
inline int FrameCol(int i) { return 10 + 8 * (i - 1); }
inline int PointerCol(int i) { return 13 + 8 * (i - 1); }
