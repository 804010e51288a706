// Diagnostics for the sysop: the file, the path, the variable and the
// system's reason behind a failure or an early end. They go to the system
// log under the program's name, never to the caller's line (which may be
// standard output or standard error).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Names the program in the system log: "quintle", "quinbull", "quincfg".
void DiagOpen(const char* ident);
// One message at error priority.
void Diag(std::string_view message);
// The system's text for an errno value.
std::string SystemReason(int err);

// Tests take the messages instead of the system log; nullptr gives it back.
using DiagSink = std::function<void(std::string_view)>;
void SetDiagSink(DiagSink sink);
