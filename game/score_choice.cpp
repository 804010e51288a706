// The score choice: a highlight over the card, previews, and the entry.
#include "door/door_api.h"
#include "game/game.h"

namespace {

// The value cell of a slot: the left column for 1-7, the right for 8-14.
bool CellOf(int slot, ScreenPos* at) {
  if (slot >= 1 && slot <= 7) {
    *at = {55, slot + 3};
    return true;
  }
  if (slot >= 8 && slot <= 14) {
    *at = {76, slot - 4};
    return true;
  }
  return false;
}

void ShowCell(Game& g, int slot, const std::string& text) {
  ScreenPos at;
  if (CellOf(slot, &at)) GameWriteAt(g, at, text);
}

int MoveByKey(int cursor, std::uint8_t key) {
  switch (key) {
    case '4':
      return CursorLeft(cursor);
    case '6':
      return CursorRight(cursor);
    case '8':
      return CursorUp(cursor);
    case '2':
      return CursorDown(cursor);
    default:
      return cursor;
  }
}

}  // namespace

void HighlightRow(Game& g, int slot) {
  const std::int16_t p = RowScore(g.dice, g.card, slot);
  const Color highlight = Color::Fg(g.data.color(ScoreCardColor)).On(g.data.color(ScoreHighlightColor));
  if (g.card[slot] == Unfilled || p > 50) {
    GameColor(g, highlight);
    ShowCell(g, slot, FormatCell(p));
  } else {
    GameColor(g, highlight.Blink());  // taken: it shows its value, blinking
    ShowCell(g, slot, FormatCell(g.card[slot]));
  }
}

void UnhighlightRow(Game& g, int slot) {
  GameColor(g, Color::Fg(g.data.color(ScoreCardColor)));
  ShowCell(g, slot, g.card[slot] == Unfilled ? std::string("   ") : FormatCell(g.card[slot]));
}

void ChooseScore(Game& g) {
  g.InputMode = 2;
  g.ScoreCursor = static_cast<std::int8_t>(SuggestRow(g.dice, g.card));
  HighlightRow(g, g.ScoreCursor);
  ShowPrompt(g, " Choose Your Score - Enter To Select");
  for (;;) {
    const std::uint8_t key = DoorGetKey(g.door);
    UnhighlightRow(g, g.ScoreCursor);
    g.ScoreCursor = static_cast<std::int8_t>(MoveByKey(g.ScoreCursor, key));
    HighlightRow(g, g.ScoreCursor);
    const std::int16_t v = g.card[g.ScoreCursor];
    // An open slot takes the dice; a Quintle slot of 50 or more takes every
    // further five of a kind.
    if (key == '\r' && g.ScoreCursor >= 1 && g.ScoreCursor <= 14 && (v == Unfilled || (v > 49 && IsQuintle(g.dice))))
      break;
  }
  g.card[g.ScoreCursor] = RowScore(g.dice, g.card, g.ScoreCursor);
  UnhighlightRow(g, g.ScoreCursor);
  ShowSubtotals(g, g.ScoreCursor);
  g.InputMode = 0;
}
