#include "platform/diag.h"

#include <fcntl.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console_writer.h"

namespace {
// Enough for every message of a run; a flood beyond it is not kept.
constexpr std::size_t kKeptLimit = 64 * 1024;
// A reader of standard error that takes nothing holds the program up no
// longer than this.
constexpr int kStderrMs = 200;

// The program's own, and the one in use when it is another
// (CurrentDiagnostics says why this is for the whole process).
Diagnostics g_program;
Diagnostics* g_in_use = nullptr;
}  // namespace

Diagnostics& CurrentDiagnostics() { return g_in_use ? *g_in_use : g_program; }

DiagnosticsInUse::DiagnosticsInUse(Diagnostics& d) : before_(g_in_use) { g_in_use = &d; }

DiagnosticsInUse::~DiagnosticsInUse() { g_in_use = before_; }

// A reader that did not take a copy in time is not waited on again.
void Diagnostics::WriteStderr(const std::string& lines) {
  if (lines.empty() || !have_stderr_) return;
  SystemClock clock;
  if (!WriteWithin(2, lines, kStderrMs, clock)) have_stderr_ = false;
}

void Diagnostics::Open(const char* ident) {
  // LOG_PERROR would copy to standard error, which may be the caller.
  openlog(ident, LOG_PID, LOG_USER);
  open_ = true;
  ident_ = ident;
  have_stderr_ = fcntl(2, F_GETFD) >= 0;
  where_ = DiagStderr::kHold;
  kept_.clear();
}

void Diagnostics::Say(std::string_view message, bool copy_to_stderr) {
  if (sink_) {
    sink_(message);
  } else if (open_) {
    const std::string m(message);
    syslog(LOG_ERR, "%s", m.c_str());
  }
  if (!open_ || !copy_to_stderr || !have_stderr_ || where_ == DiagStderr::kNever) return;
  std::string line = ident_ + ": ";
  // One line each, and nothing a terminal would take for a command.
  for (char c : message) line.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  line.push_back('\n');
  if (where_ == DiagStderr::kWrite) {
    WriteStderr(line);
  } else if (kept_.size() + line.size() <= kKeptLimit) {
    kept_ += line;
  }
}

void Diagnostics::SetStderr(DiagStderr where) {
  where_ = where;
  if (where == DiagStderr::kWrite) WriteStderr(kept_);
  if (where == DiagStderr::kWrite || where == DiagStderr::kNever) kept_.clear();
}

void Diagnostics::End(bool held_may_go) {
  if (where_ == DiagStderr::kAtEnd || (where_ == DiagStderr::kHold && held_may_go)) {
    SetStderr(DiagStderr::kWrite);
  } else if (where_ == DiagStderr::kHold) {
    SetStderr(DiagStderr::kNever);
  }
}

std::string SystemReason(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  return strerror_r(err, buf, sizeof buf);
}
