// Ending the program. "End with code n" unwinds to main, which runs the one
// exit handler; a run-time error carries its number and an error address
// derived from where it was raised, so one fault always logs one address.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>

struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};
ErrorAddress AddressOf(const std::source_location& loc);

// Thrown to end the program; caught only by RunProgram.
struct ProgramEnd {
  int code;
};
struct RunTimeError {
  int number;
  ErrorAddress address;
  // The errno behind a file step that raised it (dos_error.h), 0 when none:
  // the reason a report of the error gives.
  int os_error = 0;
};

[[noreturn]] void EndProgram(int code);
[[noreturn]] void RunError(int number, std::source_location loc = std::source_location::current());

// Run-time error numbers of our own.
constexpr int kHeapOverflow = 203;
constexpr int kUnhandledError = 217;

// What the exit handler sees and may change: Pascal's ExitCode and ErrorAddr.
struct ExitState {
  int code = 0;
  bool has_address = false;
  ErrorAddress address;
};

// Runs the program body. Whatever way it ends, `handler` runs exactly once
// with the exit state; an end raised inside the handler exits at once with
// its code. Returns the process exit code. `last`, when given, receives the
// state the program ends in: the handler's, or that of the end or the
// run-time error raised inside the handler, whose report is the one due.
int RunProgram(const std::function<void()>& body, const std::function<void(ExitState&)>& handler,
               ExitState* last = nullptr);

// The standard report of a program without a door layer, as a sysop tool
// prints it: "Runtime error N at SSSS:OOOO."
#include <string>
std::string StandardRunErrorReport(int number, ErrorAddress address);
