// The monthly table of the ten best games.
#include <cerrno>

#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/dos_file.h"
#include "platform/whole_file.h"

namespace {

// The table from the file held: ten entries; an empty file is a table with
// no entries (a fresh file some tool left empty, not one that was cut); a
// file shorter than that and not empty is damaged, error 100. *io tells a
// failed read from a short file.
DosResult ReadTable(DosFile& f, HighScoreTable& table, bool* io = nullptr) {
  if (io) *io = false;
  table = HighScoreTable{};
  const std::int64_t size = f.Size();
  if (size == 0) return 0;
  if (size > 0 && size < static_cast<std::int64_t>(kHighScoreFileSize)) return doserr::kReadPastEof;
  std::uint8_t bytes[kHighScoreFileSize];
  if (DosResult err = f.ReadAt(0, bytes, sizeof bytes)) {
    if (io) *io = size < 0 || err.os != 0;
    return err;
  }
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = PlayerRecord::Load(bytes + i * PlayerRecord::kSize);
  return 0;
}

// The whole table in one write over the old one, then the size: a killed
// process leaves the old table or the new one.
DosResult WriteTable(DosFile& f, const HighScoreTable& table) {
  std::uint8_t bytes[kHighScoreFileSize];
  for (std::size_t i = 0; i < table.size(); ++i) table[i].Store(bytes + i * PlayerRecord::kSize);
  if (DosResult err = f.WriteAt(0, bytes, sizeof bytes)) return err;
  if (DosResult err = f.Truncate(kHighScoreFileSize)) return err;
  return f.Sync();
}

// Makes the missing table file with ten free entries, whole or not at all:
// created in place, a crash or another node's read between the create and
// the write would leave or see an empty file. Another node that made it
// first is no error.
DosResult CreateEmptyTable(Door& d) {
  const std::string empty(kHighScoreFileSize, '\0');
  return CreateFileWhole(d.dos, kHighScoreFile, empty);
}

// Runs `open` as RetryOpen does; a table that is truly absent (no entry by
// any spelling) is made first, and *create_error tells how that went. A
// name that stands for something that can never be the table (a link to
// nothing, a directory, no permission) is not waited for: error 5, and
// *unusable says what it is.
template <class Open>
DosResult OpenCreating(Door& d, int attempts, int pause_ms, bool for_writing, Open open, DosResult* create_error,
                       std::string* unusable, RetryOutcome* how) {
  *create_error = DosResult();
  unusable->clear();
  std::string why;
  DosResult err;
  for (int pass = 0; pass < 2; ++pass) {
    switch (LookAtDataFile(d.dos, kHighScoreFile, for_writing, &why)) {
      case FileState::kUnusable:
        *unusable = why;
        return doserr::kAccessDenied;
      case FileState::kAbsent:
        if ((*create_error = CreateEmptyTable(d)) != 0) return *create_error;
        break;
      case FileState::kThere:
        break;
    }
    err = RetryOpen(d.sys, attempts, pause_ms, false, open, how);
    // Gone since it was looked at (another node's reset): looked at again.
    if (err != doserr::kFileNotFound) return err;
  }
  return err;
}

// The sysop learns why the table could not be had.
std::string HeldReason(const RetryOutcome& how, const DosResult& err) {
  return "could not be had in " + std::to_string(how.attempts) + (how.attempts == 1 ? " attempt" : " attempts") +
         ": DOS error " + std::to_string(err) + (err.os ? ", " + SystemReason(err.os) : std::string()) +
         (how.cut_by_hangup ? "; no longer waited for as the caller has hung up" : "");
}
void DiagHeld(const RetryOutcome& how, const DosResult& err) {
  Diag(std::string(kHighScoreFile) + " (" + DosFiles::Absolute(kHighScoreFile) + ") " + HeldReason(how, err));
}

// Why a table that is there is neither read nor written.
std::string Unreadable(const std::string& why) {
  return "it is there but cannot be read or written (" + why +
         "): the Hall of Fame is not shown, no game enters it and no monthly reset is made until it can be";
}

std::string Games(std::size_t n) { return std::to_string(n) + (n == 1 ? " game" : " games"); }

// Whether the table holds this very game already: an entry keeps the
// player's totals of its moment, so an equal one is the same game.
bool AlreadyEntered(const HighScoreTable& table, const PlayerRecord& record, std::int16_t score) {
  PlayerRecord entry = record;
  entry.BestScore = score;
  for (const PlayerRecord& e : table)
    if (e == entry) return true;
  return false;
}

}  // namespace

void LoadHighScores(Door& d, GameData& g, DosFile* keep) {
  g.table = HighScoreTable{};
  g.table_from_file = false;
  DosFile own;
  DosFile& f = keep ? *keep : own;
  DosResult create_error;
  std::string unusable;
  RetryOutcome how;
  const DosResult err = OpenCreating(
      d, 5, 500, false, [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadDenyWrite); }, &create_error,
      &unusable, &how);
  if (create_error) RunError(create_error);
  if (!unusable.empty()) {
    ReportDataFailure(d, g, kHighScoreFile, Unreadable(unusable));
    return;
  }
  if (err) {
    DiagHeld(how, err);
    return;  // there but locked: never replaced, shown empty
  }
  bool io = false;
  if (DosResult rerr = ReadTable(f, g.table, &io)) {
    if (!io) RunError(rerr);
    // A failing disk, not a damaged table: the visit goes on without it.
    g.table = HighScoreTable{};
    f.Close();
    ReportDataFailure(d, g, kHighScoreFile, Unreadable(SystemReason(rerr.os ? rerr.os : EIO)));
    return;
  }
  if (!keep) {
    if (DosResult cerr = f.Close()) RunError(cerr);
  }
  g.table_from_file = true;
}

bool QualifiesForHighScores(const HighScoreTable& table, int total) { return total > table[9].BestScore; }

void InsertHighScore(HighScoreTable& table, const PlayerRecord& record, std::int16_t score) {
  int p = 10;
  while (p > 0 && table[static_cast<std::size_t>(p - 1)].BestScore < score) --p;
  // p + 1 is the new place (1-based), below every equal or better score.
  for (int i = 9; i > p; --i) table[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i - 1)];
  if (p >= 10) return;
  PlayerRecord entry = record;
  entry.BestScore = score;
  table[static_cast<std::size_t>(p)] = entry;
}

bool FlushPendingHighScores(Door& d, GameData& g, int attempts, int pause_ms) {
  if (g.pending_scores.empty()) return true;
  DosFile f;
  DosResult create_error;
  std::string unusable;
  RetryOutcome how;
  const DosResult err = OpenCreating(
      d, attempts, pause_ms, true, [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadWriteDenyAll); },
      &create_error, &unusable, &how);
  std::string why;
  if (!unusable.empty()) {
    why = Unreadable(unusable);
  } else if (create_error) {
    why = "it could not be made (DOS error " + std::to_string(create_error) +
          (create_error.os ? ", " + SystemReason(create_error.os) : std::string()) + ")";
  } else if (err) {
    why = HeldReason(how, err);
  }
  bool io = false;
  HighScoreTable table{};
  if (why.empty()) {
    if (DosResult rerr = ReadTable(f, table, &io)) {
      if (!io) RunError(rerr);
      why = Unreadable(SystemReason(rerr.os ? rerr.os : EIO));
    }
  }
  if (!why.empty()) {
    // Stays pending, whatever kept the file out.
    ReportDataFailure(d, g, kHighScoreFile, Games(g.pending_scores.size()) + " not entered: " + why);
    return false;
  }
  g.table = table;
  g.table_from_file = true;
  bool changed = false;
  for (const auto& [record, score] : g.pending_scores) {
    // A write that failed late (its sync, say) may have put it in already.
    if (!QualifiesForHighScores(table, score) || AlreadyEntered(table, record, score)) continue;
    InsertHighScore(table, record, score);
    changed = true;
  }
  if (changed) {
    // The games stay pending until the table holds them: a run-time error
    // here leaves them for the exit path to try once more.
    if (DosResult werr = WriteTable(f, table)) RunError(werr);
    g.table = table;
    g.pending_scores.clear();
    // Still under the lock, so the bulletins match the table.
    WriteBulletins(d, g, table);
  }
  g.pending_scores.clear();
  if (DosResult cerr = f.Close()) RunError(cerr);
  return true;
}

bool RecordHighScore(Door& d, GameData& g, const PlayerRecord& record, std::int16_t total) {
  g.pending_scores.emplace_back(record, total);
  if (FlushPendingHighScores(d, g, 5, 500)) return true;
  if (total <= 0) {
    // Below every entry the game ever writes: tried while the file can be
    // had, never kept waiting for it (nor holding up the end of the visit).
    g.pending_scores.pop_back();
    return false;
  }
  // Shown until it can be entered: the table in memory with this game in it.
  if (QualifiesForHighScores(g.table, total)) InsertHighScore(g.table, record, total);
  return false;
}
