// The player statistics file and the monthly reset.
#include <cerrno>

#include "diag.h"
#include "game_data.h"

namespace {

// What a visit added to the caller's record since it last read or wrote it.
struct VisitGain {
  std::int16_t games = 0;
  std::uint32_t points = 0;
  std::int16_t best = 0;
  bool best_raised = false;
  bool empty() const { return games == 0 && points == 0 && !best_raised; }
};

VisitGain GainOf(const GameData& g) {
  VisitGain v;
  v.games = static_cast<std::int16_t>(static_cast<std::uint16_t>(g.player.GamesPlayed) -
                                      static_cast<std::uint16_t>(g.player_base.GamesPlayed));
  v.points = static_cast<std::uint32_t>(g.player.TotalPoints) - static_cast<std::uint32_t>(g.player_base.TotalPoints);
  // A best above the one read was a game of this visit; one not above it is
  // no news to the file.
  v.best_raised = g.player.BestScore > g.player_base.BestScore;
  v.best = g.player.BestScore;
  return v;
}

// The record as it stands in the file with this visit's games added, the
// larger best kept: 32- and 16-bit fields wrap as the game's own sums do.
PlayerRecord WithGain(PlayerRecord r, const VisitGain& v) {
  r.GamesPlayed = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.GamesPlayed) + static_cast<std::uint16_t>(v.games));
  r.TotalPoints = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.TotalPoints) + v.points);
  if (v.best_raised && v.best > r.BestScore) r.BestScore = v.best;
  return r;
}

std::string Quoted(const PlayerRecord& r) {
  std::string q(1, '"');
  q += r.Name.str();
  q += '"';
  return q;
}

// Why an open failed, for the sysop: the file's path and the system's
// reason; a lock another node holds is told from a permission.
std::string OpenFailure(int err, int attempts) {
  const int os = LastOsError();
  std::string why = err == doserr::kFileNotFound ? "not found"
                    : err == doserr::kAccessDenied && (os == EAGAIN || os == 0) ? "another node holds it"
                    : err == doserr::kAccessDenied ? SystemReason(os)
                                                   : "DOS error " + std::to_string(err);
  if (err != doserr::kFileNotFound && err != doserr::kAccessDenied && os) why += ", " + SystemReason(os);
  return std::to_string(attempts) + (attempts == 1 ? " attempt (" : " attempts (") + DosFiles::Absolute(kPlayerFile) +
         ": " + why + ")";
}

std::string Lost(const VisitGain& v) {
  return std::to_string(v.games) + (v.games == 1 ? " game and " : " games and ") + std::to_string(v.points) +
         " points";
}

// The lock goes before the sync: the others find what was written at once,
// and no node waits for the disk.
int FinishWrites(DosFile& f, bool wrote) {
  int err = 0;
  if (wrote) {
    f.Unlock();
    err = f.Sync();
  }
  f.Close();
  return err;
}

}  // namespace

PlayerRecord FindOrAddPlayer(Door& d, GameData& g, std::string_view name) {
  g.player = PlayerRecord{};
  g.player.Name = name;
  g.player_base = g.player;
  g.player_in_file = false;
  DosFile f;
  int err = RetryOpen(d, 10, 300, false, [&] { return f.Open(d.dos, "QUINTLE.USR", dosmode::kReadWriteDenyAll); });
  const int attempts = err == doserr::kFileNotFound ? 1 : 10;
  if (err == doserr::kFileNotFound && !DosFiles::Exists("QUINTLE.USR")) {
    // Missing: create it, but without cutting anything, in case another
    // node created it a moment ago.
    err = f.Create(d.dos, kPlayerFile, dosmode::kReadWriteDenyAll, false);
  }
  if (err) {
    // There but not to be had: kept in memory, added to the file at the end.
    Diag(std::string(kPlayerFile) + ": the look-up of " + Quoted(g.player) + " could not have it after " +
         OpenFailure(err, attempts) + "; the visit is kept in memory and added to the file at its end");
    return g.player;
  }
  PlayerFileAccess file(f);
  long at = -1;
  PlayerRecord found;
  int rerr = file.Find(g.player.Name, &at, &found);
  g.player_index_use = file.use();
  if (!rerr && at >= 0) {
    g.player = found;
    g.player_in_file = true;
  } else if (!rerr) {
    // A new caller. A stray partial record at the end is overwritten.
    rerr = file.Append(g.player);
    g.player_in_file = rerr == 0;
  }
  if (FinishWrites(f, file.wrote())) g.player_in_file = false;
  if (rerr)
    Diag(std::string(kPlayerFile) + ": the look-up of " + Quoted(g.player) + " failed (run-time error " +
         std::to_string(rerr) + "); the visit is kept in memory and added to the file at its end");
  g.player_base = g.player;
  return g.player;
}

void SavePlayerData(Door& d, GameData& g) {
  const VisitGain gain = GainOf(g);
  DosFile f;
  int err = RetryOpen(d, 50, 200, false, [&] { return f.Open(d.dos, "QUINTLE.USR", dosmode::kReadWriteDenyWrite); });
  if (err) {
    Diag(std::string(kPlayerFile) + ": the save of " + Quoted(g.player) + " could not have it after " +
         OpenFailure(err, err == doserr::kFileNotFound ? 1 : 50) + "; this visit's " + Lost(gain) + " are lost");
    d.sys.DosWrite("Error Opening Quintle.Usr\r\n");
    EndProgram(0);
  }
  PlayerFileAccess file(f);
  long at = -1;
  PlayerRecord found;
  if (int rerr = file.Find(g.player.Name, &at, &found)) RunError(rerr);
  if (at < 0 && g.player_in_file) {
    if (int rerr = file.FindAgainByScan(g.player.Name, &at, &found)) RunError(rerr);
  }
  g.player_index_use = file.use();
  if (at < 0 && file.size() % PlayerRecord::kSize != 0) RunError(doserr::kReadPastEof);
  if (at >= 0) {
    // Whatever other nodes wrote meanwhile, for this caller too, stays.
    const PlayerRecord merged = WithGain(found, gain);
    if (!gain.empty() || !g.player_in_file) {
      if (int werr = file.Overwrite(static_cast<std::size_t>(at), merged)) RunError(werr);
    }
    g.player = merged;
  } else if (!g.player_in_file) {
    // Never made it into the file: it goes in now.
    if (int werr = file.Append(g.player)) RunError(werr);
  } else {
    Diag(std::string(kPlayerFile) + ": " + Quoted(g.player) + " is no longer in it at the save; this visit's " +
         Lost(gain) + " are not stored");
    d.sys.DosWrite("User doesn't exist error in SavePlayerData\r\n");
    f.Close();
    return;
  }
  g.player_base = g.player;
  g.player_in_file = true;
  if (int serr = FinishWrites(f, file.wrote())) RunError(serr);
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
    // With no table to hold, only the players' own lock keeps the others
    // out: a table made since the look above was made by a node that has
    // this month's callers in the file already.
    if (!have_table && DosFiles::Exists(kHighScoreFile)) {
      if (int err = players.Close()) RunError(err);
      return;
    }
    // The index goes with the players. Both are removed while the lock is
    // held, so no node adds a caller in between to be removed with them.
    DosFiles::Erase(kPlayerIndexFile);
    // Gone already: another node resetting together with this one.
    if (int err = DosFiles::Erase(kPlayerFile); err && err != doserr::kFileNotFound) RunError(err);
    if (int err = players.Close()) RunError(err);
  }
  if (have_table) {
    std::uint8_t empty[kHighScoreFileSize] = {};
    if (int err = table.WriteAt(0, empty, sizeof empty)) RunError(err);
    if (int err = table.Truncate(kHighScoreFileSize)) RunError(err);
    if (int err = table.Sync()) RunError(err);
    if (int err = table.Close()) RunError(err);
  }
}
