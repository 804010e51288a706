// The monthly table of the ten best games.
#include "diag.h"
#include "game_data.h"

namespace {

int ReadTable(DosFile& f, HighScoreTable& table) {
  std::uint8_t bytes[kHighScoreFileSize];
  if (int err = f.ReadAt(0, bytes, sizeof bytes)) return err;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = PlayerRecord::Load(bytes + i * PlayerRecord::kSize);
  return 0;
}

// The whole table in one write over the old one, then the size: a killed
// process leaves the old table or the new one.
int WriteTable(DosFile& f, const HighScoreTable& table) {
  std::uint8_t bytes[kHighScoreFileSize];
  for (std::size_t i = 0; i < table.size(); ++i) table[i].Store(bytes + i * PlayerRecord::kSize);
  if (int err = f.WriteAt(0, bytes, sizeof bytes)) return err;
  if (int err = f.Truncate(kHighScoreFileSize)) return err;
  return f.Sync();
}

// Makes the missing table file with ten free entries, whole or not at all:
// created in place, a crash or another node's read between the create and
// the write would leave or see an empty file, which every later load
// rejects. Another node that made it first is no error.
int CreateEmptyTable() {
  const std::string empty(kHighScoreFileSize, '\0');
  return CreateFileWhole(kHighScoreFile, empty);
}

// Runs `open` as RetryOpen does; a table that is not there is made first,
// and *create_error tells how that went.
template <class Open>
int OpenCreating(Door& d, int attempts, int pause_ms, Open open, int* create_error, RetryOutcome* how) {
  *create_error = 0;
  int err = RetryOpen(d, attempts, pause_ms, false, open, how);
  // Not there when looked at; maybe made by another node since, which the
  // create leaves as it is.
  if (err == doserr::kFileNotFound) {
    if ((*create_error = CreateEmptyTable()) != 0) return *create_error;
    err = RetryOpen(d, attempts, pause_ms, false, open, how);
  }
  return err;
}

// The sysop learns why the table could not be had.
void DiagHeld(const RetryOutcome& how, int err) {
  Diag(std::string(kHighScoreFile) + " (" + DosFiles::Absolute(kHighScoreFile) + ") could not be had in " +
       std::to_string(how.attempts) + (how.attempts == 1 ? " attempt" : " attempts") + ": DOS error " +
       std::to_string(err) + ", " + SystemReason(LastOsError()) +
       (how.cut_by_hangup ? "; no longer waited for as the caller has hung up" : ""));
}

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
  int create_error = 0;
  RetryOutcome how;
  int err = OpenCreating(
      d, 5, 500, [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadDenyWrite); }, &create_error, &how);
  if (create_error) RunError(create_error);
  if (err) {
    DiagHeld(how, err);
    return;  // there but locked: never replaced, shown empty
  }
  if (int rerr = ReadTable(f, g.table)) RunError(rerr);
  if (!keep) {
    if (int cerr = f.Close()) RunError(cerr);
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
  int create_error = 0;
  RetryOutcome how;
  if (int err = OpenCreating(
          d, attempts, pause_ms, [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadWriteDenyAll); },
          &create_error, &how)) {
    DiagHeld(how, err);
    return false;  // stays pending, whatever kept the file out
  }
  HighScoreTable table{};
  if (int rerr = ReadTable(f, table)) RunError(rerr);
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
    if (int werr = WriteTable(f, table)) RunError(werr);
    g.table = table;
    g.pending_scores.clear();
    // Still under the lock, so the bulletins match the table.
    WriteBulletins(d, g, table);
  }
  g.pending_scores.clear();
  if (int cerr = f.Close()) RunError(cerr);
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
