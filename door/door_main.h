// The frame of a door program's main: the real machine, the door state, and
// the one exit path around the program body.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "door.h"

// The program's own state for the whole run (the game, say), which refers
// to the door. RunDoorProgram keeps it in its frame after the door: the
// exit handler still reaches it once an end has unwound the body, and it
// is destroyed before the door it refers to.
class ProgramState {
 public:
  template <class T, class... Args>
  T& Emplace(Args&&... args) {
    auto held = std::make_unique<Held<T>>(std::forward<Args>(args)...);
    T& value = held->value;
    held_ = std::move(held);
    return value;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Held final : Base {
    template <class... Args>
    explicit Held(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
  };
  std::unique_ptr<Base> held_;
};

// Runs `body` with a door on the real platform. When `caller_possible` is
// false the sysop's console is set up at once; otherwise reading the drop
// file decides where it goes. Returns the process exit code.
int RunDoorProgram(const std::function<void(Door&, ProgramState&)>& body, bool caller_possible);

// The door layer's end, once the exit handler is done with `end` (the state
// the program ends in): a run-time error that no exit callback reported is
// written to PROG_ERR.LOG and the system log, and its standard report goes
// to the local screen. A log that cannot be written changes no exit code.
void ReportUnreportedError(Door& d, const ExitState& end);

// Before the drop file has said where the caller is, the caller may be on
// standard input and output whenever a port's line is there.
bool CallerMayBeOnStdio(const FossilDriver& fossil);
