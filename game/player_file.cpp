// The player statistics file and the monthly reset.
#include "game_data.h"

namespace {

constexpr std::size_t kChunkRecords = 1024;

// Scans the open file for `name` in bulk; the index of its record or -1.
// `*records` gets the number of whole records, `*read_error` any error.
long FindRecord(DosFile& f, std::string_view name, PlayerRecord* found, std::size_t* records, int* read_error) {
  *read_error = 0;
  std::int64_t size = f.Size();
  if (size < 0) {
    *read_error = doserr::kReadPastEof;
    *records = 0;
    return -1;
  }
  const auto total = static_cast<std::size_t>(size) / PlayerRecord::kSize;
  *records = total;
  std::vector<std::uint8_t> buf(std::min(total, kChunkRecords) * PlayerRecord::kSize);
  for (std::size_t first = 0; first < total; first += kChunkRecords) {
    std::size_t n = std::min(kChunkRecords, total - first);
    if (int err = f.ReadAt(first * PlayerRecord::kSize, buf.data(), n * PlayerRecord::kSize)) {
      *read_error = err;
      return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* rec = buf.data() + i * PlayerRecord::kSize;
      std::size_t len = std::min<std::size_t>(rec[0], 32);
      if (len == name.size() && std::equal(name.begin(), name.end(), reinterpret_cast<const char*>(rec + 1))) {
        *found = PlayerRecord::Load(rec);
        return static_cast<long>(first + i);
      }
    }
  }
  return -1;
}

// Writes one record, whole, at record index `index`.
int PutRecord(DosFile& f, std::size_t index, const PlayerRecord& r) {
  std::uint8_t bytes[PlayerRecord::kSize];
  r.Store(bytes);
  if (int err = f.WriteAt(index * PlayerRecord::kSize, bytes, sizeof bytes)) return err;
  return f.Sync();
}

// Finds the caller in the open, locked file or appends a new record. A
// stray partial record at the end is overwritten by the new one.
bool FindOrAppend(DosFile& f, GameData& g, std::string_view name) {
  PlayerRecord found;
  std::size_t records = 0;
  int err = 0;
  long at = FindRecord(f, name, &found, &records, &err);
  if (at >= 0) {
    g.player = found;
    return true;
  }
  if (err) return false;
  PlayerRecord fresh;
  fresh.Name = name;
  g.player = fresh;
  if (PutRecord(f, records, fresh)) return false;
  f.Truncate((records + 1) * PlayerRecord::kSize);
  return true;
}

}  // namespace

PlayerRecord FindOrAddPlayer(Door& d, GameData& g, std::string_view name) {
  g.player = PlayerRecord{};
  g.player.Name = name;
  g.player_in_file = false;
  DosFile f;
  int err = RetryOpen(d, 10, 300, false, [&] { return f.Open(d.dos, "QUINTLE.USR", dosmode::kReadWriteDenyAll); });
  if (err == doserr::kFileNotFound && !DosFiles::Exists("QUINTLE.USR")) {
    // Missing: create it, but without cutting anything, in case another
    // node created it a moment ago.
    err = f.Create(d.dos, kPlayerFile, dosmode::kReadWriteDenyAll, false);
  }
  if (err) return g.player;  // there but not to be had: kept in memory, saved at the end
  g.player_in_file = FindOrAppend(f, g, g.player.Name);
  f.Close();
  return g.player;
}

void SavePlayerData(Door& d, GameData& g) {
  DosFile f;
  int err = RetryOpen(d, 50, 200, false, [&] { return f.Open(d.dos, "QUINTLE.USR", dosmode::kReadWriteDenyWrite); });
  if (err) {
    d.sys.DosWrite("Error Opening Quintle.Usr\r\n");
    EndProgram(0);
  }
  PlayerRecord found;
  std::size_t records = 0;
  int rerr = 0;
  long at = FindRecord(f, g.player.Name, &found, &records, &rerr);
  if (rerr) RunError(rerr);
  if (at < 0 && static_cast<std::uint64_t>(f.Size()) % PlayerRecord::kSize != 0) RunError(doserr::kReadPastEof);
  if (at >= 0) {
    if (!g.player_in_file) {
      // The record could not be read at the start: add this visit to it.
      found.TotalPoints = static_cast<std::int32_t>(static_cast<std::uint32_t>(found.TotalPoints) +
                                                    static_cast<std::uint32_t>(g.player.TotalPoints));
      found.GamesPlayed = static_cast<std::int16_t>(found.GamesPlayed + g.player.GamesPlayed);
      if (g.player.BestScore > found.BestScore) found.BestScore = g.player.BestScore;
      g.player = found;
      g.player_in_file = true;
    }
    if (int werr = PutRecord(f, static_cast<std::size_t>(at), g.player)) RunError(werr);
    f.Close();
    return;
  }
  if (!g.player_in_file) {
    // Never made it into the file: it goes in now.
    if (int werr = PutRecord(f, records, g.player)) RunError(werr);
    g.player_in_file = true;
    f.Close();
    return;
  }
  d.sys.DosWrite("User doesn't exist error in SavePlayerData\r\n");
  f.Close();
}

bool MonthlyResetDue(Door& d) {
  int file_month = DosFiles::LastWriteMonth(kHighScoreFile);
  return file_month != d.sys.clock.Now().month;
}

void MonthlyReset(Door& d) {
  // The high-score file is held from the check to its reset, and emptied in
  // place rather than deleted, so that nodes starting together in a new
  // month reset once and never delete what another has just begun.
  DosFile table;
  bool have_table = table.Open(d.dos, kHighScoreFile, dosmode::kCompatReadWrite) == 0;
  // A table that is there but held by another node is being reset or
  // written by it right now: deleting the players from under it would undo
  // that node's start. The next start looks again.
  if (!have_table && DosFiles::Exists(kHighScoreFile)) return;
  if (have_table && !MonthlyResetDue(d)) return;
  DosFile players;
  if (players.Open(d.dos, kPlayerFile, dosmode::kCompatReadWrite) == 0) {
    if (int err = players.Close()) RunError(err);
    // Gone already: another node resetting together with this one.
    if (int err = DosFiles::Erase(kPlayerFile); err && err != doserr::kFileNotFound) RunError(err);
  }
  if (have_table) {
    std::uint8_t empty[kHighScoreFileSize] = {};
    if (int err = table.WriteAt(0, empty, sizeof empty)) RunError(err);
    if (int err = table.Truncate(kHighScoreFileSize)) RunError(err);
    if (int err = table.Sync()) RunError(err);
    if (int err = table.Close()) RunError(err);
  }
}
