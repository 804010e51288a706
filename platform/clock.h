// The wall clock and waiting, behind one interface so tests run on a fake
// clock that moves only when the code waits.
#pragma once

#include <cstdint>

// Once the caller has gone (a hang-up signal, or the line found hung up) a
// program may still wait this long in all, then no longer: what a save
// still tries must not keep the node a second past the hang-up.
constexpr std::int64_t kHangupGraceMs = 800;

struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall time, with hundredths.
  virtual DateTime Now() = 0;
  // Seconds since 1970-01-01 00:00:00 UTC, for times a file gives in UTC.
  // By default the local time of Now() taken through the time zone.
  virtual std::int64_t UtcSeconds();
  // A steady count of milliseconds for measuring waits.
  virtual std::int64_t SteadyMs() = 0;
  // Pause of the full length; a signal does not cut it short (the retry
  // pauses of a save keep their time after a hang-up, within the grace).
  virtual void SleepUs(std::int64_t us) = 0;

  // What is left of the grace after the caller has gone, in milliseconds
  // of this clock (0 once it is over); -1 while the caller is there.
  std::int64_t GraceLeftMs();

 protected:
  // When the caller went, on this clock's steady count. A clock that cannot
  // tell takes the moment it is first asked.
  virtual std::int64_t CallerGoneAt() { return SteadyMs(); }

 private:
  std::int64_t gone_at_ = -1;
};

class SystemClock final : public Clock {
 public:
  DateTime Now() override;
  std::int64_t UtcSeconds() override;
  std::int64_t SteadyMs() override;
  void SleepUs(std::int64_t us) override;

 protected:
  // The moment the signal handler or the line noted: the same steady clock.
  std::int64_t CallerGoneAt() override;

 private:
  // The door asks for the time on every write: the local time of the last
  // second asked for is kept, so the time zone is consulted once a second.
  long long cached_second_ = -1;
  DateTime cached_;
};

// How many times the program has waited (slept, or blocked on a line, a
// screen or a file): the door looks at the clock and the line on a write
// only once this has moved or enough has been written since it last did,
// not on every fragment of a screen. Every wait of the program notes itself.
inline std::uint64_t g_wait_count = 0;
inline std::uint64_t wait_count() { return g_wait_count; }
inline void note_wait() { ++g_wait_count; }

// Milliseconds from `t` to the next wall-clock boundary of five seconds.
int MsToNextFiveSecondSlot(const DateTime& t);
