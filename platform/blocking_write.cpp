// Writes that wait as long as it takes, and writes a timer cuts short.
#include "platform/blocking_write.h"

#include <pthread.h>
#include <unistd.h>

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
