// Signals as a BBS uses them: SIGHUP and SIGTERM say the caller is gone,
// SIGPIPE is ignored so a closed connection is an error, not a death.
#pragma once

#include <csignal>

// Installs the handlers once; safe to call again.
void InstallLineSignals();
// Set by the handlers; read on every write, hence inline.
extern volatile std::sig_atomic_t g_line_hangup;
inline bool SignalHangupSeen() { return g_line_hangup != 0; }
// Tests simulate a hang-up or start afresh.
void SetSignalHangup(bool seen);
