// The player statistics file: the look-up of the caller and the saves of
// what a visit gained.
#include <cerrno>

#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/dos_file.h"

// Why an open failed, for the sysop: the file's path and the system's
// reason; a lock another node holds is told from a permission, and a wait
// that the caller's hang-up cut short is said to be.
std::string PlayerFileOpenFailure(const DosResult& err, const RetryOutcome& how) {
  const int os = err.os;
  const bool held = err == doserr::kAccessDenied && err.lock;
  std::string why = err == doserr::kFileNotFound   ? "not found"
                    : held                         ? "another node holds it"
                    : err == doserr::kAccessDenied ? SystemReason(os)
                                                   : "DOS error " + std::to_string(err);
  if (err != doserr::kFileNotFound && err != doserr::kAccessDenied && os) why += ", " + SystemReason(os);
  std::string s = std::to_string(how.attempts) + (how.attempts == 1 ? " attempt (" : " attempts (") +
                  DosFiles::Absolute(kPlayerFile) + ": " + why + ")";
  if (how.cut_by_hangup) s += ", no longer waited for as the caller has hung up";
  return s;
}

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
  r.GamesPlayed =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(r.GamesPlayed) + static_cast<std::uint16_t>(v.games));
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

std::string Lost(const VisitGain& v) {
  return std::to_string(v.games) + (v.games == 1 ? " game and " : " games and ") + std::to_string(v.points) + " points";
}

// The lock goes before the sync: the others find what was written at once,
// and no node waits for the disk.
DosResult FinishWrites(DosFile& f, bool wrote) {
  DosResult err;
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
  RetryOutcome how;
  DosResult err = RetryOpen(
      d.sys, 10, 300, false, [&] { return f.Open(d.dos, "QUINTLE.USR", dosmode::kReadWriteDenyAll); }, &how);
  if (err == doserr::kFileNotFound && !DosFiles::Exists("QUINTLE.USR")) {
    // Missing: create it, but without cutting anything, in case another
    // node created it a moment ago.
    err = f.Create(d.dos, kPlayerFile, dosmode::kReadWriteDenyAll, false);
  }
  if (err) {
    // There but not to be had: kept in memory, added to the file at the end.
    Diag(std::string(kPlayerFile) + ": the look-up of " + Quoted(g.player) + " could not have it after " +
         PlayerFileOpenFailure(err, how) + "; the visit is kept in memory and added to the file at its end");
    return g.player;
  }
  g.player_path = f.path();
  PlayerFileAccess file(f);
  long at = -1;
  PlayerRecord found;
  DosResult rerr = file.Find(g.player.Name, &at, &found);
  g.player_index_use = file.use();
  if (!rerr && at >= 0) {
    g.player = found;
    g.player_in_file = true;
  } else if (!rerr) {
    // A new caller. A stray partial record at the end is overwritten; an
    // append that fails is undone by it.
    rerr = file.Append(g.player);
    g.player_in_file = rerr == 0;
  }
  if (FinishWrites(f, file.wrote())) g.player_in_file = false;
  if (rerr)
    ReportDataFailure(d, g, kPlayerFile,
                      "the look-up of " + Quoted(g.player) + " failed (run-time error " + std::to_string(rerr) +
                          (rerr.os ? ", " + SystemReason(rerr.os) : std::string()) +
                          "); the visit is kept in memory and added to the file at its next save");
  g.player_base = g.player;
  return g.player;
}

namespace {

enum class SaveAt { kGameEnd, kVisitEnd };

void Save(Door& d, GameData& g, SaveAt when) {
  const VisitGain gain = GainOf(g);
  // All of it is in the file already: nothing to wait for.
  if (gain.empty() && g.player_in_file) return;
  const bool game_end = when == SaveAt::kGameEnd;
  DosFile f;
  // Where the visit had it first: found so, it needs no listing of the
  // directory; a file gone from there is looked for in every spelling.
  const std::string name = g.player_path.empty() ? "QUINTLE.USR" : g.player_path;
  RetryOutcome how;
  const DosResult err = RetryOpen(
      d.sys, 50, 200, false, [&] { return f.Open(d.dos, name, dosmode::kReadWriteDenyWrite); }, &how);
  if (err) {
    const std::string tried = PlayerFileOpenFailure(err, how);
    if (game_end) {
      // The visit goes on; the next save (at the latest the visit's end,
      // with its own message) tries again.
      ReportDataFailure(d, g, kPlayerFile,
                        "the save of " + Quoted(g.player) + " after a game could not have it after " + tried + "; " +
                            Lost(gain) + " wait for the next save");
      return;
    }
    ReportDataFailure(d, g, kPlayerFile,
                      "the save of " + Quoted(g.player) + " could not have it after " + tried + "; this visit's " +
                          Lost(gain) + " are lost");
    d.sys.DosWrite("Error Opening Quintle.Usr\r\n");
    EndProgram(ExitCode::kNormal);
  }
  g.player_path = f.path();
  PlayerFileAccess file(f);
  long at = -1;
  PlayerRecord found;
  if (DosResult rerr = file.Find(g.player.Name, &at, &found)) RunError(rerr);
  if (at < 0 && g.player_in_file) {
    if (DosResult rerr = file.FindAgainByScan(g.player.Name, &at, &found)) RunError(rerr);
  }
  g.player_index_use = file.use();
  if (at < 0 && file.size() % PlayerRecord::kSize != 0) RunError(doserr::kReadPastEof);
  if (at >= 0) {
    // Whatever other nodes wrote meanwhile, for this caller too, stays.
    const PlayerRecord merged = WithGain(found, gain);
    if (!gain.empty() || !g.player_in_file) {
      if (DosResult werr = file.Overwrite(static_cast<std::size_t>(at), merged)) RunError(werr);
    }
    g.player = merged;
  } else if (!g.player_in_file) {
    // Never made it into the file: it goes in now. A failed append leaves
    // the file as it was, so after a game it waits for the next save.
    if (DosResult werr = file.Append(g.player)) {
      if (!game_end) RunError(werr);
      const int why = werr.os;
      f.Close();
      ReportDataFailure(d, g, kPlayerFile,
                        "the save of " + Quoted(g.player) + " after a game could not add it (run-time error " +
                            std::to_string(werr) + (why ? ", " + SystemReason(why) : std::string()) + "); " +
                            Lost(gain) + " wait for the next save");
      return;
    }
  } else {
    ReportDataFailure(d, g, kPlayerFile,
                      Quoted(g.player) + " is no longer in it at the save; " + Lost(gain) + " are not stored");
    d.sys.DosWrite("User doesn't exist error in SavePlayerData\r\n");
    f.Close();
    // Told once: these games are not offered to the file again.
    g.player_base = g.player;
    return;
  }
  g.player_base = g.player;
  g.player_in_file = true;
  if (DosResult serr = FinishWrites(f, file.wrote())) {
    // Written, but maybe not on the disk: never written again, which could
    // count it twice.
    if (!game_end) RunError(serr);
    ReportDataFailure(d, g, kPlayerFile,
                      "the save of " + Quoted(g.player) + " after a game was written but not synced (" +
                          SystemReason(serr.os ? serr.os : EIO) + ")");
  }
}

}  // namespace

void SavePlayerData(Door& d, GameData& g) { Save(d, g, SaveAt::kVisitEnd); }

void SaveFinishedGame(Door& d, GameData& g) { Save(d, g, SaveAt::kGameEnd); }
