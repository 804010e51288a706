// The playing screen: its frame, the cells that change during play, and the
// output wrappers every game screen writes through.
#include "door/door_api.h"
#include "game/game.h"
#include "game/screen_art.h"

void GameGotoXY(Game& g, ScreenPos at) { DoorGotoXY(g.door, at); }

// The colour is read at the moment of the call, so the right one has to be set before the text is
// sent.
void GameWrite(Game& g, std::string_view text) { DoorWrite(g.door, g.door.CurrentColor, text); }

void GameWriteLn(Game& g, std::string_view text) { DoorWriteLn(g.door, g.door.CurrentColor, text); }

void GameWriteAt(Game& g, ScreenPos at, std::string_view text) { door_write_at(g.door, at, text); }

void GameColor(Game& g, Color c) { DoorSetColor(g.door, c); }

// Three columns wide, so a new value covers the old one: 7 gives "  7". ShowSubtotals relies on 0
// coming out as "  0".
std::string FormatCell(int value) { return PadLeft(LeftChars(LongToStr(value), 3), 3); }

void DrawPlayingScreen(Game& g) {
  GameColor(g, Color::Fg(0));
  DoorClearScreen(g.door);
  int slot = 0;
  for (const ArtPiece& piece : PlayingScreenFrame()) {
    // The colour is sent just where the slot changes; `slot` is updated inside the call itself.
    if (piece.slot != slot) GameColor(g, Color::Fg(g.data.color(slot = piece.slot)));
    GameWriteAt(g, {piece.col, piece.row}, piece.text());
  }
  GameColor(g, Color::Fg(g.data.color(BbsNameColor)));
  // Cut before centring, so a long board name cannot run over the frame.
  GameWriteAt(g, {2, 2}, CenterText(LeftChars(g.door.info.BoardName, 34), 34));
  GameColor(g, Color::Fg(g.data.color(PlayerNameColor)));
  GameWriteAt(g, {3, 8}, CenterText(g.caller_name, 32));
}

void ShowStatBox(Game& g, const PlayerRecord& r) {
  // In 64 bits: a damaged record (-2^31 points over -1 games) must not trap.
  const std::int64_t avg = r.GamesPlayed == 0 ? 0 : std::int64_t{r.TotalPoints} / r.GamesPlayed;
  const struct {
    std::int64_t value;
    int row, slot;
  } lines[3] = {{avg, 10, AvgColor}, {r.BestScore, 11, HighColor}, {r.GamesPlayed, 12, GamesColor}};
  for (const auto& l : lines) {
    GameColor(g, Color::Fg(g.data.color(l.slot)));
    // The number is written without padding, so six blanks first remove what a longer one would
    // leave behind.
    GameWriteAt(g, {13, l.row}, "      ");
    GameWriteAt(g, {13, l.row}, std::to_string(l.value));
  }
}

// Keeps the text in g.PromptText, from which RedrawPlayingScreen shows it again. The 53 blanks
// wipe the tail of a longer prompt.
void ShowPrompt(Game& g, std::string_view text) {
  g.PromptText = text;
  GameColor(g, Color::Fg(g.data.color(InstructionsColor)));
  GameWriteAt(g, {3, 22}, std::string(53, ' '));
  GameWriteAt(g, {3, 22}, g.PromptText);
}

// Sums the card afresh on each call, so the bonus is never added twice. It also changes the card:
// an upper sum of 63 or more sets the bonus slot to 35. `slot` picks which subtotal is redrawn;
// the grand total always is.
void ShowSubtotals(Game& g, int slot) {
  ScoreCard& card = g.card;
  GameColor(g, Color::Fg(g.data.color(ScoreCardColor)));
  int upper = 0, lower = 0;
  for (int s = Ones; s <= Sixes; ++s)
    if (card[s] != Unfilled) upper += card[s];
  if (upper > 62) {
    // Tested before the slot is set, so the bonus is drawn just once, as it is earned.
    if (card[BonusSlot] == 0) GameWriteAt(g, {55, 10}, " 35");
    card[BonusSlot] = 35;
    upper += 35;
  }
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (card[s] != Unfilled) lower += card[s];
  auto cell = [&](ScreenPos at, int v) {
    GameWriteAt(g, at, "   ");
    std::string f = FormatCell(v);
    // A zero sum stays blank.
    if (f != "  0") GameWriteAt(g, at, f);
  };
  if (slot >= Ones && slot <= Sixes) cell({55, 12}, upper);
  if (slot >= ThreeOfAKind && slot <= Chance) cell({76, 12}, lower);
  cell({76, 14}, upper + lower);
}

// Clears the screen cells alone; the card keeps its values.
void BlankCardCells(Game& g) {
  for (int r = 4; r <= 10; ++r) {
    GameWriteAt(g, {55, r}, "   ");
    GameWriteAt(g, {76, r}, "   ");
  }
  GameWriteAt(g, {55, 12}, "   ");
  GameWriteAt(g, {76, 12}, "   ");
  GameWriteAt(g, {76, 14}, "   ");
}

void ClearPointerRow(Game& g) { GameWriteAt(g, {1, 20}, "\x1b[K"); }

// Rebuilds the display from the game state. The frame comes first because it clears the screen,
// and user keys stay off until everything is drawn.
void RedrawPlayingScreen(Game& g) {
  Door& d = g.door;
  d.UserKeysOn = false;
  DrawPlayingScreen(g);
  for (int i = 1; i <= 5; ++i) DrawDie(g, i, g.dice[i].Value);
  GameColor(g, Color::Fg(g.data.color(ScoreCardColor)));
  for (int s = Ones; s <= Sixes; ++s)
    if (g.card[s] != Unfilled) GameWriteAt(g, {55, s + 3}, FormatCell(g.card[s]));
  if (g.card[BonusSlot] != 0) GameWriteAt(g, {55, 10}, FormatCell(g.card[BonusSlot]));
  for (int s = ThreeOfAKind; s <= Chance; ++s)
    if (g.card[s] != Unfilled) GameWriteAt(g, {76, s - 4}, FormatCell(g.card[s]));
  // One call for each column, since a call redraws the subtotal of its own slot's half.
  ShowSubtotals(g, Ones);
  ShowSubtotals(g, ThreeOfAKind);
  DrawDicePointer(g, g.DiceCursor);
  for (int i = 1; i <= 5; ++i) DrawHeldFrame(g, i);
  ShowPrompt(g, g.PromptText);
  ShowStatBox(g, g.data.player);
  // Last, because it draws over a cell written above; mode 2 is set while ChooseScore runs.
  if (g.InputMode == 2) HighlightRow(g, g.ScoreCursor);
  d.UserKeysOn = true;
}
