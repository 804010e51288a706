// The playing screen: its frame, the cells that change during play, and the
// output wrappers every game screen writes through.
#include "door_api.h"
#include "game.h"

namespace {

std::string Codes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}
std::string Run(int n, int code) { return std::string(static_cast<std::size_t>(n), static_cast<char>(code)); }

void At(Game& g, int x, int y, std::string_view text) {
  GameGotoXY(g, x, y);
  GameWrite(g, text);
}

// A score-card row from column 37: left border, the label column, a value
// column, the right label column, a value column, right border.
std::string CardRow(int left, int mid, int right, int fill) {
  return Codes({left}) + Run(16, fill) + Codes({mid}) + Run(3, fill) + Codes({mid}) + Run(16, fill) + Codes({mid}) +
         Run(3, fill) + Codes({right});
}

constexpr const char* kUpperLabels[7] = {"Ones", "Twos", "Threes", "Fours", "Fives", "Sixes", "BONUS"};
constexpr const char* kLowerLabels[7] = {"3 of a Kind", "4 of a Kind", "Full House", "Small Straight",
                                         "Large Straight", "Quintle", "Chance"};

}  // namespace

// QUINTLE in double-line box characters: seven letters three columns wide.
const char* const kLogo[3] = {
    "\xC9\xCD\xBB \xCB \xCB \xCD\xCB\xCD \xCB\xBB\xCB \xCD\xCB\xCD \xCB   \xC9\xCD\xCD",
    "\xBA \xBA \xBA \xBA  \xBA  \xBA\xBA\xBA  \xBA  \xBA   \xCC\xCD ",
    "\xC8\xCD\xCE \xC8\xCD\xBC \xCD\xCA\xCD \xCA\xC8\xBC  \xCA  \xC8\xCD\xCD \xC8\xCD\xCD",
};

void GameGotoXY(Game& g, int x, int y) { DoorGotoXY(g.door, y, x); }

void GameWrite(Game& g, std::string_view text) {
  const Color c = g.door.CurrentColor;
  DoorWrite(g.door, c.bg, c.fg, c.blink, text);
}

void GameWriteLn(Game& g, std::string_view text) {
  const Color c = g.door.CurrentColor;
  DoorWriteLn(g.door, c.bg, c.fg, c.blink, text);
}

void GameColor(Game& g, int fg, int bg, int blink) { DoorSetColor(g.door, bg, fg, blink); }

std::string FormatCell(int value) { return PadLeft(LeftChars(LongToStr(value), 3), 3); }

void DrawPlayingScreen(Game& g) {
  const GameData& c = g.data;
  GameColor(g, 0, 0);
  DoorClearScreen(g.door);

  GameColor(g, c.color(LogoColor));
  for (int r = 0; r < 3; ++r) At(g, 5, 4 + r, kLogo[r]);

  GameColor(g, c.color(LinerColor));
  At(g, 37, 1, Codes({218}) + Run(41, 196) + Codes({191}));
  At(g, 37, 2, Codes({179}));
  At(g, 79, 2, Codes({179}));
  At(g, 37, 3, CardRow(198, 209, 181, 205));
  for (int r = 4; r <= 10; ++r) At(g, 37, r, CardRow(179, 179, 179, ' '));
  At(g, 37, 11, CardRow(198, 216, 181, 205));
  At(g, 37, 12, CardRow(179, 179, 179, ' '));
  At(g, 37, 13, Codes({212}) + Run(16, 205) + Codes({207}) + Run(3, 205) + Codes({216}) + Run(16, 205) +
                    Codes({216}) + Run(3, 205) + Codes({181}));
  At(g, 58, 14, Codes({179}) + Run(16, ' ') + Codes({179}) + Run(3, ' ') + Codes({179}));
  At(g, 58, 15, Codes({212}) + Run(16, 205) + Codes({207}) + Run(3, 205) + Codes({190}));

  GameColor(g, c.color(StatBoxColor));
  At(g, 2, 7, Codes({218}) + Run(32, 196) + Codes({191}));
  At(g, 2, 8, Codes({179}) + Run(32, ' ') + Codes({179}));
  At(g, 2, 9, Codes({198}) + Run(32, 205) + Codes({181}));
  for (int r = 10; r <= 12; ++r) At(g, 2, r, Codes({179}) + Run(32, ' ') + Codes({179}));
  At(g, 2, 13, Codes({192}) + Run(32, 196) + Codes({217}));
  GameColor(g, c.color(AvgColor));
  At(g, 4, 10, "Avg.....");
  GameColor(g, c.color(HighColor));
  At(g, 4, 11, "High....");
  GameColor(g, c.color(GamesColor));
  At(g, 4, 12, "Games...");

  GameColor(g, c.color(ScoreCardColor));
  At(g, 53, 2, "Score Card");
  for (int i = 0; i < 7; ++i) {
    At(g, 39, 4 + i, kUpperLabels[i]);
    At(g, 60, 4 + i, kLowerLabels[i]);
  }
  At(g, 39, 12, "Subtotal");
  At(g, 60, 12, "Subtotal");
  At(g, 60, 14, "Total");

  GameColor(g, c.color(InstructionBoxColor));
  At(g, 2, 21, Codes({218}) + Run(53, 196) + Codes({191}));
  At(g, 2, 22, Codes({179}) + Run(53, ' ') + Codes({179}));
  At(g, 2, 23, Codes({192}) + Run(53, 196) + Codes({217}));

  GameColor(g, c.color(BbsNameColor));
  At(g, 2, 2, CenterText(LeftChars(g.door.info.BoardName, 34), 34));
  GameColor(g, c.color(PlayerNameColor));
  At(g, 3, 8, CenterText(g.caller_name, 32));
}

void ShowStatBox(Game& g, const PlayerRecord& r) {
  const std::int32_t avg = r.GamesPlayed == 0 ? 0 : r.TotalPoints / r.GamesPlayed;
  const struct {
    std::int32_t value;
    int row, slot;
  } lines[3] = {{avg, 10, AvgColor}, {r.BestScore, 11, HighColor}, {r.GamesPlayed, 12, GamesColor}};
  for (const auto& l : lines) {
    GameColor(g, g.data.color(l.slot));
    At(g, 13, l.row, "      ");
    At(g, 13, l.row, LongToStr(l.value));
  }
}

void ShowPrompt(Game& g, std::string_view text) {
  g.PromptText = text;
  GameColor(g, g.data.color(InstructionsColor));
  At(g, 3, 22, std::string(53, ' '));
  At(g, 3, 22, g.PromptText);
}

void ShowSubtotals(Game& g, int slot) {
  ScoreCard& card = g.card;
  GameColor(g, g.data.color(ScoreCardColor));
  int upper = 0, lower = 0;
  for (int s = Ones; s <= Sixes; ++s)
    if (card[s] != Unfilled) upper += card[s];
  if (upper > 62) {
    if (card[BonusSlot] == 0) At(g, 55, 10, " 35");
    card[BonusSlot] = 35;
    upper += 35;
  }
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (card[s] != Unfilled) lower += card[s];
  auto cell = [&](int x, int y, int v) {
    At(g, x, y, "   ");
    std::string f = FormatCell(v);
    if (f != "  0") At(g, x, y, f);
  };
  if (slot >= Ones && slot <= Sixes) cell(55, 12, upper);
  if (slot >= ThreeOfAKind && slot <= Chance) cell(76, 12, lower);
  cell(76, 14, upper + lower);
}

void BlankCardCells(Game& g) {
  for (int r = 4; r <= 10; ++r) {
    At(g, 55, r, "   ");
    At(g, 76, r, "   ");
  }
  At(g, 55, 12, "   ");
  At(g, 76, 12, "   ");
  At(g, 76, 14, "   ");
}

void ClearPointerRow(Game& g) { At(g, 1, 20, "\x1b[K"); }

void RedrawPlayingScreen(Game& g) {
  Door& d = g.door;
  d.UserKeysOn = false;
  DrawPlayingScreen(g);
  for (int i = 1; i <= 5; ++i) DrawDie(g, i, g.dice[i].Value);
  GameColor(g, g.data.color(ScoreCardColor));
  for (int s = Ones; s <= Sixes; ++s)
    if (g.card[s] != Unfilled) At(g, 55, s + 3, FormatCell(g.card[s]));
  if (g.card[BonusSlot] != 0) At(g, 55, 10, FormatCell(g.card[BonusSlot]));
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (g.card[s] != Unfilled) At(g, 76, s - 4, FormatCell(g.card[s]));
  ShowSubtotals(g, Ones);
  ShowSubtotals(g, ThreeOfAKind);
  DrawDicePointer(g, g.DiceCursor);
  for (int i = 1; i <= 5; ++i) DrawHeldFrame(g, i);
  ShowPrompt(g, g.PromptText);
  ShowStatBox(g, g.data.player);
  if (g.InputMode == 2) HighlightRow(g, g.ScoreCursor);
  d.UserKeysOn = true;
}
