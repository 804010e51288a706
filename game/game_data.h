// The game's data files: the configuration, the player statistics file with
// its monthly reset, the high-score table and the Hall of Fame bulletins.
// Shared by quintle and quinbull.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door.h"
#include "game/config_record.h"
#include "game/player_index.h"
#include "game/records.h"
#include "game/retry_open.h"
#include "platform/confine.h"
#include "platform/dos_file.h"

constexpr const char* kPlayerFile = "Quintle.Usr";
constexpr const char* kHighScoreFile = "QuinHigh.Usr";

// The DOS sharing retry the game sets at start-up, and a save's attempts at
// the player file (SavePlayerData's 50 x 200 ms): the patience of the
// monthly reset, which must not give up on a file a save holds.
constexpr std::uint16_t kGameSharePause = 200;
constexpr std::uint16_t kGameShareRetries = 100;
constexpr int kSaveAttempts = 50;
constexpr int kSavePauseMs = 200;

// A failed save, table update or monthly reset, as PROG_ERR.LOG will tell it.
struct DataFailure {
  std::string date, time;  // when it happened
  std::string file;
  std::string reason;
};

// What the data operations keep for the whole run.
struct GameData {
  ConfigRecord config;
  std::array<std::uint8_t, 17> ConfigColors{};  // by slot, 1-16
  PStr<255> configured_board_name;

  // The caller's statistics as the visit shows them; `player_in_file` tells
  // whether the record was found in or added to the player file, so a save
  // can find it again. `player_base` is the record as this visit last read
  // or wrote it: a save adds what `player` gained since to the record as it
  // then stands in the file, so that the same caller's games on other nodes
  // meanwhile stay counted.
  PlayerRecord player;
  PlayerRecord player_base;
  bool player_in_file = false;
  // The path the player file was last had under: opened by it, the file is
  // found without listing the directory, which may fail at any time.
  std::string player_path;
  // How the last look-up in the player file found its answer.
  IndexUse player_index_use = IndexUse::kNone;

  HighScoreTable table{};
  bool table_from_file = false;
  // Games offered to the table that could not be entered yet because the
  // file stayed locked; tried again after the next game and at the end.
  std::vector<std::pair<PlayerRecord, std::int16_t>> pending_scores;

  // Failures go to PROG_ERR.LOG once the caller is known (the drop file
  // read); those of the start-up before that wait here.
  bool failure_log_on = false;
  std::vector<DataFailure> unlogged_failures;
  std::string last_logged_failure;  // the same failure again is not logged twice in a row

  std::uint8_t color(int slot) const { return ConfigColors[static_cast<std::size_t>(slot)]; }
};

void ReadConfig(Door& d, GameData& g);
// Once the configuration is read and the line open: the program confines
// itself to the data directory, the data files and logs wherever their
// links lead, the configured bulletins and the places of its own already
// in `own` (DoorConfine).
void ConfineToDataFiles(Door& d, GameData& g, Confinement own = {});

// Why an open of the player file failed, for the sysop: the attempts, the
// file's path and the system's reason.
std::string PlayerFileOpenFailure(const DosResult& err, const RetryOutcome& how);

// What a data file's name stands for, looked at before any open is waited
// for: nothing by any spelling, a regular file this process may open as
// asked, or something that can never serve (a link to nothing, a
// directory, a device or FIFO, no permission, a directory that cannot be
// listed), *why then saying what.
enum class FileState { kAbsent, kThere, kUnusable };
FileState LookAtDataFile(const DosFiles& dos, std::string_view dos_name, bool for_writing, std::string* why);

// Tells the sysop about a failed save, table update or reset: the
// diagnostics at once, and an entry in PROG_ERR.LOG (time, node, caller,
// file, reason) when the log can be written, from StartFailureLog on.
void ReportDataFailure(Door& d, GameData& g, std::string_view file, const std::string& reason);
// The caller is known: failures from now on, and those kept until now, go
// to the log.
void StartFailureLog(Door& d, GameData& g);

// Due when the high-score file is truly absent or dates from another month;
// never when it is there but cannot be read.
bool MonthlyResetDue(Door& d);
// Removes the players and empties the table together, or neither: what
// stops it is reported through `g`, and the reset stays due.
void MonthlyReset(Door& d, GameData& g);
void MonthlyReset(Door& d);
PlayerRecord FindOrAddPlayer(Door& d, GameData& g, std::string_view name);
// At the end of the visit (and from the exit path): adds what the visit
// gained since the last save to the caller's record; nothing when all of it
// is saved already.
void SavePlayerData(Door& d, GameData& g);
// Right after a game: the same, except that a file that cannot be had ends
// nothing. The game is reported and stays for the next save.
void SaveFinishedGame(Door& d, GameData& g);

// With `keep`, the file stays open in it, so nobody writes the table until
// the caller is done with what it read. An empty file is a table without
// entries; one that is there but cannot be read (held past the attempts, a
// link to nothing, a failing disk) leaves `table_from_file` false and is
// never made anew.
void LoadHighScores(Door& d, GameData& g, DosFile* keep = nullptr);
bool QualifiesForHighScores(const HighScoreTable& table, int total);
void InsertHighScore(HighScoreTable& table, const PlayerRecord& record, std::int16_t score);
// After a game: under the high-score file's exclusive lock, from reading
// the table to writing it and the bulletins, enters this game and any
// pending ones that qualify, so that no node's entry is overwritten by
// another's. False when the file could not be had; the game stays pending.
bool RecordHighScore(Door& d, GameData& g, const PlayerRecord& record, std::int16_t total);
bool FlushPendingHighScores(Door& d, GameData& g, int attempts, int pause_ms);

// The bulletins, each written or failing on its own; a failure is told in
// the sysop's diagnostics and the game goes on. Gives the names of the
// bulletins that were not written (empty when both were).
std::vector<std::string> WriteBulletins(Door& d, GameData& g, const HighScoreTable& table);
std::string AnsiBulletin(const HighScoreTable& table);
std::string AsciiBulletin(const HighScoreTable& table);
// The four logo lines as their pieces, and the three parts of an entry line.
const std::vector<std::vector<std::string>>& HallOfFameLogo();
std::array<std::string, 3> EntryParts(const PlayerRecord& entry);
extern const char* const kHallOfFameTitle;
std::string HallOfFameRule();
