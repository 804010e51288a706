/*
 * Lays out the playing screen and the die faces entirely at compile time. Build calls Frame's
 * chained methods to list coloured pieces and pack their characters into one block. The result,
 * kFrame, is what PlayingScreenFrame hands out and where ArtPiece::text finds a piece's characters
 * by offset. The order of the pieces matters, because labels are laid over box rows filled with
 * blanks. The dice work alike: make_faces fills kFaces and DieFace gives views into it.
 */
#include "game/screen_art.h"

#include "game/config_record.h"

namespace {

// Kept constexpr apart from the public kLogo, because Build has to read these characters during
// constant evaluation.
constexpr const char* kLogoRows[3] = {
    "\xC9\xCD\xBB \xCB \xCB \xCD\xCB\xCD \xCB\xBB\xCB \xCD\xCB\xCD \xCB   \xC9\xCD\xCD",
    "\xBA \xBA \xBA \xBA  \xBA  \xBA\xBA\xBA  \xBA  \xBA   \xCC\xCD ",
    "\xC8\xCD\xCE \xC8\xCD\xBC \xCD\xCA\xCD \xCA\xC8\xBC  \xCA  \xC8\xCD\xCD \xC8\xCD\xCD",
};

// Build uses 50 of the 64 places for pieces. Running over either limit would index past an array
// in constant evaluation, which stops the compilation.
constexpr std::size_t kMostPieces = 64, kMostChars = 2048;

// The frame as it is built: the pieces, and their characters one after
// another in one block.
struct Frame {
  std::array<ArtPiece, kMostPieces> pieces{};
  std::array<char, kMostChars> chars{};
  std::size_t count = 0, used = 0;

  // Opens an empty piece at the point the block is filled to. Characters added next belong to it,
  // so piece() must come before the first ch().
  constexpr Frame& piece(int slot, int col, int row) {
    pieces[count++] = ArtPiece{static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(col),
                               static_cast<std::uint8_t>(row), static_cast<std::uint16_t>(used), 0};
    return *this;
  }
  constexpr Frame& ch(int code) {
    chars[used++] = static_cast<char>(code);
    // The newest piece grows with the block, so its characters stay contiguous: three characters
    // added from used = 10 lie at 10 to 12.
    ++pieces[count - 1].len;
    return *this;
  }
  constexpr Frame& run(int n, int code) {
    for (int i = 0; i < n; ++i) ch(code);
    return *this;
  }
  constexpr Frame& text(const char* s) {
    for (; *s; ++s) ch(static_cast<unsigned char>(*s));
    return *this;
  }
  // A score-card line from column 37: a 16-wide and a 3-wide column, twice.
  constexpr Frame& card_line(int a, int fill, int b, int c, int d, int e) {
    // That is 1+16+1+3+1+16+1+3+1 = 43 characters: from column 37 the line ends in column 79, as
    // box_line(41, ...) does.
    return ch(a).run(16, fill).ch(b).run(3, fill).ch(c).run(16, fill).ch(d).run(3, fill).ch(e);
  }
  // The total's end of the card from column 58: one 16-wide, one 3-wide column.
  constexpr Frame& total_line(int a, int fill, int b, int c) { return ch(a).run(16, fill).ch(b).run(3, fill).ch(c); }
  constexpr Frame& box_line(int width, int a, int fill, int b) { return ch(a).run(width, fill).ch(b); }
};

constexpr Frame Build() {
  Frame p;
  for (int r = 0; r < 3; ++r) p.piece(LogoColor, 5, 4 + r).text(kLogoRows[r]);

  p.piece(LinerColor, 37, 1).box_line(41, 218, 196, 191);
  p.piece(LinerColor, 37, 2).ch(179);
  p.piece(LinerColor, 79, 2).ch(179);
  p.piece(LinerColor, 37, 3).card_line(198, 205, 209, 209, 209, 181);
  for (int r = 4; r <= 10; ++r) p.piece(LinerColor, 37, r).card_line(179, ' ', 179, 179, 179, 179);
  p.piece(LinerColor, 37, 11).card_line(198, 205, 216, 216, 216, 181);
  p.piece(LinerColor, 37, 12).card_line(179, ' ', 179, 179, 179, 179);
  // The left half of the card closes in this row; the right half goes on for two more rows, from
  // column 58, to hold the total.
  p.piece(LinerColor, 37, 13).card_line(212, 205, 207, 216, 216, 181);
  p.piece(LinerColor, 58, 14).total_line(179, ' ', 179, 179);
  p.piece(LinerColor, 58, 15).total_line(212, 205, 207, 190);

  p.piece(StatBoxColor, 2, 7).box_line(32, 218, 196, 191);
  p.piece(StatBoxColor, 2, 8).box_line(32, 179, ' ', 179);
  p.piece(StatBoxColor, 2, 9).box_line(32, 198, 205, 181);
  for (int r = 10; r <= 12; ++r) p.piece(StatBoxColor, 2, r).box_line(32, 179, ' ', 179);
  p.piece(StatBoxColor, 2, 13).box_line(32, 192, 196, 217);
  // The labels must follow the box: rows 10 to 12 were filled with blanks that would wipe them out
  // if drawn later.
  p.piece(AvgColor, 4, 10).text("Avg.....");
  p.piece(HighColor, 4, 11).text("High....");
  p.piece(GamesColor, 4, 12).text("Games...");

  constexpr const char* kUpper[7] = {"Ones", "Twos", "Threes", "Fours", "Fives", "Sixes", "BONUS"};
  constexpr const char* kLower[7] = {"3 of a Kind",    "4 of a Kind", "Full House", "Small Straight",
                                     "Large Straight", "Quintle",     "Chance"};
  p.piece(ScoreCardColor, 53, 2).text("Score Card");
  for (int i = 0; i < 7; ++i) {
    p.piece(ScoreCardColor, 39, 4 + i).text(kUpper[i]);
    p.piece(ScoreCardColor, 60, 4 + i).text(kLower[i]);
  }
  p.piece(ScoreCardColor, 39, 12).text("Subtotal");
  p.piece(ScoreCardColor, 60, 12).text("Subtotal");
  p.piece(ScoreCardColor, 60, 14).text("Total");

  p.piece(InstructionBoxColor, 2, 21).box_line(53, 218, 196, 191);
  p.piece(InstructionBoxColor, 2, 22).box_line(53, 179, ' ', 179);
  p.piece(InstructionBoxColor, 2, 23).box_line(53, 192, 196, 217);
  return p;
}

constexpr Frame kFrame = Build();

}  // namespace

const char* const kLogo[3] = {kLogoRows[0], kLogoRows[1], kLogoRows[2]};

// Reads from kFrame's block, so it is meaningful for that table's pieces only. The view is not
// null-terminated.
std::string_view ArtPiece::text() const { return {kFrame.chars.data() + at, len}; }

std::span<const ArtPiece> PlayingScreenFrame() { return {kFrame.pieces.data(), kFrame.count}; }

namespace {

// The rows of each face, made at compile time; face 0 is a blank die.
using FaceRows = std::array<std::array<char, 5>, 3>;
constexpr std::array<FaceRows, 7> make_faces() {
  constexpr int kLeft = 1, kMid = 4, kRight = 16;  // pips at offsets 1, 3, 5
  constexpr int kPips[7][3] = {
      {0, 0, 0},
      {0, kMid, 0},
      {kLeft, 0, kRight},
      {kLeft, kMid, kRight},
      {kLeft | kRight, 0, kLeft | kRight},
      {kLeft | kRight, kMid, kLeft | kRight},
      {kLeft | kRight, kLeft | kRight, kLeft | kRight},
  };
  std::array<FaceRows, 7> faces{};
  // Bit k of a row's mask puts a pip in character k. The top row of face 5 is 1 | 16 = 17, bits 0
  // and 4: a pip, three blanks, a pip.
  for (std::size_t f = 0; f < 7; ++f)
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 5; ++k) faces[f][r][k] = kPips[f][r] & (1 << k) ? '\xFE' : ' ';
  return faces;
}
constexpr std::array<FaceRows, 7> kFaces = make_faces();

}  // namespace

std::array<std::string_view, 3> DieFace(int face) {
  // The range is tested before the cast, since a negative face would become a huge index; 0, 7 or
  // -1 all give the blank die.
  const FaceRows& rows = kFaces[static_cast<std::size_t>(face >= 1 && face <= 6 ? face : 0)];
  return {std::string_view(rows[0].data(), 5), std::string_view(rows[1].data(), 5),
          std::string_view(rows[2].data(), 5)};
}
