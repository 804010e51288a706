// The league's Hall of Fame at the end of a visit, after the board's own:
// drawn from the league's state file with this board's entries as the
// visit leaves them. A board without league.cfg never gets it.
#pragma once

#include "door/door.h"
#include "game/game_data.h"
#include "league/league_state.h"

void ShowLeagueHallOfFame(Door& d, const GameData& g);

// What the door shows: the state's boards, this board's own entries
// replaced by `own`.
LeagueTable DoorLeagueTable(const LeagueState& st, const LeagueBoard& own);
