// The five dice: rolling, the keep selection, and their drawing.
#include "door/door_api.h"
#include "game/game.h"
#include "game/screen_art.h"

namespace {

// The dice stand 8 columns apart. Die 1 has its frame in columns 10 to 16, its face from 11 and
// its pointer at 13, the middle of the frame; die 5 has its frame in 42 to 48.
int FaceColumn(int i) { return 11 + 8 * (i - 1); }
int FrameColumn(int i) { return 10 + 8 * (i - 1); }
int PointerColumn(int i) { return 13 + 8 * (i - 1); }

// The erase comes before the cursor changes, since it needs the old column. A step past die 1 or
// die 5 leaves the cursor where it was and redraws the pointer there.
void MovePointer(Game& g, int delta) {
  EraseDicePointer(g, g.DiceCursor);
  int c = g.DiceCursor + delta;
  if (c >= 1 && c <= 5) g.DiceCursor = static_cast<std::int8_t>(c);
  DrawDicePointer(g, g.DiceCursor);
}

}  // namespace

void SeedDice(Game& g) {
  if (g.dice_seed) {
    g.rng.Seed(*g.dice_seed);
  } else {
    g.rng.UseSystemRandom();
  }
}

// A held die keeps its value and its drawing. The first roll of a turn follows ClearHeld, so it
// throws all five.
void RollDice(Game& g) {
  for (int i = 1; i <= 5; ++i) {
    if (g.dice[i].Held) continue;
    g.dice[i].Value = static_cast<std::uint8_t>(g.rng.Face());
    DrawDie(g, i, g.dice[i].Value);
  }
}

void ClearHeld(Game& g) {
  for (Die& d : g.dice.die) d.Held = false;
  // 0 stands for no die: the pointer routines draw nothing for it.
  g.DiceCursor = 0;
}

bool AllDiceHeld(const Game& g) {
  for (const Die& d : g.dice.die)
    if (!d.Held) return false;
  return true;
}

void SelectKeptDice(Game& g) {
  // Mode 1 lets the arrow hot keys move the same cursor as the 4 and 6 keys below.
  g.InputMode = 1;
  g.DiceCursor = 1;
  // Counting down leaves the cursor on the lowest die not held: with 1 and 2 held it starts on 3,
  // with all held it stays on 1.
  for (int i = 5; i >= 1; --i)
    if (!g.dice[i].Held) g.DiceCursor = static_cast<std::int8_t>(i);
  DrawDicePointer(g, g.DiceCursor);
  for (;;) {
    std::uint8_t key = DoorGetKey(g.door);
    if (key == '\r') break;
    if (key == ' ') {
      Die& d = g.dice[g.DiceCursor];
      // A toggle, so a die kept after the first roll can be released after the second.
      d.Held = !d.Held;
      DrawHeldFrame(g, g.DiceCursor);
    } else if (key == '4') {
      MovePointer(g, -1);
    } else if (key == '6') {
      MovePointer(g, +1);
    }
  }
  g.InputMode = 0;
  EraseDicePointer(g, g.DiceCursor);
}

void DrawDie(Game& g, int i, int face) {
  if (i < 1 || i > 5 || face < 1 || face > 6) return;
  GameColor(g, Color::Fg(g.data.color(DieDotColor)).On(g.data.color(DieBackColor)));
  const auto rows = DieFace(face);
  for (int row = 0; row < 3; ++row) GameWriteAt(g, {FaceColumn(i), 16 + row}, rows[static_cast<std::size_t>(row)]);
}

void DrawHeldFrame(Game& g, int i) {
  if (i < 1 || i > 5) return;
  const int x = FrameColumn(i);
  const bool held = g.dice[i].Held;
  GameColor(g, Color::Fg(g.data.color(DiceHighlightColor)));
  GameWriteAt(g, {x, 15}, held ? "\xDA\xC4\xC4\xC4\xC4\xC4\xBF" : "       ");
  for (int r = 16; r <= 18; ++r) {
    GameWriteAt(g, {x, r}, held ? "\xB3" : " ");
    GameWriteAt(g, {x + 6, r}, held ? "\xB3" : " ");
  }
  GameWriteAt(g, {x, 19}, held ? "\xC0\xC4\xC4\xC4\xC4\xC4\xD9" : "       ");
}

void ClearHeldFrames(Game& g) {
  GameColor(g, Color::Fg(g.data.color(DiceHighlightColor)));
  // 39 columns reach from 10 to 48, the right edge of die 5's frame.
  GameWriteAt(g, {10, 15}, std::string(39, ' '));
  GameWriteAt(g, {10, 19}, std::string(39, ' '));
  // Only the frame's sides are blanked here, so the faces between them stay on screen.
  for (int i = 1; i <= 5; ++i)
    for (int r = 16; r <= 18; ++r) {
      GameWriteAt(g, {FrameColumn(i), r}, " ");
      GameWriteAt(g, {FrameColumn(i) + 6, r}, " ");
    }
}

void DrawDicePointer(Game& g, int i) {
  if (i < 1 || i > 5) return;
  GameColor(g, Color::Fg(g.data.color(DicePointerColor)));
  GameWriteAt(g, {PointerColumn(i), 20}, "\x18");
}

void EraseDicePointer(Game& g, int i) {
  if (i < 1 || i > 5) return;
  GameColor(g, Color::Fg(g.data.color(DicePointerColor)));
  GameWriteAt(g, {PointerColumn(i), 20}, " ");
}

// Left and right move the dice pointer in keep selection and the score
// cursor in score choice; up and down act in score choice only.
namespace {
template <class Move>
void Arrow(Game& g, int dice_delta, Move move) {
  // Hot keys are off while the move is drawn, and on afterwards whatever the flag was before.
  g.door.UserKeysOn = false;
  if (g.InputMode == 1 && dice_delta != 0) {
    MovePointer(g, dice_delta);
  } else if (g.InputMode == 2) {
    UnhighlightRow(g, g.ScoreCursor);
    g.ScoreCursor = static_cast<std::int8_t>(move(g.ScoreCursor));
    HighlightRow(g, g.ScoreCursor);
  }
  g.door.UserKeysOn = true;
}
}  // namespace

void ArrowLeft(Game& g) { Arrow(g, -1, CursorLeft); }
void ArrowRight(Game& g) { Arrow(g, +1, CursorRight); }
// With a delta of 0 the keep selection ignores the key.
void ArrowUp(Game& g) { Arrow(g, 0, CursorUp); }
void ArrowDown(Game& g) { Arrow(g, 0, CursorDown); }
