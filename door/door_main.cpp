#include "door_main.h"

#include <cstdlib>

#include "door_api.h"
#include "door_start.h"
#include "signals.h"

int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible) {
  InstallLineSignals();
  SystemClock clock;
  PollWaiter waiter(clock);
  auto env = [](const char* name) -> const char* { return std::getenv(name); };
  LineFossil fossil(clock, env);
  Platform sys(clock, waiter, fossil);
  Door door(sys, env);
  if (!caller_possible) sys.AttachConsole(false, env);
  int code = RunProgram([&] { body(door); }, [&](ExitState& st) { DoorExitHandler(door, st); });
  // Whatever the handler left unreported gets the standard report.
  if (door.exit.has_address)
    sys.DosWrite(StandardRunErrorReport(door.exit.code, door.exit.address) + "\r\n");
  sys.AttachConsole(false, env);
  sys.Shutdown();
  return code;
}
