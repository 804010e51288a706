// The numbers a door program shares with the BBS: the codes it ends with and
// the graphics modes of the call record.
#pragma once

#include <cstdint>

#include "platform/program_end.h"

// Why a door program ends: the code passed to the one exit path, whose
// texts TerminationText gives. Ends before the host's exit callback is in
// place keep the code as the process's exit code (9, 6); once it is, the
// callback reports the reason and the BBS gets 0. A run-time error ends
// with its own number instead.
enum class ExitCode : int {
  kNormal = 0,
  kCarrierLost = 1,
  kTimeLimit = 2,
  kInactivity = 3,
  kNoDorinfo = 4,
  kNoExitInfo = 5,
  kDirectoryError = 6,
  kCtsTimeout = 7,
  kForcedExit = 8,
  kNoDoorSys = 9,  // also the end when no drop file is found at all
};

// The number an exit code stands for, as ExitState holds it.
constexpr int ExitNumber(ExitCode code) { return static_cast<int>(code); }
[[noreturn]] inline void EndProgram(ExitCode code) { EndProgram(ExitNumber(code)); }

// What the caller's terminal takes, as DoorInfo's 8-bit Graphics holds it.
enum class GraphicsMode : std::uint8_t {
  kPlain = 0,     // no ANSI at all
  kAnsi = 1,      // ANSI with colour
  kAnsiMono = 5,  // ANSI without colour
};
static_assert(sizeof(GraphicsMode) == 1, "DoorInfo's Graphics is an 8-bit field");
