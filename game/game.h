// The game's state for one visit, and the operations of the game: the turn
// flow, the playing screen, the dice on it, the score choice, and the Hall
// of Fame and instruction screens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "game/game_data.h"
#include "game/rules.h"

struct Game {
  Game(Door& d) : door(d) {}  // NOLINT
  // The exit callback points here; it must never outlive the game.
  ~Game() { door.options.ExitCallback = nullptr; }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  Door& door;
  GameData data;

  PStr<32> caller_name;
  ScoreCard card;
  Dice dice;
  std::int8_t DiceCursor = 0;
  std::int8_t ScoreCursor = 1;
  std::uint16_t InputMode = 0;  // 1 keep selection, 2 score choice
  PStr<255> PromptText;
  std::string drop_dir;
  char answer = 'Y';
  bool player_known = false;  // the caller's record has been looked up
  std::uint16_t saved_cursor_shape = 0;
  DiceRng rng;
  // Set, every game's dice start from this seed (tests and replays); unset,
  // they come from the system's random source.
  std::optional<std::uint64_t> dice_seed;
};

// The program: start-up, the play-again loop, the end.
void GameMain(Game& g, std::string_view drop_dir);
void GameSetup(Game& g);
void PlayGame(Game& g);
void ShowWelcomeScreen(Game& g);
// The game's exit callback: reports, saves and the final step.
void ErrorLogExit(Game& g);

// Output wrappers: everything the game shows goes through these.
void GameGotoXY(Game& g, ScreenPos at);
void GameWrite(Game& g, std::string_view text);
void GameWriteLn(Game& g, std::string_view text);
void GameWriteAt(Game& g, ScreenPos at, std::string_view text);
// Sets the colour of what follows (sent only in ANSI colour mode).
void GameColor(Game& g, Color c);
// A value in its three-column cell: "  7", " 42", "105" for 1050.
std::string FormatCell(int value);

// The playing screen.
void DrawPlayingScreen(Game& g);
void RedrawPlayingScreen(Game& g);
void ShowStatBox(Game& g, const PlayerRecord& r);
void ShowPrompt(Game& g, std::string_view text);
void ShowSubtotals(Game& g, int slot);
void BlankCardCells(Game& g);
void ClearPointerRow(Game& g);

// The dice.
void SeedDice(Game& g);
void RollDice(Game& g);
void ClearHeld(Game& g);
bool AllDiceHeld(const Game& g);
void SelectKeptDice(Game& g);
void DrawDie(Game& g, int i, int face);
void DrawHeldFrame(Game& g, int i);
void ClearHeldFrames(Game& g);
void DrawDicePointer(Game& g, int i);
void EraseDicePointer(Game& g, int i);

// The score choice.
void ChooseScore(Game& g);
void HighlightRow(Game& g, int slot);
void UnhighlightRow(Game& g, int slot);
// The arrow-key callbacks, for keep selection and score choice alike.
void ArrowLeft(Game& g);
void ArrowRight(Game& g);
void ArrowUp(Game& g);
void ArrowDown(Game& g);

// The Hall of Fame and the instructions.
void ShowHallOfFame(Game& g, bool during_play);
void ShowInstructions(Game& g);
void HideCursor(Game& g);
void RestoreCursor(Game& g);
