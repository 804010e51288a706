#include "diag.h"

#include <cstring>
#include <string>
#include <syslog.h>

namespace {
DiagSink g_sink;
bool g_open = false;
}  // namespace

void DiagOpen(const char* ident) {
  // LOG_PERROR would copy to standard error, which may be the caller.
  openlog(ident, LOG_PID, LOG_USER);
  g_open = true;
}

void Diag(std::string_view message) {
  if (g_sink) {
    g_sink(message);
    return;
  }
  if (!g_open) return;  // a library user that never named itself logs nothing
  const std::string m(message);
  syslog(LOG_ERR, "%s", m.c_str());
}

std::string SystemReason(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  return strerror_r(err, buf, sizeof buf);
}

void SetDiagSink(DiagSink sink) { g_sink = std::move(sink); }
