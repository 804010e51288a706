// Output to a reader that may stop reading (a stalled terminal window, a
// pipe nobody drains): queued, bounded, and never written with a block.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Clock;
struct pollfd;

// Bytes wait here, up to a limit, and are written only as far as the reader
// takes them without blocking.
class ConsoleWriter {
 public:
  static constexpr std::size_t kDefaultLimit = 256 * 1024;
  ConsoleWriter() = default;
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Writes to `fd`, closed at the end when `own`. A socket is sent to with
  // MSG_DONTWAIT; anything else must be a non-blocking description (or a
  // file, which never holds a write back).
  void Open(int fd, bool own);
  // Writes to a blocking description that others share and that may not be
  // made non-blocking: only when it has room, each write cut short by a
  // timer (TimedWrite), so a reader that stops holds nothing up for long.
  void OpenBlocking(int fd, bool own);
  static constexpr int kBlockingWriteMs = 50;
  void set_limit(std::size_t bytes) { limit_ = bytes; }

  // Queues bytes; false, with nothing queued, when they would pass the
  // limit or the reader is gone.
  bool Queue(std::string_view bytes);
  // Writes what the reader takes now.
  void Flush();
  // Writes until nothing waits, the reader is gone, `clock`'s steady count
  // reaches `deadline_ms`, or the reader has taken nothing for `stall_ms`:
  // a reader that has stopped is not waited on to the deadline. What is
  // left stays queued.
  static constexpr int kStallMs = 200;
  void FlushUntil(Clock& clock, std::int64_t deadline_ms, int stall_ms = kStallMs);

  bool pending() const { return head_ < buf_.size(); }
  std::size_t pending_bytes() const { return buf_.size() - head_; }
  // The reader hung up or failed: everything is dropped from now on.
  bool gone() const { return gone_; }
  int fd() const { return fd_; }

  // For the key wait: POLLOUT while bytes wait.
  int PollFds(pollfd* fds, int max) const;
  void OnPoll(const pollfd& p);

 private:
  void Drop();
  ssize_t WriteSome(const char* p, std::size_t n);
  int fd_ = -1;
  bool own_ = false;
  bool socket_ = false;
  bool blocking_ = false;
  bool gone_ = true;  // until opened
  std::size_t limit_ = kDefaultLimit;
  std::string buf_;
  std::size_t head_ = 0;
};

// A description of our own, open for writing without blocking, of the file
// behind `fd`, so that O_NONBLOCK never reaches the one others share; -1
// when none can be had. A terminal of another user (after su or sudo) that
// is this session's controlling terminal is had through /dev/tty.
int OpenNonBlockingWriter(int fd);
// Writes all of `bytes` to `fd` within about `ms` without changing the
// description others share: a socket with per-call flags, a file as it is,
// anything else through OpenNonBlockingWriter or else TimedWrite. False
// when not everything went (the rest is dropped). `ms` on `clock`.
bool WriteWithin(int fd, std::string_view bytes, int ms, Clock& clock);
