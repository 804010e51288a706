#include "league/league_screen.h"

#include "door/door_api.h"
#include "league/league_bulletins.h"
#include "platform/diag.h"

LeagueTable DoorLeagueTable(const LeagueState& st, const LeagueBoard& own) {
  LeagueBoards boards = st.boards;
  boards[own.address] = own;
  return MergeLeague(boards);
}

void ShowLeagueHallOfFame(Door& d, const GameData& g) {
  if (!DosFiles::Exists(kLeagueConfigFile)) return;
  LeagueState st;
  std::string why;
  DosResult err;
  // quinleague holds the state for the length of a run: a hub sending a
  // new table to a thousand members takes about a second. The caller's
  // leaving ends the wait, and the visit, as any of the door's waits.
  for (int attempt = 0; attempt < 10; ++attempt) {
    err = ReadLeagueStateShared(d.dos, &st, &why);
    if (err == 0 || !err.lock) break;
    Delay(d, 300);
  }
  if (err) {
    // Shown with this board's own games only; the sysop learns why.
    if (err != doserr::kFileNotFound)
      Diag(std::string(kLeagueStateFile) + " (" + DosFiles::Absolute(kLeagueStateFile) +
           ") not read: " + (why.empty() ? DosReason(err) : why));
    st = LeagueState{};
  }
  const auto known = st.boards.find(st.address);
  const std::string board = known != st.boards.end() ? known->second.name : g.configured_board_name.str();
  const LeagueBoard own = BoardFromHighScores(st.address, board, FileMonth(DosFiles::Resolve(kHighScoreFile)), g.table);
  BulletinLines lines = LeagueBulletinLines(st.league, DoorLeagueTable(st, own), true);
  // As the board's own screen: one more empty line under the logo, and the
  // cursor homed after the clear, which VT terminals do not do by themselves.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(HallOfFameLogo().size()), std::vector<std::string>{});
  lines[0][0] += "\x1b[H";
  d.UserKeysOn = false;
  for (const auto& line : lines) {
    const Color c = d.CurrentColor;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) DoorWrite(d, c, line[i]);
    DoorWriteLn(d, c, line.empty() ? std::string() : line.back());
  }
  DoorGetKey(d);
  d.UserKeysOn = true;
}
