// The wall clock, the steady clock and sleeping, on the system's clocks.
#include "platform/clock.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "platform/signals.h"

DateTime SystemClock::Now() {
  // The door asks on every write and needs whole seconds: the coarse clock
  // (a tick behind at most) costs a fraction of the exact one.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  if (ts.tv_sec != cached_second_) {
    // A zone's offsets change only on whole seconds, so one conversion holds
    // for every call within the same second.
    std::tm tm{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &tm);
    cached_.year = tm.tm_year + 1900;
    cached_.month = tm.tm_mon + 1;
    cached_.day = tm.tm_mday;
    cached_.hour = tm.tm_hour;
    cached_.minute = tm.tm_min;
    cached_.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    cached_second_ = ts.tv_sec;
  }
  DateTime d = cached_;
  d.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return d;
}

std::int64_t SystemClock::UtcSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

std::int64_t Clock::UtcSeconds() {
  const DateTime t = Now();
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // the zone says whether summer time is on
  return static_cast<std::int64_t>(mktime(&tm));
}

std::int64_t SystemClock::SteadyMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemClock::SleepUs(std::int64_t us) {
  if (us <= 0) return;
  note_wait();
  timespec req{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  timespec rem{};
  while (nanosleep(&req, &rem) == -1 && errno == EINTR) {
    req = rem;
    // Woken by a hang-up: the rest of the sleep must fit in the grace.
    const std::int64_t grace = GraceLeftMs();
    if (grace >= 0 && grace < req.tv_sec * 1000 + req.tv_nsec / 1000000) {
      req.tv_sec = static_cast<time_t>(grace / 1000);
      req.tv_nsec = static_cast<long>(grace % 1000) * 1000000;
    }
  }
}

std::int64_t SystemClock::CallerGoneAt() {
  const std::int64_t at = CallerGoneAtMs();
  return at >= 0 ? at : SteadyMs();
}

std::int64_t Clock::GraceLeftMs() {
  if (!CallerGone()) {
    gone_at_ = -1;  // a test starting afresh
    return -1;
  }
  if (gone_at_ < 0) gone_at_ = CallerGoneAt();
  const std::int64_t left = gone_at_ + kHangupGraceMs - SteadyMs();
  return left > 0 ? left : 0;
}

int MsToNextFiveSecondSlot(const DateTime& t) {
  int into = (t.second % 5) * 1000 + t.hundredths * 10;
  return 5000 - into;
}
