// Diagnostics for the sysop: the file, the path, the variable and the
// system's reason behind a failure or an early end. They go to the system
// log under the program's name and, since many machines have no system
// log, to standard error too, prefixed with that name, whenever standard
// error is not the caller's line (which may be standard output or error).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Names the program in the system log and on standard error: "quintle",
// "quinbull", "quincfg". Until the program settles where standard error
// is (DiagSetStderr), copies are held.
void DiagOpen(const char* ident);
// One message at error priority. `copy_to_stderr` false leaves standard
// error to a copy the caller writes itself.
void Diag(std::string_view message, bool copy_to_stderr = true);
// The system's text for an errno value.
std::string SystemReason(int err);

// What becomes of the copies for standard error.
enum class DiagStderr {
  kHold,   // not known yet whether standard error is the caller's line: kept
  kWrite,  // written at once, what was kept first
  kAtEnd,  // the sysop's screen is there: kept, written once it is given back
  kNever,  // the caller's line: dropped, now and from now on
};
void DiagSetStderr(DiagStderr where);
// The program ends and its screen has been given back: kept copies are
// written when they were meant for the end, or, still held because the
// program ended before it knew, when `held_may_go` says that standard
// error cannot be the caller's.
void DiagEnd(bool held_may_go);

// Tests take the messages instead of the system log; nullptr gives it back.
using DiagSink = std::function<void(std::string_view)>;
void SetDiagSink(DiagSink sink);
