#include "game/screen_art.h"

#include "game/config_record.h"

namespace {

std::string Ch(int code) { return std::string(1, static_cast<char>(code)); }
std::string Run(int n, int code) { return std::string(static_cast<std::size_t>(n), static_cast<char>(code)); }

// A score-card line from column 37: a 16-wide and a 3-wide column, twice.
std::string CardLine(int a, int fill, int b, int c, int d, int e) {
  return Ch(a) + Run(16, fill) + Ch(b) + Run(3, fill) + Ch(c) + Run(16, fill) + Ch(d) + Run(3, fill) + Ch(e);
}
// The total's end of the card from column 58: one 16-wide, one 3-wide column.
std::string TotalLine(int a, int fill, int b, int c) { return Ch(a) + Run(16, fill) + Ch(b) + Run(3, fill) + Ch(c); }
std::string BoxLine(int width, int a, int fill, int b) { return Ch(a) + Run(width, fill) + Ch(b); }

std::vector<ArtPiece> Build() {
  std::vector<ArtPiece> p;
  for (int r = 0; r < 3; ++r) p.push_back({LogoColor, 5, 4 + r, kLogo[r]});

  p.push_back({LinerColor, 37, 1, BoxLine(41, 218, 196, 191)});
  p.push_back({LinerColor, 37, 2, Ch(179)});
  p.push_back({LinerColor, 79, 2, Ch(179)});
  p.push_back({LinerColor, 37, 3, CardLine(198, 205, 209, 209, 209, 181)});
  for (int r = 4; r <= 10; ++r) p.push_back({LinerColor, 37, r, CardLine(179, ' ', 179, 179, 179, 179)});
  p.push_back({LinerColor, 37, 11, CardLine(198, 205, 216, 216, 216, 181)});
  p.push_back({LinerColor, 37, 12, CardLine(179, ' ', 179, 179, 179, 179)});
  p.push_back({LinerColor, 37, 13, CardLine(212, 205, 207, 216, 216, 181)});
  p.push_back({LinerColor, 58, 14, TotalLine(179, ' ', 179, 179)});
  p.push_back({LinerColor, 58, 15, TotalLine(212, 205, 207, 190)});

  p.push_back({StatBoxColor, 2, 7, BoxLine(32, 218, 196, 191)});
  p.push_back({StatBoxColor, 2, 8, BoxLine(32, 179, ' ', 179)});
  p.push_back({StatBoxColor, 2, 9, BoxLine(32, 198, 205, 181)});
  for (int r = 10; r <= 12; ++r) p.push_back({StatBoxColor, 2, r, BoxLine(32, 179, ' ', 179)});
  p.push_back({StatBoxColor, 2, 13, BoxLine(32, 192, 196, 217)});
  p.push_back({AvgColor, 4, 10, "Avg....."});
  p.push_back({HighColor, 4, 11, "High...."});
  p.push_back({GamesColor, 4, 12, "Games..."});

  static const char* const kUpper[7] = {"Ones", "Twos", "Threes", "Fours", "Fives", "Sixes", "BONUS"};
  static const char* const kLower[7] = {"3 of a Kind", "4 of a Kind", "Full House", "Small Straight",
                                        "Large Straight", "Quintle", "Chance"};
  p.push_back({ScoreCardColor, 53, 2, "Score Card"});
  for (int i = 0; i < 7; ++i) {
    p.push_back({ScoreCardColor, 39, 4 + i, kUpper[i]});
    p.push_back({ScoreCardColor, 60, 4 + i, kLower[i]});
  }
  p.push_back({ScoreCardColor, 39, 12, "Subtotal"});
  p.push_back({ScoreCardColor, 60, 12, "Subtotal"});
  p.push_back({ScoreCardColor, 60, 14, "Total"});

  p.push_back({InstructionBoxColor, 2, 21, BoxLine(53, 218, 196, 191)});
  p.push_back({InstructionBoxColor, 2, 22, BoxLine(53, 179, ' ', 179)});
  p.push_back({InstructionBoxColor, 2, 23, BoxLine(53, 192, 196, 217)});
  return p;
}

}  // namespace

const char* const kLogo[3] = {
    "\xC9\xCD\xBB \xCB \xCB \xCD\xCB\xCD \xCB\xBB\xCB \xCD\xCB\xCD \xCB   \xC9\xCD\xCD",
    "\xBA \xBA \xBA \xBA  \xBA  \xBA\xBA\xBA  \xBA  \xBA   \xCC\xCD ",
    "\xC8\xCD\xCE \xC8\xCD\xBC \xCD\xCA\xCD \xCA\xC8\xBC  \xCA  \xC8\xCD\xCD \xC8\xCD\xCD",
};

const std::vector<ArtPiece>& PlayingScreenFrame() {
  static const std::vector<ArtPiece> frame = Build();
  return frame;
}

std::array<std::string, 3> DieFace(int face) {
  constexpr int kLeft = 1, kMid = 4, kRight = 16;  // pips at offsets 1, 3, 5
  static constexpr int kFaces[7][3] = {
      {0, 0, 0},
      {0, kMid, 0},
      {kLeft, 0, kRight},
      {kLeft, kMid, kRight},
      {kLeft | kRight, 0, kLeft | kRight},
      {kLeft | kRight, kMid, kLeft | kRight},
      {kLeft | kRight, kLeft | kRight, kLeft | kRight},
  };
  std::array<std::string, 3> rows;
  const int f = face >= 1 && face <= 6 ? face : 0;
  for (int r = 0; r < 3; ++r) {
    rows[static_cast<std::size_t>(r)] = std::string(5, ' ');
    for (int k = 0; k < 5; ++k)
      if (kFaces[f][r] & (1 << k)) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = '\xFE';
  }
  return rows;
}
