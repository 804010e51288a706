// Queued output written only as far as its reader takes it without blocking.
#include "platform/console_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/blocking_write.h"
#include "platform/clock.h"

int OpenNonBlockingWriter(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int w = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (w >= 0 || !isatty(fd)) return w;
  // Without /proc a terminal can still be opened again by its name.
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0) {
    w = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (w >= 0) return w;
  }
  // After su or sudo the terminal is another user's and refuses both; as
  // this session's controlling terminal it is still ours through /dev/tty,
  // which the kernel opens without asking the terminal's owner.
  const pid_t session = getsid(0);
  if (session < 0 || tcgetsid(fd) != session) return -1;
  return open("/dev/tty", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool WriteWithin(int fd, std::string_view bytes, int ms, Clock& clock) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  ConsoleWriter w;
  if (S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    w.Open(fd, false);
  } else if (const int own = OpenNonBlockingWriter(fd); own >= 0) {
    w.Open(own, true);
  } else {
    w.OpenBlocking(fd, false);
  }
  w.set_limit(bytes.size());
  if (!w.Queue(bytes)) return false;
  w.FlushUntil(clock, clock.SteadyMs() + ms, ms);
  return !w.pending() && !w.gone();
}

ConsoleWriter::~ConsoleWriter() {
  if (own_ && fd_ >= 0) close(fd_);
}

void ConsoleWriter::Open(int fd, bool own) {
  if (own_ && fd_ >= 0) close(fd_);
  fd_ = fd;
  own_ = own;
  struct stat st {};
  socket_ = fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  blocking_ = false;
  gone_ = fd < 0;
  buf_.clear();
  head_ = 0;
}

void ConsoleWriter::OpenBlocking(int fd, bool own) {
  Open(fd, own);
  blocking_ = !socket_;
}

ssize_t ConsoleWriter::WriteSome(const char* p, std::size_t n) {
  if (socket_) return send(fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!blocking_) return write(fd_, p, n);
  // Room first: a reader that has stopped costs no wait at all.
  pollfd q{fd_, POLLOUT, 0};
  const int r = poll(&q, 1, 0);
  if (r <= 0) {
    if (r == 0) errno = EAGAIN;
    return -1;
  }
  if (q.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    errno = EIO;
    return -1;
  }
  return TimedWrite(fd_, p, n, kBlockingWriteMs);
}

bool ConsoleWriter::Queue(std::string_view bytes) {
  if (gone_) return false;
  if (pending_bytes() + bytes.size() > limit_) return false;
  if (head_ > 0 && head_ == buf_.size()) {
    buf_.clear();
    head_ = 0;
  }
  buf_.append(bytes);
  return true;
}

void ConsoleWriter::Drop() {
  buf_.clear();
  buf_.shrink_to_fit();
  head_ = 0;
}

void ConsoleWriter::Flush() {
  while (pending() && !gone_) {
    const char* p = buf_.data() + head_;
    const std::size_t n = pending_bytes();
    ssize_t w = WriteSome(p, n);
    if (w > 0) {
      head_ += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    gone_ = true;  // EIO from a hung-up terminal, EPIPE, ...: nobody reads
  }
  if (gone_ || !pending()) Drop();
}

void ConsoleWriter::FlushUntil(Clock& clock, std::int64_t deadline_ms, int stall_ms) {
  std::int64_t moved = clock.SteadyMs();
  for (;;) {
    const std::size_t before = pending_bytes();
    Flush();
    const std::int64_t now = clock.SteadyMs();
    if (!pending() || gone_) return;
    if (pending_bytes() < before) moved = now;
    const std::int64_t left = std::min(deadline_ms, moved + stall_ms) - now;
    if (left <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    note_wait();
    if (r < 0 && errno != EINTR) return;
    // Writing is the next round's Flush, so that its progress counts.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) OnPoll(p);
  }
}

int ConsoleWriter::PollFds(pollfd* fds, int max) const {
  if (max < 1 || gone_ || !pending()) return 0;
  fds[0] = pollfd{fd_, POLLOUT, 0};
  return 1;
}

void ConsoleWriter::OnPoll(const pollfd& p) {
  if (p.fd != fd_ || gone_) return;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    gone_ = true;
    Drop();
    return;
  }
  if (p.revents & POLLOUT) Flush();
}
