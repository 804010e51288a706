#include "signals.h"

#include <csignal>

volatile std::sig_atomic_t g_line_hangup = 0;

namespace {
extern "C" void OnHangup(int) { g_line_hangup = 1; }
}  // namespace

void InstallLineSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked poll or sleep must wake up
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

void SetSignalHangup(bool seen) { g_line_hangup = seen ? 1 : 0; }
