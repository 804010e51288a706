// Video memory presented on a real terminal with ncursesw, and that
// terminal's keys turned into BIOS keys. What goes to the terminal waits in
// a bounded buffer of ours and leaves through a non-blocking description,
// so a terminal that stops reading never holds up the program.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "keyboard.h"
#include "video.h"

// Output to a reader that may stop reading (a stalled terminal window, a
// pipe nobody drains). Bytes wait here, up to a limit, and are written only
// as far as the reader takes them without blocking.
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
  // Writes until nothing waits, the reader is gone, the steady clock
  // (SteadyNowMs) reaches `deadline_ms`, or the reader has taken nothing
  // for `stall_ms`: a reader that has stopped is not waited on to the
  // deadline. What is left stays queued.
  static constexpr int kStallMs = 200;
  void FlushUntil(std::int64_t deadline_ms, int stall_ms = kStallMs);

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
// write(2) on a description that may block, given up after about `ms`: a
// timer's signal cuts the write short. Returns what write returns; EAGAIN
// when nothing went in time.
ssize_t TimedWrite(int fd, const void* p, std::size_t n, int ms);
// Writes all of `bytes` to `fd` within about `ms` without changing the
// description others share: a socket with per-call flags, a file as it is,
// anything else through OpenNonBlockingWriter or else TimedWrite. False
// when not everything went (the rest is dropped).
bool WriteWithin(int fd, std::string_view bytes, int ms);
// The steady clock in milliseconds, for the bounded waits at the end.
std::int64_t SteadyNowMs();

// Shows video memory somewhere the sysop can see it.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Brings the view up to date; cheap when nothing changed.
  virtual void Present(const VideoMemory& v) = 0;
  virtual void Beep() = 0;
  // The program is ending: leave the last screen visible.
  virtual void Close(const VideoMemory& v) = 0;
};

class TerminalConsole final : public QueuedKeyboard, public Pollable, public Presenter {
 public:
  // Opens the terminal on these descriptors (not taken over); nullptr when
  // no terminal could be started there.
  static std::unique_ptr<TerminalConsole> Open(int in_fd, int out_fd);
  // Whether `fd` is the terminal this console is drawn on.
  bool Shows(int fd) const;
  ~TerminalConsole() override;

  Pollable* pollable() override { return this; }
  int PollFds(pollfd* fds, int max) override;
  void OnPoll(const pollfd* fds, int n) override;
  bool HasInput() override { return !queue_.empty(); }

  // Makes a frame of what changed, unless the terminal has not yet taken
  // all of the last one: frames coalesce, and the newest screen goes out
  // as soon as the terminal drains (during a key wait, through OnPoll).
  void Present(const VideoMemory& v) override;
  void Beep() override;
  // Leaves the last screen on the terminal, waiting at most the end wait
  // for a terminal that does not drain.
  void Close(const VideoMemory& v) override;
  void set_end_wait_ms(int ms) { end_wait_ms_ = ms; }
  // Bytes made for the terminal that it has not taken yet.
  std::size_t waiting_bytes() const { return out_.pending_bytes(); }
  void set_waiting_limit(std::size_t bytes) { out_.set_limit(bytes); }

  // Maps one ncurses key (a wide character or a KEY_ code) to BIOS bytes,
  // pushing them on the queue; exposed for tests of the key table.
  void TakeKey(int status, unsigned key);

 private:
  TerminalConsole() = default;
  void Fill() override;
  void Draw(const VideoMemory& v);
  void PresentBytes(const VideoMemory& v);
  // What ncurses wrote into its memory file since the last call.
  std::string TakeCursesOutput();
  // Queues one frame; a frame the buffer cannot hold is dropped, and the
  // next one repaints the whole screen.
  void Send(std::string_view bytes);
  void SetModes(int in_fd, int out_fd);
  void RestoreModes();
  void Resize();

  FILE* in_ = nullptr;
  int in_fd_ = -1;
  dev_t device_ = 0;  // the terminal's device number
  // ncurses writes into memory (it would block on a stalled terminal, or
  // spin on a non-blocking one); the writer takes it from there.
  FILE* curses_out_ = nullptr;
  int curses_fd_ = -1;
  ConsoleWriter out_;
  struct SavedMode {
    int fd = -1;
    termios tio{};
  };
  std::array<SavedMode, 2> saved_modes_{};
  void* screen_ = nullptr;  // SCREEN*
  const VideoMemory* video_ = nullptr;  // the last presented, for a drain
  int end_wait_ms_ = 1000;
  bool utf8_ = true;
  bool closed_ = false;
  bool input_gone_ = false;
  bool alt_screen_ = false;
  bool repaint_ = false;
  int colors_ = 0;
  std::uint64_t shown_generation_ = ~0ull;
  int shown_col_ = 0, shown_row_ = 0;
  bool shown_hidden_ = false;
  bool pending_escape_ = false;
  bool bytes_started_ = false;
  std::array<Cell, kCols * kRows> shown_cells_{};
};

// The PC scan code of an Alt+letter key, or 0.
std::uint8_t AltLetterScan(int ch);
