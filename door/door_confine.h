// The door's part of a program confining itself: the data directory and the
// door's logs. The program adds its own files and calls DoorConfine once it
// knows them and its line is open.
#pragma once

#include "confine.h"
#include "door.h"

// Confines the program, when its frame asks for it (DoorOptions::Confine),
// to the data directory (the current one), PROG_ERR.LOG and KV_Debug.Log
// wherever their links lead, and the places already in `c`. The debug log
// tells what was applied and what was left out. The caller's line, the
// console and the files open now stay as they are.
void DoorConfine(Door& d, Confinement& c);
