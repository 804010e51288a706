// Signals as a BBS uses them: SIGHUP and SIGTERM say the caller is gone,
// SIGPIPE is ignored so a closed connection is an error, not a death.
#pragma once

// Installs the handlers once; safe to call again.
void InstallLineSignals();
bool SignalHangupSeen();
// Tests simulate a hang-up or start afresh.
void SetSignalHangup(bool seen);
