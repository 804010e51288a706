// The frame of a door program's main: the real machine, the door state, and
// the one exit path around the program body.
#pragma once

#include <functional>

#include "door.h"

// Runs `body` with a door on the real platform. When `caller_possible` is
// false the sysop's console is set up at once; otherwise reading the drop
// file decides where it goes. Returns the process exit code.
int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible);
