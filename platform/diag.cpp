#include "platform/diag.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <syslog.h>

#include "platform/clock.h"
#include "platform/console_writer.h"

namespace {
DiagSink g_sink;
bool g_open = false;
std::string g_ident;
DiagStderr g_where = DiagStderr::kHold;
// Standard error was open when the program started: a descriptor 2 opened
// later is one of the program's own files and never written to.
bool g_have_stderr = false;
std::string g_kept;
// Enough for every message of a run; a flood beyond it is not kept.
constexpr std::size_t kKeptLimit = 64 * 1024;
// A reader of standard error that takes nothing holds the program up no
// longer than this.
constexpr int kStderrMs = 200;

// A reader that did not take a copy in time is not waited on again.
void WriteStderr(const std::string& lines) {
  if (lines.empty() || !g_have_stderr) return;
  SystemClock clock;
  if (!WriteWithin(2, lines, kStderrMs, clock)) g_have_stderr = false;
}
}  // namespace

void DiagOpen(const char* ident) {
  // LOG_PERROR would copy to standard error, which may be the caller.
  openlog(ident, LOG_PID, LOG_USER);
  g_open = true;
  g_ident = ident;
  g_have_stderr = fcntl(2, F_GETFD) >= 0;
  g_where = DiagStderr::kHold;
  g_kept.clear();
}

void Diag(std::string_view message, bool copy_to_stderr) {
  if (g_sink) {
    g_sink(message);
  } else if (g_open) {
    const std::string m(message);
    syslog(LOG_ERR, "%s", m.c_str());
  }
  if (!g_open || !copy_to_stderr || !g_have_stderr || g_where == DiagStderr::kNever) return;
  std::string line = g_ident + ": ";
  // One line each, and nothing a terminal would take for a command.
  for (char c : message) line.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  line.push_back('\n');
  if (g_where == DiagStderr::kWrite) {
    WriteStderr(line);
  } else if (g_kept.size() + line.size() <= kKeptLimit) {
    g_kept += line;
  }
}

void DiagSetStderr(DiagStderr where) {
  g_where = where;
  if (where == DiagStderr::kWrite) WriteStderr(g_kept);
  if (where == DiagStderr::kWrite || where == DiagStderr::kNever) g_kept.clear();
}

void DiagEnd(bool held_may_go) {
  if (g_where == DiagStderr::kAtEnd || (g_where == DiagStderr::kHold && held_may_go)) {
    DiagSetStderr(DiagStderr::kWrite);
  } else if (g_where == DiagStderr::kHold) {
    DiagSetStderr(DiagStderr::kNever);
  }
}

std::string SystemReason(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  return strerror_r(err, buf, sizeof buf);
}

void SetDiagSink(DiagSink sink) { g_sink = std::move(sink); }
