// The door's part of a program confining itself: the data directory and the
// door's logs. The program adds its own files and calls DoorConfine once it
// knows them and its line is open.
#pragma once

#include "door/door.h"
#include "platform/confine.h"

// Whether the program confines itself: its frame asks for it
// (DoorOptions::Confine) and the environment does not turn it off. When
// not, it need not find its places.
bool DoorConfineWanted(const Door& d);
// Confines the program, when DoorConfineWanted, to the data directory (the
// current one), PROG_ERR.LOG and (when it is on) KV_Debug.Log wherever
// their links lead,
// and the places already in `c`. The debug log tells what was applied (or
// that it was turned off) and what was left out. The caller's line, the
// console and the files open now stay as they are.
void DoorConfine(Door& d, Confinement& c);
