// The frame of a door program's main: the real machine, the door and the
// one exit path around the body.
#include "door/door_main.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "platform/diag.h"
#include "platform/signals.h"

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
    // The reason of the step that failed; none when no system call did.
    Diag(what + "; " + LogPlace() + " not written: " + RunErrorText(e.number) +
         (e.os_error ? " (" + SystemReason(e.os_error) + ")" : std::string()));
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

DoorProgram::LineSignals::LineSignals() { InstallLineSignals(); }

const char* DoorProgram::Env(const char* name) { return std::getenv(name); }

DoorProgram::DoorProgram(bool caller_possible)
    : caller_possible_(caller_possible),
      waiter_(clock_),
      fossil_(clock_, Env),
      sys_(clock_, waiter_, fossil_),
      door_(sys_, Env) {
  sys_.SetCallerPossible(caller_possible);
  door_.options.Confine = true;
}

int DoorProgram::Run(const std::function<void(Door&)>& body) {
  if (!caller_possible_) sys_.AttachConsole(false, Env);
  ExitState end;
  const int code = RunProgram([&] { body(door_); }, [&](ExitState& st) { DoorExitHandler(door_, st); }, &end);
  ReportUnreportedError(door_, end);
  // An end before the drop file said where the caller is: the terminal on
  // standard input and output may be the caller's, and never gets the
  // sysop's screen.
  if (!sys_.console_attached()) sys_.AttachConsole(caller_possible_ && CallerMayBeOnStdio(fossil_), Env);
  sys_.Shutdown();
  return code;
}

int RunDoorProgram(const std::function<void(Door&)>& body, bool caller_possible) {
  DoorProgram program(caller_possible);
  return program.Run(body);
}
