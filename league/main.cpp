// quinleague: this board's part in an InterBBS league. Run in the data
// directory, from cron or the mailer's hook on a received file: imports
// the league's packets from the mailer's inbound, sends what changed
// through its outbound, and writes the league bulletins.
#include <sodium.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "clock.h"
#include "diag.h"
#include "dos_file.h"
#include "league_config.h"
#include "league_run.h"

namespace {

const char* const kUsage =
    "Usage: quinleague [-h | --help | --version]\n"
    "Run in the data directory, beside league.cfg: imports the league's packets\n"
    "from the mailer's inbound, sends this board's Hall of Fame to the hub (or, on\n"
    "the hub, the league table to every member) through the mailer's outbound, and\n"
    "writes the league bulletins. Exit status: 0 all well, 1 something was refused\n"
    "or failed, 2 a usage or configuration error. See quinleague(6).\n";

}  // namespace

int main(int argc, char** argv) {
  DiagOpen("quinleague");
  // No caller is ever on quinleague's lines: standard error is the sysop's.
  DiagSetStderr(DiagStderr::kWrite);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("quinleague (Quintle) %s\n", QN_VERSION);
      return 0;
    }
    std::fprintf(stderr, "quinleague: unknown argument \"%s\"\n%s", argv[i], kUsage);
    return 2;
  }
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
  // Problems are the diagnostics', which put them on standard error too.
  LeagueRun run(cfg, dos, [](const std::string& line, bool problem) {
    if (!problem) std::printf("%s\n", line.c_str());
  });
  return run.Run();
}
