// Opening a data file that other nodes may hold: the attempts, their pauses
// and when to give up.
#pragma once

#include "platform/dos_error.h"
#include "platform/platform.h"

// How a RetryOpen went, for the sysop.
struct RetryOutcome {
  int attempts = 0;            // made
  bool cut_by_hangup = false;  // waited for no longer: the grace after a hang-up is over
};

// Runs `open` (returning its DosResult) up to `attempts` times with a
// pause of `pause_ms` after each failed one, the last included. A file that
// is not there is waited for only when `wait_for_missing` is set; a refusal
// no retry can change (a directory or FIFO at the name, another user's link)
// is final at once. The pauses are the machine's (Platform::Pause): they keep
// their length after a hang-up, so a save goes on trying, but only within
// the grace that follows it (clock.h). Returns the last attempt's outcome.
template <class Open>
DosResult RetryOpen(Platform& sys, int attempts, int pause_ms, bool wait_for_missing, Open open,
                    RetryOutcome* how = nullptr) {
  RetryOutcome own;
  RetryOutcome& out = how ? *how : own;
  out = RetryOutcome{};
  DosResult err;
  for (int i = 0; i < attempts; ++i) {
    err = open();
    ++out.attempts;
    if (err == 0) return 0;
    if (err == 2 && !wait_for_missing) return err;
    if (!err.may_pass) return err;
    if (sys.clock.GraceLeftMs() == 0) {
      out.cut_by_hangup = true;
      return err;
    }
    sys.Pause(pause_ms);
  }
  return err;
}
