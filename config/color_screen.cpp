/*
 * Draws a sample playing screen from the colours in a configuration record and lets keys change
 * them. ColorScreen repeats one pass: DrawPreview, the slot's name, DrawColorBar, then a key for
 * ColorKey, which edits the caller's record in place so that the next pass shows the change. The
 * selected slot lives in ColorScreen and starts at 1 on each call. Within DrawPreview the order
 * counts, as later pieces are written over the frame and over each other.
 */
#include "config/color_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "game/screen_art.h"
#include "platform/scan_codes.h"

namespace {

constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kLightShade = 176;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kUpArrow = 24;

struct SampleScore {
  int col, row;
  const char* text;
};
// The sample card adds up: 3+6+9+12+15+18 is 63, with 35 it is 98; the right column makes 220, and
// 98+220 is 318. Columns are set so that the last digits line up, at 57 and 78.
constexpr SampleScore kSampleScores[] = {
    {57, 4, "3"},   {57, 5, "6"},   {57, 6, "9"},   {56, 7, "12"},   {56, 8, "15"},   {56, 9, "18"},
    {56, 10, "35"}, {56, 12, "98"}, {77, 4, "25"},  {77, 5, "25"},   {77, 6, "25"},   {77, 7, "30"},
    {77, 8, "40"},  {77, 9, "50"},  {77, 10, "25"}, {76, 12, "220"}, {76, 14, "318"},
};

std::string Run(int n, std::uint8_t c) { return std::string(static_cast<std::size_t>(n), static_cast<char>(c)); }
std::string Ch(std::uint8_t c) { return Run(1, c); }

// Foreground slots are plain text colours; a stored value beyond them is
// cut to one.
void SlotOnBlack(Crt& crt, const ConfigRecord& cfg, int slot) {
  crt.TextColor(cfg.color(slot) & 0x0F);
  crt.TextBackground(0);
}

void At(Crt& crt, int col, int row, std::string_view text) {
  crt.GotoXY(col, row);
  crt.Write(text);
}

// Text centred in `width` columns with spaces in front only, as the
// playing screen centres names.
std::string Centered(std::string_view text, std::size_t width) {
  // "User Name" in 32 columns gets (32 - 9) / 2 = 11 spaces. Text wider than the field gets none
  // and is not cut here, so the caller cuts it.
  std::size_t pad = text.size() < width ? (width - text.size()) / 2 : 0;
  return std::string(pad, ' ') + std::string(text);
}

void DrawDie(Crt& crt, int col, int value) {
  const auto rows = DieFace(value);
  for (int r = 0; r < 3; ++r) At(crt, col, 16 + r, rows[static_cast<std::size_t>(r)]);
}

}  // namespace

void DrawPreview(Crt& crt, const ConfigRecord& cfg) {
  // The playing screen's frame, then the sample values on it.
  for (const ArtPiece& piece : PlayingScreenFrame()) {
    SlotOnBlack(crt, cfg, piece.slot);
    At(crt, piece.col, piece.row, piece.text());
  }
  SlotOnBlack(crt, cfg, AvgColor);
  At(crt, 12, 10, " 100");
  SlotOnBlack(crt, cfg, HighColor);
  At(crt, 12, 11, " 200");
  SlotOnBlack(crt, cfg, GamesColor);
  At(crt, 12, 12, " 10");

  for (int die = 0; die < 5; ++die) {
    crt.TextColor(cfg.color(DieDotColor) & 0x0F);
    crt.TextBackground(cfg.color(DieBackColor));  // 8 comes out black
    // The dice show 1 to 5, with left edges at columns 11, 19, 27, 35 and 43.
    DrawDie(crt, 11 + 8 * die, die + 1);
  }

  SlotOnBlack(crt, cfg, BbsNameColor);
  At(crt, 2, 2, Centered(cfg.BbsName.view().substr(0, 34), 34));
  SlotOnBlack(crt, cfg, PlayerNameColor);
  At(crt, 3, 8, Centered("User Name", 32));

  SlotOnBlack(crt, cfg, ScoreCardColor);
  for (const SampleScore& s : kSampleScores) At(crt, s.col, s.row, s.text);

  crt.TextColor(cfg.color(ScoreCardColor) & 0x0F);
  crt.TextBackground(cfg.color(ScoreHighlightColor));
  // Written a second time over the plain "3" from the table, so this must stay after that loop.
  At(crt, 57, 4, "3");

  SlotOnBlack(crt, cfg, InstructionsColor);
  At(crt, 4, 22, "Prompts");
  SlotOnBlack(crt, cfg, DicePointerColor);
  At(crt, 13, 20, Ch(kUpArrow));

  SlotOnBlack(crt, cfg, DiceHighlightColor);
  // The box runs round the first die, columns 10 to 16 and rows 15 to 19.
  At(crt, 10, 15, Ch(218) + Run(5, 196) + Ch(191));
  for (int r = 16; r <= 18; ++r) {
    At(crt, 10, r, Ch(179));
    At(crt, 16, r, Ch(179));
  }
  At(crt, 10, 19, Ch(192) + Run(5, 196) + Ch(217));
}

void DrawColorBar(Crt& crt, std::uint8_t color) {
  crt.GotoXY(5, 25);
  // Three columns a colour fill columns 5 to 52, clear of the name at 55. A value above 15 matches
  // no cell, so none is marked.
  for (int c = 0; c < 16; ++c) {
    bool mine = c == color;
    // Black shade on black would not show: colour 0 is marked in white.
    crt.TextColor(mine && c == 0 ? 15 : c);
    crt.TextBackground(0);
    crt.Write(Run(3, mine ? kLightShade : kFullBlock));
  }
}

// The slot stops at 1 and 16 without wrapping. A key with no case changes nothing but still
// returns true.
bool ColorKey(ConfigRecord& cfg, int& slot, std::uint8_t key) {
  std::uint8_t value = cfg.color(slot);
  switch (key) {
    case scan::kDown:
    case '2':
      if (slot < 16) ++slot;
      break;
    case scan::kUp:
    case '8':
      if (slot > 1) --slot;
      break;
    case scan::kLeft:
    case '4':
      if (value > 0) cfg.set_color(slot, static_cast<std::uint8_t>(value - 1));
      break;
    case scan::kRight:
    case '6':
      if (value < 15) {
        ++value;
        // The two background slots have only the eight background colours
        // and black again.
        if ((slot == DieBackColor || slot == ScoreHighlightColor) && value == 9) value = 8;
        // A background slot at 8 becomes 9 above and is put back to 8, so the right key stops
        // there.
        cfg.set_color(slot, value);
      }
      break;
    case 27:
      return false;
    default:
      break;
  }
  return true;
}

void ColorScreen(Crt& crt, ConfigRecord& cfg) {
  crt.ClrScr();
  crt.WriteLn();
  crt.WriteLn();
  crt.WriteLn();
  crt.WriteLn("                  Use Left-Right Arrows to choose colors and ");
  crt.WriteLn("                     Up-Down Arrows to change selection");
  crt.WriteLn();
  crt.WriteLn("                            Enter to Continue.");
  crt.ReadLine();  // whatever was typed, Enter goes on
  crt.ClrScr();
  int slot = 1;
  for (;;) {
    DrawPreview(crt, cfg);
    crt.SetTextAttr(kWhiteOnBlack);
    std::string label = SlotLabel(slot);
    // The fixed 20 characters wipe what a longer name left on the row.
    label.resize(20, ' ');
    At(crt, 55, 25, label);
    DrawColorBar(crt, cfg.color(slot));
    if (!ColorKey(cfg, slot, crt.ReadKey())) return;
  }
}
