// Diagnostics for the sysop: the file, the path, the variable and the
// system's reason behind a failure or an early end. They go to the system
// log under the program's name and, since many machines have no system
// log, to standard error too, prefixed with that name, whenever standard
// error is not the caller's line (which may be standard output or error).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// What becomes of the copies for standard error.
enum class DiagStderr {
  kHold,   // not known yet whether standard error is the caller's line: kept
  kWrite,  // written at once, what was kept first
  kAtEnd,  // the sysop's screen is there: kept, written once it is given back
  kNever,  // the caller's line: dropped, now and from now on
};

// Tests take the messages instead of the system log.
using DiagSink = std::function<void(std::string_view)>;

// The diagnostics of one program: its name, where the copies for standard
// error go and what is kept of them meanwhile, and a sink that takes the
// messages instead of the system log.
class Diagnostics {
 public:
  // Names the program in the system log and on standard error: "quintle",
  // "quinbull", "quincfg". Until the program settles where standard error
  // is (SetStderr), copies are held.
  void Open(const char* ident);
  // One message at error priority. `copy_to_stderr` false leaves standard
  // error to a copy the caller writes itself.
  void Say(std::string_view message, bool copy_to_stderr = true);
  void SetStderr(DiagStderr where);
  // The program ends and its screen has been given back: kept copies are
  // written when they were meant for the end, or, still held because the
  // program ended before it knew, when `held_may_go` says that standard
  // error cannot be the caller's.
  void End(bool held_may_go);
  // The messages go to `sink` instead of the system log; nullptr gives it
  // back.
  void set_sink(DiagSink sink) { sink_ = std::move(sink); }

 private:
  void WriteStderr(const std::string& lines);
  DiagSink sink_;
  bool open_ = false;
  std::string ident_;
  DiagStderr where_ = DiagStderr::kHold;
  // Standard error was open when the program started: a descriptor 2 opened
  // later is one of the program's own files and never written to.
  bool have_stderr_ = false;
  std::string kept_;
};

// The diagnostics in use. Messages come from every layer, the exit path
// and the checks deep in the file layer included, where no context is at
// hand, and they go to the system log and standard error, which are the
// process's own; so one object is in use in a process: the program's own,
// unless a DiagnosticsInUse has put another in its place.
Diagnostics& CurrentDiagnostics();

// Puts `d` in use for its own lifetime, then the one before it back: how a
// test has diagnostics of its own that go with it.
class DiagnosticsInUse {
 public:
  explicit DiagnosticsInUse(Diagnostics& d);
  ~DiagnosticsInUse();
  DiagnosticsInUse(const DiagnosticsInUse&) = delete;
  DiagnosticsInUse& operator=(const DiagnosticsInUse&) = delete;

 private:
  Diagnostics* before_;
};

// The diagnostics in use, as the programs call them.
inline void DiagOpen(const char* ident) { CurrentDiagnostics().Open(ident); }
inline void Diag(std::string_view message, bool copy_to_stderr = true) {
  CurrentDiagnostics().Say(message, copy_to_stderr);
}
inline void DiagSetStderr(DiagStderr where) { CurrentDiagnostics().SetStderr(where); }
inline void DiagEnd(bool held_may_go) { CurrentDiagnostics().End(held_may_go); }

// The system's text for an errno value.
std::string SystemReason(int err);
