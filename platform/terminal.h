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

#include "platform/console_writer.h"
#include "platform/keyboard.h"
#include "platform/screen_text.h"
#include "platform/terminal_keys.h"
#include "platform/video.h"

class Clock;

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
  // no terminal could be started there. The end waits are on `clock`.
  static std::unique_ptr<TerminalConsole> Open(int in_fd, int out_fd, Clock& clock);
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

 private:
  explicit TerminalConsole(Clock& clock) : clock_(clock) {}
  void Fill() override;
  // One ncurses key (a character, or a KEY_ code) onto the queue as BIOS keys.
  void TakeKey(bool is_code, unsigned key);
  void Draw(const VideoMemory& v);
  // What ncurses wrote into its memory file since the last call.
  std::string TakeCursesOutput();
  // Queues one frame; a frame the buffer cannot hold is dropped, and the
  // next one repaints the whole screen.
  void Send(std::string_view bytes);
  void SetModes(int in_fd, int out_fd);
  void RestoreModes();
  void Resize();

  Clock& clock_;
  FILE* in_ = nullptr;
  int in_fd_ = -1;
  dev_t device_ = 0;  // the terminal's device number
  // ncurses writes into memory (it would block on a stalled terminal, or
  // spin on a non-blocking one); the writer takes it from there.
  FILE* curses_out_ = nullptr;
  int curses_fd_ = -1;
  ConsoleWriter out_;
  TerminalKeys keys_;
  struct SavedMode {
    int fd = -1;
    termios tio{};
  };
  std::array<SavedMode, 2> saved_modes_{};
  void* screen_ = nullptr;              // SCREEN*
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
  ChangedCells changed_cells_;  // what a terminal that is not UTF-8 shows
};
