// quinleague confines itself once league.cfg is read, as the other
// programs do once they know their files: to the data directory, the
// board's files wherever their links lead, the league bulletins, and the
// mailer's inbound and outbound.
#pragma once

#include <string>
#include <vector>

#include "league/league_config.h"
#include "platform/confine.h"

// Makes first the directories a run may need and a confined one may not
// make (bad/, and the outbound's places of every board this one sends to),
// then confines the process. The notes of what could not be confined.
std::vector<std::string> ConfineLeagueRun(const LeagueConfig& cfg, const Confinement::EnvFn& getenv);
