// Writes that wait as long as it takes, and writes a timer cuts short.
#include "platform/blocking_write.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

bool WriteFully(int fd, std::string_view bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
    if (w > 0) {
      off += static_cast<std::size_t>(w);
    } else if (!(w < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

namespace {

void OnWriteTimer(int) {}

// The timer of TimedWrite. Its signal stays blocked except during the write
// it bounds, so it never cuts anything else short; it goes to the thread
// that made the timer, the program's one thread.
struct WriteTimer {
  timer_t id{};
  sigset_t signal{};
  bool ok = false;
  WriteTimer() {
    const int sig = SIGRTMIN + 1;
    sigemptyset(&signal);
    sigaddset(&signal, sig);
    struct sigaction sa {};
    sa.sa_handler = OnWriteTimer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the write is to return
    if (sigaction(sig, &sa, nullptr) != 0) return;
    pthread_sigmask(SIG_BLOCK, &signal, nullptr);
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = sig;
    ev._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this C library does not name
    ok = timer_create(CLOCK_MONOTONIC, &ev, &id) == 0;
  }
};

}  // namespace

ssize_t TimedWrite(int fd, const void* p, std::size_t n, int ms) {
  static WriteTimer timer;
  if (!timer.ok || ms <= 0) {
    errno = EAGAIN;
    return -1;
  }
  // Again every `ms`: a signal that came before the write began still
  // leaves the write bounded.
  itimerspec on{};
  on.it_value.tv_sec = ms / 1000;
  on.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  on.it_interval = on.it_value;
  timer_settime(timer.id, 0, &on, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &timer.signal, nullptr);
  const ssize_t w = write(fd, p, n);
  int e = errno;
  pthread_sigmask(SIG_BLOCK, &timer.signal, nullptr);
  const itimerspec off{};
  timer_settime(timer.id, 0, &off, nullptr);
  // A signal that came after the write is taken here, not left pending.
  const timespec now{};
  while (sigtimedwait(&timer.signal, nullptr, &now) > 0) {
  }
  if (w < 0 && e == EINTR) e = EAGAIN;
  errno = e;
  return w;
}

namespace {

// The timer of read_within. Its signal is never blocked (that would take a
// system call around each read); it is armed for each read and stopped as
// the read returns, so it never cuts short another call of the program (a
// lock wait, a child's wait). Should it fire outside a read all the same,
// its handler stops it. While a read is under way it fires again every few
// milliseconds: a signal that came just before the read began still ends
// the read soon after its time.
constexpr long kWakeAgainNs = 10 * 1000000L;
// A wait ending this little before the one the timer is set for keeps it.
constexpr std::int64_t kWakeSlackMs = 50;

volatile std::sig_atomic_t g_reading = 0;
std::atomic<std::int64_t> g_wake_at{-1};  // CLOCK_MONOTONIC ms, -1: stopped
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
timer_t g_wake_timer{};

void stop_wake() {
  const itimerspec off{};
  timer_settime(g_wake_timer, 0, &off, nullptr);  // async-signal-safe
  g_wake_at = -1;
}

extern "C" void on_wake_timer(int) {
  if (!g_reading) stop_wake();
}

bool wake_timer_ready() {
  static const bool ok = [] {
    const int sig = SIGRTMIN + 2;
    struct sigaction sa {};
    sa.sa_handler = on_wake_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the read is to return
    if (sigaction(sig, &sa, nullptr) != 0) return false;
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = sig;
    ev._sigev_un._tid = gettid();
    return timer_create(CLOCK_MONOTONIC, &ev, &g_wake_timer) == 0;
  }();
  return ok;
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ssize_t read_within(int fd, void* buf, std::size_t n, int ms, bool socket) {
  if (ms <= 0) {
    errno = EINTR;  // no time left: as if the timer had ended it
    return -1;
  }
  if (!wake_timer_ready()) {
    errno = EAGAIN;  // no timer: the caller polls instead
    return -1;
  }
  // First in the read: from here on the handler leaves the timer running.
  g_reading = 1;
  const std::int64_t at = monotonic_ms() + ms;
  const std::int64_t set = g_wake_at.load();
  if (set < 0 || set > at || set < at - kWakeSlackMs) {
    itimerspec on{};
    on.it_value.tv_sec = static_cast<time_t>(at / 1000);
    on.it_value.tv_nsec = static_cast<long>(at % 1000) * 1000000L;
    on.it_interval.tv_nsec = kWakeAgainNs;
    if (timer_settime(g_wake_timer, TIMER_ABSTIME, &on, nullptr) != 0) {
      g_reading = 0;
      errno = EAGAIN;
      return -1;
    }
    g_wake_at = at;
  }
  const ssize_t r = socket ? recv(fd, buf, n, 0) : read(fd, buf, n);
  const int e = errno;
  // Stopped before leaving: a timer left running would interrupt whatever
  // system call the program makes next (its signal has no SA_RESTART).
  stop_wake();
  g_reading = 0;
  errno = e;
  return r;
}
