// Video memory presented on a real terminal with ncursesw, and that
// terminal's keys turned into BIOS keys.
#pragma once

#include <array>
#include <cstdio>
#include <memory>

#include "keyboard.h"
#include "video.h"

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
  ~TerminalConsole() override;

  Pollable* pollable() override { return this; }
  int PollFds(pollfd* fds, int max) override;
  void OnPoll(const pollfd* fds, int n) override;
  bool HasInput() override { return !queue_.empty(); }

  void Present(const VideoMemory& v) override;
  void Beep() override;
  void Close(const VideoMemory& v) override;

  // Maps one ncurses key (a wide character or a KEY_ code) to BIOS bytes,
  // pushing them on the queue; exposed for tests of the key table.
  void TakeKey(int status, unsigned key);

 private:
  TerminalConsole() = default;
  void Fill() override;
  void Draw(const VideoMemory& v);
  void PresentBytes(const VideoMemory& v);

  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int in_fd_ = -1;
  void* screen_ = nullptr;  // SCREEN*
  bool utf8_ = true;
  bool closed_ = false;
  bool input_gone_ = false;
  bool alt_screen_ = false;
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
