// The monthly table of the ten best games.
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

// Opens the table exclusively, creating it when it is not there.
int OpenForUpdate(Door& d, DosFile& f, int attempts, int pause_ms, bool* created) {
  *created = false;
  int err = RetryOpen(d, attempts, pause_ms, false,
                      [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadWriteDenyAll); });
  if (err == doserr::kFileNotFound && !DosFiles::Exists(kHighScoreFile)) {
    err = f.Create(d.dos, kHighScoreFile, dosmode::kReadWriteDenyAll, false);
    // Another node may have created and filled it a moment ago.
    *created = err == 0 && f.Size() < static_cast<std::int64_t>(kHighScoreFileSize);
  }
  return err;
}

}  // namespace

void LoadHighScores(Door& d, GameData& g) {
  g.table = HighScoreTable{};
  g.table_from_file = false;
  DosFile f;
  int err = RetryOpen(d, 5, 500, false, [&] { return f.Open(d.dos, kHighScoreFile, dosmode::kReadDenyWrite); });
  if (err == 0) {
    if (int rerr = ReadTable(f, g.table)) RunError(rerr);
    f.Close();
    g.table_from_file = true;
    return;
  }
  if (err != doserr::kFileNotFound || DosFiles::Exists(kHighScoreFile)) return;  // there but locked: never replaced
  bool created = false;
  if (int cerr = OpenForUpdate(d, f, 1, 0, &created)) RunError(cerr);
  if (created) {
    if (int werr = WriteTable(f, g.table)) RunError(werr);
  } else if (int rerr = ReadTable(f, g.table)) {
    RunError(rerr);
  }
  if (int cerr = f.Close()) RunError(cerr);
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
  bool created = false;
  if (OpenForUpdate(d, f, attempts, pause_ms, &created)) return false;
  HighScoreTable table{};
  if (!created) {
    if (int rerr = ReadTable(f, table)) RunError(rerr);
  }
  bool changed = created;
  for (const auto& [record, score] : g.pending_scores) {
    if (!QualifiesForHighScores(table, score)) continue;
    InsertHighScore(table, record, score);
    changed = true;
  }
  g.pending_scores.clear();
  g.table = table;
  g.table_from_file = true;
  if (changed) {
    if (int werr = WriteTable(f, table)) RunError(werr);
    // Still under the lock, so the bulletins match the table.
    WriteBulletins(d, g, table);
  }
  if (int cerr = f.Close()) RunError(cerr);
  return true;
}

bool RecordHighScore(Door& d, GameData& g, const PlayerRecord& record, std::int16_t total) {
  g.pending_scores.emplace_back(record, total);
  if (FlushPendingHighScores(d, g, 5, 500)) return true;
  // Shown until it can be entered: the table in memory with this game in it.
  if (QualifiesForHighScores(g.table, total)) InsertHighScore(g.table, record, total);
  return false;
}
