// Whether the exit handler is running: the door's own waits behave
// differently on the way out.
#pragma once

class Door;

// True while DoorExitHandler runs for this door.
bool DoorExitRunning(const Door& d);
