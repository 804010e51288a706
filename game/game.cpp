// The game program: start-up, the welcome screen, the play-again loop, one
// game of turns, and the game's part of the exit path.
#include "game/game.h"

#include "door/door_api.h"
#include "door/door_start.h"
#include "league/league_screen.h"
#include "platform/diag.h"

namespace {

void Hot(Game& g, int slot, std::string key, void (*fn)(Game&)) {
  HotKey& h = g.door.UserHotKeys[static_cast<std::size_t>(slot - 1)];
  h.key = key;
  h.callback = [&g, fn] { fn(g); };
}

void RedrawKey(Game& g) { RedrawPlayingScreen(g); }
void HallOfFameKey(Game& g) { ShowHallOfFame(g, true); }
void InstructionsKey(Game& g) { ShowInstructions(g); }

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

void GameSetup(Game& g) {
  Door& d = g.door;
  HideCursor(g);
  if (MonthlyResetDue(d)) MonthlyReset(d, g.data);
  d.info.ProgramName = "Quintle v1.00";
  SetShareRetry(d, kGameSharePause, kGameShareRetries);
  ReadConfig(d, g.data);
  // The argument is a prefix carrying its own separator, the node's
  // directory without one, or the drop file itself.
  const DropFileChoice drop = FindDropFile(d, g.drop_dir);
  if (!drop.found) EndProgram(ExitCode::kNoDoorSys);
  d.options.DropFileFormat = drop.format;
  d.options.DropFilePath = drop.path;
  d.options.ExitCallback = [&g] { ErrorLogExit(g); };
  GetDorinfo(d, g.drop_dir);
  // Node and caller known: a reset that could not be made is logged now.
  StartFailureLog(d, g.data);
  if (!FossilInit(d)) {
    LocalWrite(d, "\x07Warning!  Fossil not detected!\r\n");
    EndProgram(ExitCode::kNormal);
  }
  ConfineToDataFiles(d, g.data);
  LocalWrite(d, "Fossil detected\r\n");
  GameColor(g, Color::Fg(7));
  if (d.info.BoardName.view() == "BBS") d.info.BoardName = g.data.configured_board_name;
  Hot(g, 1, Ext(75), ArrowLeft);
  Hot(g, 2, Ext(77), ArrowRight);
  Hot(g, 3, Ext(72), ArrowUp);
  Hot(g, 4, Ext(80), ArrowDown);
  Hot(g, 5, "\x12", RedrawKey);
  Hot(g, 6, "\x08", HallOfFameKey);
  Hot(g, 7, "R", RedrawKey);
  Hot(g, 8, "r", RedrawKey);
  Hot(g, 9, "h", HallOfFameKey);
  Hot(g, 10, "H", HallOfFameKey);
  Hot(g, 11, "i", InstructionsKey);
  Hot(g, 12, "I", InstructionsKey);
  Hot(g, 13, "\x09", InstructionsKey);
  g.InputMode = 0;
  for (int i = 1; i <= 5; ++i) g.dice[i].Value = static_cast<std::uint8_t>(i);
  d.page_top[0] = LeftChars(d.page_top[0], 60);
}

void ShowWelcomeScreen(Game& g) {
  Door& d = g.door;
  GameColor(g, Color::Fg(15));
  DoorClearScreen(d);
  GameWriteLn(g, "");
  GameWriteLn(g, std::string(20, ' ') + "Welcome to that old classic Quintle" + std::string(8, ' '));
  GameWriteLn(g, "");
  GameWrite(g, std::string(19, ' ') + "Please turn on ");
  GameColor(g, Color::Fg(14).Blink());
  GameWrite(g, "Num Lock");
  GameColor(g, Color::Fg(15));
  GameWriteLn(g, " while playing" + std::string(7, ' '));
  GameWriteLn(g, "");
  GameColor(g, Color::Fg(13));
  GameWriteLn(g, std::string(19, ' ') + "Some Available Hot-Keys While Playing" + std::string(7, ' '));
  GameWriteLn(g, std::string(18, ' ') + std::string(39, '\xCD') + std::string(6, ' '));
  const char* keys[3][2] = {{"Ctrl-R or R", "Redraws your playing screen."},
                            {"Ctrl-H or H", "Shows High Score bulletin."},
                            {"Ctrl-I or I", "Shows Instruction Screen."}};
  for (const auto& k : keys) {
    GameColor(g, Color::Fg(15));
    GameWrite(g, std::string(17, ' ') + k[0]);
    GameColor(g, Color::Fg(8));
    GameWrite(g, "...");
    GameColor(g, Color::Fg(10));
    GameWriteLn(g, k[1]);
  }
  GameWriteLn(g, "");
  GameWriteLn(g, "");
  GameColor(g, Color::Fg(15));
  GameWrite(g, std::string(23, ' ') + "Press ");
  GameColor(g, Color::Fg(8));
  GameWrite(g, "\xDE");
  GameColor(g, Color::Fg(0).On(7));
  GameWrite(g, " Enter ");
  GameColor(g, Color::Fg(15));
  GameWrite(g, "\xDD to continue");
}

void PlayGame(Game& g) {
  Door& d = g.door;
  d.UserKeysOn = true;
  g.DiceCursor = 0;
  SeedDice(g);
  ShowStatBox(g, g.data.player);
  ResetCard(g.card);
  BlankCardCells(g);
  while (!CardComplete(g.card)) {
    ClearHeldFrames(g);
    ClearPointerRow(g);
    ShowPrompt(g, " Enter to roll dice - Q/Quit");
    ClearHeld(g);
    bool quit = false;
    for (;;) {
      const std::uint8_t key = DoorGetKey(d);
      if (key == '\r') {
        ClearHeld(g);
        RollDice(g);
        break;
      }
      if (key == 'Q' || key == 'q') {
        quit = true;
        break;
      }
    }
    if (quit) break;
    ShowPrompt(g, " Select Dice to Keep with Spacebar - Enter to Roll");
    SelectKeptDice(g);
    if (!AllDiceHeld(g)) {
      ShowPrompt(g, " Rolling Second Roll");
      RollDice(g);
      ShowPrompt(g, " Select Dice to Keep with Spacebar - Enter to Roll");
      SelectKeptDice(g);
      if (!AllDiceHeld(g)) {
        ShowPrompt(g, " Rolling Third Roll");
        RollDice(g);
      }
    }
    ChooseScore(g);
  }
  UpdatePlayerStats(g.data.player, g.card);
  ShowStatBox(g, g.data.player);
  d.UserKeysOn = false;
}

void GameMain(Game& g, std::string_view drop_dir) {
  Door& d = g.door;
  g.drop_dir = Cut255(std::string(drop_dir));
  DoorInit(d);
  GameSetup(g);
  LoadHighScores(d, g.data);
  g.caller_name = LeftChars(d.info.UserName, 32);
  FindOrAddPlayer(d, g.data, g.caller_name);
  g.player_known = true;
  if (d.info.Graphics != GraphicsMode::kAnsi && d.info.Graphics != GraphicsMode::kAnsiMono) {
    GameColor(g, Color::Fg(15));
    DoorClearScreen(d);
    GameWrite(g, "This Game Requires Ansi Graphics.");
    Delay(d, 5000);
    EndProgram(ExitCode::kNormal);
  }
  ShowWelcomeScreen(g);
  DoorGetKey(d);
  DrawPlayingScreen(g);
  g.answer = 'Y';
  while (g.answer == 'Y' || g.answer == 'y') {
    PlayGame(g);
    // In the file before anything else can go wrong: a kill from here on
    // costs the caller nothing of this game.
    SaveFinishedGame(d, g.data);
    RecordHighScore(d, g.data, g.data.player, CardTotal(g.card));
    ShowPrompt(g, " Play Again (Y/N)");
    g.answer = static_cast<char>(DoorGetKey(d));
  }
  SavePlayerData(d, g.data);  // only what the games' own saves could not
  if (!FlushPendingHighScores(d, g.data, 10, 200)) {
    LocalWrite(d, "Error Saving GuinHigh.Usr\r\n");  // verbatim: "GuinHigh", not the file's name
    EndProgram(ExitCode::kNormal);
  }
  GameColor(g, Color::Fg(7));
  ShowHallOfFame(g, false);
  ShowLeagueHallOfFame(d, g.data);  // only when the board is in a league
  EndProgram(ExitCode::kNormal);
}

namespace {

// The caller's statistics and the games still waiting for the table, saved
// on the way out. A save that fails in turn goes no further: the end
// already under way keeps its own report and code. It is told to the
// sysop, and in PROG_ERR.LOG unless it is the very run-time error the
// entry just written reports (`reported`).
void SaveOnTheWayOut(Game& g, int reported) {
  if (!g.player_known) return;  // looked up never: nothing to save
  Door& d = g.door;
  auto failed = [&](const char* file, const std::string& what, int number) {
    const std::string why = what + " on the way out failed: run-time error " + std::to_string(number);
    if (number == reported) {
      Diag(std::string(file) + ": " + why);
    } else {
      ReportDataFailure(d, g.data, file, why);
    }
  };
  try {
    SavePlayerData(d, g.data);
  } catch (const RunTimeError& e) {
    failed(kPlayerFile, "saving the caller's statistics", e.number);
  } catch (const ProgramEnd&) {
    // SavePlayerData has reported why (the player file stayed locked).
  }
  try {
    FlushPendingHighScores(d, g.data, 1, 0);
  } catch (const RunTimeError& e) {
    failed(kHighScoreFile, "entering the visit's games in the table", e.number);
  }
}

}  // namespace

void ErrorLogExit(Game& g) {
  Door& d = g.door;
  ExitState& st = d.exit;
  if (st.has_address) {
    const auto lines = RunErrorEntry(d, st.code, st.address);
    ShowLocalLines(d, lines);
    try {
      AppendErrorLog(d, lines, false);
    } catch (const RunTimeError&) {
      SaveOnTheWayOut(g, st.code);
      throw;  // the log's own error ends the program
    }
    st.has_address = false;  // reported: nothing further is printed
    // What the visit earned is kept, whatever went wrong after it.
    SaveOnTheWayOut(g, st.code);
    EndProgram(st.code);
  }
  if (st.code != ExitNumber(ExitCode::kNormal)) {
    const auto lines = TerminationEntry(d, st.code);
    ShowLocalLines(d, lines);
    try {
      AppendErrorLog(d, lines, true);
    } catch (const RunTimeError&) {
      if (ExitSavesStatistics(st.code)) SaveOnTheWayOut(g, 0);
      throw;
    }
  }
  RestoreCursor(g);
  // An end before the caller was looked up has no statistics to save.
  if (ExitSavesStatistics(st.code) && g.player_known) {
    SavePlayerData(d, g.data);
    FlushPendingHighScores(d, g.data, 1, 0);
  }
  if (int ms = ExitWaitMs(st.code)) Delay(d, ms);
  st.code = ExitNumber(ExitCode::kNormal);  // reported: the BBS gets a normal end
}
