// The playing screen: its frame, the cells that change during play, and the
// output wrappers every game screen writes through.
#include "door_api.h"
#include "game.h"
#include "screen_art.h"

void GameGotoXY(Game& g, int x, int y) { DoorGotoXY(g.door, y, x); }

void GameWrite(Game& g, std::string_view text) {
  const Color c = g.door.CurrentColor;
  DoorWrite(g.door, c.bg, c.fg, c.blink, text);
}

void GameWriteLn(Game& g, std::string_view text) {
  const Color c = g.door.CurrentColor;
  DoorWriteLn(g.door, c.bg, c.fg, c.blink, text);
}

void GameWriteAt(Game& g, int x, int y, std::string_view text) {
  GameGotoXY(g, x, y);
  GameWrite(g, text);
}

void GameColor(Game& g, int fg, int bg, int blink) { DoorSetColor(g.door, bg, fg, blink); }

std::string FormatCell(int value) { return PadLeft(LeftChars(LongToStr(value), 3), 3); }

void DrawPlayingScreen(Game& g) {
  GameColor(g, 0, 0);
  DoorClearScreen(g.door);
  int slot = 0;
  for (const ArtPiece& piece : PlayingScreenFrame()) {
    if (piece.slot != slot) GameColor(g, g.data.color(slot = piece.slot));
    GameWriteAt(g, piece.col, piece.row, piece.text);
  }
  GameColor(g, g.data.color(BbsNameColor));
  GameWriteAt(g, 2, 2, CenterText(LeftChars(g.door.info.BoardName, 34), 34));
  GameColor(g, g.data.color(PlayerNameColor));
  GameWriteAt(g, 3, 8, CenterText(g.caller_name, 32));
}

void ShowStatBox(Game& g, const PlayerRecord& r) {
  // In 64 bits: a damaged record (-2^31 points over -1 games) must not trap.
  const std::int64_t avg = r.GamesPlayed == 0 ? 0 : std::int64_t{r.TotalPoints} / r.GamesPlayed;
  const struct {
    std::int64_t value;
    int row, slot;
  } lines[3] = {{avg, 10, AvgColor}, {r.BestScore, 11, HighColor}, {r.GamesPlayed, 12, GamesColor}};
  for (const auto& l : lines) {
    GameColor(g, g.data.color(l.slot));
    GameWriteAt(g, 13, l.row, "      ");
    GameWriteAt(g, 13, l.row, std::to_string(l.value));
  }
}

void ShowPrompt(Game& g, std::string_view text) {
  g.PromptText = text;
  GameColor(g, g.data.color(InstructionsColor));
  GameWriteAt(g, 3, 22, std::string(53, ' '));
  GameWriteAt(g, 3, 22, g.PromptText);
}

void ShowSubtotals(Game& g, int slot) {
  ScoreCard& card = g.card;
  GameColor(g, g.data.color(ScoreCardColor));
  int upper = 0, lower = 0;
  for (int s = Ones; s <= Sixes; ++s)
    if (card[s] != Unfilled) upper += card[s];
  if (upper > 62) {
    if (card[BonusSlot] == 0) GameWriteAt(g, 55, 10, " 35");
    card[BonusSlot] = 35;
    upper += 35;
  }
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (card[s] != Unfilled) lower += card[s];
  auto cell = [&](int x, int y, int v) {
    GameWriteAt(g, x, y, "   ");
    std::string f = FormatCell(v);
    if (f != "  0") GameWriteAt(g, x, y, f);
  };
  if (slot >= Ones && slot <= Sixes) cell(55, 12, upper);
  if (slot >= ThreeOfAKind && slot <= Chance) cell(76, 12, lower);
  cell(76, 14, upper + lower);
}

void BlankCardCells(Game& g) {
  for (int r = 4; r <= 10; ++r) {
    GameWriteAt(g, 55, r, "   ");
    GameWriteAt(g, 76, r, "   ");
  }
  GameWriteAt(g, 55, 12, "   ");
  GameWriteAt(g, 76, 12, "   ");
  GameWriteAt(g, 76, 14, "   ");
}

void ClearPointerRow(Game& g) { GameWriteAt(g, 1, 20, "\x1b[K"); }

void RedrawPlayingScreen(Game& g) {
  Door& d = g.door;
  d.UserKeysOn = false;
  DrawPlayingScreen(g);
  for (int i = 1; i <= 5; ++i) DrawDie(g, i, g.dice[i].Value);
  GameColor(g, g.data.color(ScoreCardColor));
  for (int s = Ones; s <= Sixes; ++s)
    if (g.card[s] != Unfilled) GameWriteAt(g, 55, s + 3, FormatCell(g.card[s]));
  if (g.card[BonusSlot] != 0) GameWriteAt(g, 55, 10, FormatCell(g.card[BonusSlot]));
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (g.card[s] != Unfilled) GameWriteAt(g, 76, s - 4, FormatCell(g.card[s]));
  ShowSubtotals(g, Ones);
  ShowSubtotals(g, ThreeOfAKind);
  DrawDicePointer(g, g.DiceCursor);
  for (int i = 1; i <= 5; ++i) DrawHeldFrame(g, i);
  ShowPrompt(g, g.PromptText);
  ShowStatBox(g, g.data.player);
  if (g.InputMode == 2) HighlightRow(g, g.ScoreCursor);
  d.UserKeysOn = true;
}
