// The machine the door runs on: clock, video memory with the DOS console
// and BIOS, the local keyboard and the sysop's terminal, and the FOSSIL.
// One object, owned by main, passed to everything that needs it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ansi_console.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"

// Blocks until input arrives on one of the pollables, the time is up, or a
// hang-up signal comes; serves their output meanwhile.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void Wait(Pollable* const* items, int n, int ms, bool for_input) = 0;
};

class PollWaiter final : public Waiter {
 public:
  explicit PollWaiter(Clock& c) : clock_(c) {}
  void Wait(Pollable* const* items, int n, int ms, bool for_input) override;

 private:
  Clock& clock_;
};

class Platform {
 public:
  Platform(Clock& clock, Waiter& waiter, FossilDriver& fossil);
  ~Platform();

  Clock& clock;
  Waiter& waiter;
  FossilDriver& fossil;
  VideoMemory video;
  Bios bios;
  AnsiConsole console;

  // The DOS standard output device: every local byte goes through here.
  void DosWrite(std::string_view bytes) {
    if (local_output_wanted()) write_local(bytes);
  }
  void DosWrite(std::uint8_t b) { DosWrite(std::string_view(reinterpret_cast<const char*>(&b), 1)); }
  // Whether local output is drawn or kept at all: once it is settled that
  // no console shows the local screen, nobody ever looks at it, and
  // drawing it would be work for no one.
  bool local_output_wanted() const { return !attached_ || presenter_ != nullptr || raw_stdout_; }

  Keyboard& keyboard() { return *keyboard_; }
  // Pause; what is buffered for the caller and the sysop goes out first.
  // A hang-up (a signal, the line closing) cuts it short.
  void Delay(int ms);
  // A pause of its full length even after a hang-up (a save or load
  // waiting on another node's lock goes on making attempts), but never past
  // the grace that follows the caller's leaving (clock.h).
  void Pause(int ms);
  // Waits up to `ms` for a local key or a byte from the caller.
  void WaitForInput(int ms);
  // Sends what waits for the caller and the sysop, without blocking.
  void FlushOutput() { Wait(0, false); }

  // Chooses where the sysop's console is, now that it is known whether the
  // caller is on standard input and output. Before this, local output is
  // kept in video memory only. Real programs attach once; tests never do.
  using EnvFn = std::function<const char*(const char*)>;
  void AttachConsole(bool caller_on_stdio, const EnvFn& getenv);
  bool console_attached() const { return attached_; }
  // A program that may have a caller on line (the door) draws no local
  // screen on a standard output that is no terminal (a BBS daemon's, a
  // journal); tools without a caller write the raw DOS byte stream there,
  // whole. Set before attaching.
  void SetCallerPossible(bool possible) { caller_possible_ = possible; }
  // Where diagnostics go besides the system log, once it is known whether
  // standard error is the caller's line: nowhere if so, after the end when
  // it is the sysop's screen, at once elsewhere. A tool (no caller
  // possible) settles it when it attaches its console; the door once the
  // drop file has named the caller's line.
  void SettleDiagnostics(bool stderr_is_callers_line);
  // Tests put their own keyboard and presenter in.
  void SetKeyboard(Keyboard* k) { keyboard_ = k ? k : &null_keyboard_; }
  void SetPresenter(Presenter* p) { presenter_ = p; }

  // The program ends: the caller's line is flushed and given back, and the
  // last screen stays on the sysop's terminal.
  void Shutdown();

 private:
  void Wait(int ms, bool for_input);
  void write_local(std::string_view bytes);
  void Present();
  void WriteRaw();

  NullKeyboard null_keyboard_;
  Keyboard* keyboard_ = &null_keyboard_;
  Presenter* presenter_ = nullptr;
  std::unique_ptr<TerminalConsole> terminal_;
  std::unique_ptr<Keyboard> owned_keyboard_;
  bool attached_ = false;
  bool raw_stdout_ = false;  // no terminal and no caller on standard output
  bool keep_pending_ = true;
  bool caller_possible_ = false;
  // How long the end waits for the sysop's screen to drain.
  static constexpr int kEndWaitMs = 1000;
  std::string pending_;  // DOS output before the console was chosen
  std::string raw_out_;  // raw bytes waiting for standard output
  bool shut_down_ = false;
  bool started_ = false;  // the first wait for input has come
};
