// The frame of a door program's main: the real machine, the door, the
// program's own state after it, and the one exit path around the body.
#pragma once

#include <functional>
#include <optional>

#include "door/door.h"

// A door program on the real machine: the clock, the waits, the FOSSIL and
// the platform, the door over them, and the one exit path around the
// program's body.
class DoorProgram {
 public:
  // When `caller_possible` is false the sysop's console is set up at once;
  // otherwise reading the drop file decides where it goes.
  explicit DoorProgram(bool caller_possible);
  DoorProgram(const DoorProgram&) = delete;
  DoorProgram& operator=(const DoorProgram&) = delete;
  // Runs `body` with the door, then the machine's end; the process exit code.
  int Run(const std::function<void(Door&)>& body);

 private:
  struct LineSignals {
    LineSignals();
  };
  static const char* Env(const char* name);

  LineSignals signals_;  // first: in place before the line is
  bool caller_possible_;
  SystemClock clock_;
  PollWaiter waiter_;
  LineFossil fossil_;
  Platform sys_;
  Door door_;
};

// Runs `body` with a door on the real platform. Returns the process exit
// code.
int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible);

// The same for a program whose own state (the game, say) refers to the
// door: made from the door as the body starts, it lives in this frame after
// the door, so the exit handler still reaches it once an end has unwound
// the body, and it is gone before the door.
template <class State>
int RunDoorProgram(const std::function<void(State&)>& body, bool caller_possible) {
  DoorProgram program(caller_possible);
  std::optional<State> state;
  return program.Run([&](Door& d) { body(state.emplace(d)); });
}

// The door layer's end, once the exit handler is done with `end` (the state
// the program ends in): a run-time error that no exit callback reported is
// written to PROG_ERR.LOG and the system log, and its standard report goes
// to the local screen. A log that cannot be written changes no exit code.
void ReportUnreportedError(Door& d, const ExitState& end);

// Before the drop file has said where the caller is, the caller may be on
// standard input and output whenever a port's line is there.
bool CallerMayBeOnStdio(const FossilDriver& fossil);
