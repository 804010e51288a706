// Signals as a BBS uses them: SIGHUP and SIGTERM say the caller is gone,
// SIGPIPE is ignored so a closed connection is an error, not a death.
#pragma once

#include <csignal>
#include <cstdint>

// Installs the handlers once; safe to call again.
void InstallLineSignals();
// Set by the handlers; read on every write, hence inline.
extern volatile std::sig_atomic_t g_line_hangup;
inline bool SignalHangupSeen() { return g_line_hangup != 0; }
// Tests simulate a hang-up or start afresh (which forgets a line's too).
void SetSignalHangup(bool seen);

// The caller's line itself was found hung up (end of file, an error of a
// hung-up terminal, carrier gone). Unlike a signal it ends nothing by
// itself; it starts the grace that bounds the waits left (clock.h).
void NoteLineHangup();
// A hang-up signal came or the line was found hung up; read on every
// write too.
extern volatile std::sig_atomic_t g_line_gone;
inline bool CallerGone() { return g_line_hangup != 0 || g_line_gone != 0; }
// When the caller was first known gone, in CLOCK_MONOTONIC milliseconds;
// -1 while the caller is there.
std::int64_t CallerGoneAtMs();
