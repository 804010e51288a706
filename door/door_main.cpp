#include "door_main.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diag.h"
#include "door_api.h"
#include "door_start.h"
#include "signals.h"

namespace {

std::string LogPlace() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/PROG_ERR.LOG" : std::string("PROG_ERR.LOG");
}

}  // namespace

void ReportUnreportedError(Door& d, const ExitState& end) {
  if (!end.has_address) return;
  const std::string report = StandardRunErrorReport(end.code, end.address);
  const std::string what = report + " " + RunErrorText(end.code);
  try {
    AppendErrorLog(d, RunErrorEntry(d, end.code, end.address), false);
    Diag(what + "; logged in " + LogPlace());
  } catch (const RunTimeError& e) {
    Diag(what + "; " + LogPlace() + " not written: " + RunErrorText(e.number) + " (" + SystemReason(LastOsError()) +
         ")");
  } catch (...) {
    Diag(what + "; " + LogPlace() + " not written");
  }
  d.sys.DosWrite(report + "\r\n");
}

bool CallerMayBeOnStdio(const FossilDriver& fossil) {
  for (int port = 0; port <= 255; ++port)
    if (fossil.PortIsStdio(port)) return true;
  return false;
}

int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible) {
  InstallLineSignals();
  SystemClock clock;
  PollWaiter waiter(clock);
  auto env = [](const char* name) -> const char* { return std::getenv(name); };
  LineFossil fossil(clock, env);
  Platform sys(clock, waiter, fossil);
  sys.SetCallerPossible(caller_possible);
  Door door(sys, env);
  door.options.Confine = true;
  if (!caller_possible) sys.AttachConsole(false, env);
  ExitState end;
  const int code = RunProgram([&] { body(door); }, [&](ExitState& st) { DoorExitHandler(door, st); }, &end);
  ReportUnreportedError(door, end);
  // An end before the drop file said where the caller is: the terminal on
  // standard input and output may be the caller's, and never gets the
  // sysop's screen.
  if (!sys.console_attached()) sys.AttachConsole(caller_possible && CallerMayBeOnStdio(fossil), env);
  sys.Shutdown();
  return code;
}
