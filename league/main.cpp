// quinleague: this board's part in an InterBBS league. Run in the data
// directory, from cron or the mailer's hook on a received file: imports
// the league's packets from the mailer's inbound, sends what changed
// through its outbound, and writes the league bulletins.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "league/league_config.h"
#include "league/league_confine.h"
#include "league/league_run.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/dos_files.h"
#include "platform/program_options.h"

int main(int argc, char** argv) {
  // It works in the current directory, as the other programs do.
  constexpr ProgramUsage kUsage{"quinleague", "",
                                "Imports the league's packets, sends what changed and writes the league bulletins, "
                                "in the data directory beside league.cfg (quinleague(6)).",
                                false};
  if (const int code = ProgramOptions(kUsage, argc, argv); code >= 0) return code;
  DiagOpen("quinleague");
  // No caller is ever on quinleague's lines: standard error is the sysop's.
  DiagSetStderr(DiagStderr::kWrite);
  if (sodium_init() < 0) {
    Diag("the crypto library could not start");
    return 1;
  }
  SystemClock clock;
  ShareSettings share;
  share.retries = 0;  // the run's own waits decide how long a lock is waited for
  DosFiles dos(share, clock);
  LeagueConfig cfg;
  std::string error;
  if (!ReadLeagueConfig(dos, &cfg, &error)) {
    Diag(error);
    return 2;
  }
  for (const std::string& note : ConfineLeagueRun(cfg, [](const char* name) { return std::getenv(name); }))
    Diag("Confinement: " + note);
  // Problems are the diagnostics', which put them on standard error too.
  LeagueRun run(cfg, dos, [](const std::string& line, bool problem) {
    if (!problem) std::printf("%s\n", line.c_str());
  });
  return run.Run();
}
