// Checks of the player file's index for tests, fuzzing and benchmarks, with
// no node at work; never linked into the programs.
#pragma once

#include <string>

// Whether the index describes the player file as it stands and leads every
// name to its first record; *why says what is wrong.
bool PlayerIndexCurrent(std::string* why);
// Makes the index's header describe the player file as it stands and every
// check right, whatever the table holds, so that its contents are reached
// and not only its checks. False when either file cannot be had.
bool SealPlayerIndex();
