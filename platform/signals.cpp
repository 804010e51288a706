#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <ctime>

volatile std::sig_atomic_t g_line_hangup = 0;
volatile std::sig_atomic_t g_line_gone = 0;

namespace {
// Written by the handler: it must be lock-free to be safe there.
std::atomic<std::int64_t> g_gone_at{-1};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The first hang-up counts: the grace runs from it, not from later ones.
void StampGone() {
  std::int64_t unset = -1;
  g_gone_at.compare_exchange_strong(unset, MonotonicMs());
}

extern "C" void OnHangup(int) {
  g_line_hangup = 1;
  StampGone();
}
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

void SetSignalHangup(bool seen) {
  g_line_hangup = seen ? 1 : 0;
  if (seen) {
    StampGone();
  } else {
    g_line_gone = 0;
    g_gone_at = -1;
  }
}

void NoteLineHangup() {
  g_line_gone = 1;
  StampGone();
}

std::int64_t CallerGoneAtMs() { return CallerGone() ? g_gone_at.load() : -1; }
