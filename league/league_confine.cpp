/*
 * Gathers the paths a league run writes and reads into one Confinement, creates missing
 * directories on the way, and applies the whole at the end. A failure on the way becomes a note
 * and the run goes on with the rest.
 */
#include "league/league_confine.h"

#include <ctime>

#include "game/config_record.h"
#include "game/game_data.h"
#include "league/bso_outbound.h"
#include "league/league_inbound.h"
#include "league/league_state.h"
#include "platform/confine_dos.h"
#include "platform/diag.h"

std::vector<std::string> ConfineLeagueRun(const LeagueConfig& cfg, const Confinement::EnvFn& getenv) {
  if (!Confinement::Wanted(getenv)) return {};
  Confinement c;
  std::vector<std::string> notes;
  // The months are local time: the zone is read now, while it may be.
  tzset();
  c.WriteTree(".");
  for (const char* name : {kLeagueConfigFile, ConfigRecord::kFileName, kHighScoreFile}) AllowDosFile(c, name);
  AllowDosReplacement(c, kLeagueStateFile, true);
  for (const std::string* b : {&cfg.bulletins.ansi, &cfg.bulletins.ascii})
    if (!b->empty()) AllowDosReplacement(c, *b);
  std::string why;
  // bad/ is relative to the current directory, so the tree of "." above already covers it.
  if (!MakeBadDirectory(&why)) notes.push_back(why);
  c.WriteTree(cfg.inbound);
  c.WriteTree(cfg.outbound);
  std::vector<FtnAddress> to = cfg.members;
  if (cfg.hub) to.push_back(*cfg.hub);
  for (const FtnAddress& a : to) {
    const std::string dir = BsoPlaceOf(cfg.outbound, cfg.address.zone, a).dir;
    int err = 0;
    // Such a destination lies in the outbound itself, which has its rule already; nothing is made
    // for it.
    if (dir == cfg.outbound) continue;
    if (MakeSharedDirectories(dir, &err))
      c.WriteTree(dir);
    else
      notes.push_back(dir + ": " + SystemReason(err));
  }
  // A refused link is named with its owner in the diagnostics.
  c.ReadFile("/etc/nsswitch.conf");
  c.ReadFile("/etc/passwd");
  const ConfineReport r = c.Apply(getenv);
  notes.insert(notes.end(), r.notes.begin(), r.notes.end());
  return notes;
}
