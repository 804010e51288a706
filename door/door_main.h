// The frame of a door program's main: the real machine, the door state, and
// the one exit path around the program body.
#pragma once

#include <functional>

#include "door.h"

// Runs `body` with a door on the real platform. When `caller_possible` is
// false the sysop's console is set up at once; otherwise reading the drop
// file decides where it goes. Returns the process exit code.
int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible);

// The door layer's end, once the exit handler is done with `end` (the state
// the program ends in): a run-time error that no exit callback reported is
// written to PROG_ERR.LOG and the system log, and its standard report goes
// to the local screen. A log that cannot be written changes no exit code.
void ReportUnreportedError(Door& d, const ExitState& end);

// Before the drop file has said where the caller is, the caller may be on
// standard input and output whenever a port's line is there.
bool CallerMayBeOnStdio(const FossilDriver& fossil);
