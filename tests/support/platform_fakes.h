// Test doubles of the platform: a clock that moves only when the code
// waits, a scripted FOSSIL, a scripted keyboard, a sysop's screen that
// counts beeps, the caller's screen rendered from bytes, and another node
// holding a file. They link the platform alone.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/video.h"

class FakeClock final : public Clock {
 public:
  FakeClock() { Set(2026, 12, 22, 10, 30, 0); }
  // The wall time, UTC.
  void Set(int y, int mo, int d, int h, int mi, int s, int hs = 0);
  DateTime Now() override;
  std::int64_t UtcSeconds() override { return ms_ / 1000; }
  std::int64_t SteadyMs() override {
    ++steady_reads;
    return ms_;
  }
  void SleepUs(std::int64_t us) override {
    slept_us += us;
    Advance(us / 1000);
  }
  // Moves time on, firing what was scheduled on the way.
  void Advance(std::int64_t ms);
  // Runs `fn` once the clock reaches `ms` from now.
  void At(std::int64_t ms, std::function<void()> fn) { events_.emplace(ms_ + ms, std::move(fn)); }
  std::int64_t NextEventIn() const { return events_.empty() ? -1 : events_.begin()->first - ms_; }
  std::int64_t ms() const { return ms_; }
  std::int64_t slept_us = 0;
  // How often the code read the wall clock and the steady clock.
  long now_reads = 0, steady_reads = 0;

 protected:
  // A hang-up scheduled with At() counts from its moment; one a test set
  // directly, from the moment the code first looks.
  std::int64_t CallerGoneAt() override;

 private:
  std::int64_t ms_ = 0;
  std::int64_t gone_at_ = -1;
  std::multimap<std::int64_t, std::function<void()>> events_;
};

class FakeWaiter final : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& c) : clock_(c) {}
  void Wait(Pollable* const* items, int n, int ms, bool for_input) override;
  int waits = 0;
  int stuck_guard = 0;  // fails a test whose code keeps waiting

 private:
  FakeClock& clock_;
};

// A keyboard whose keys the test pushes; a Pollable so waits end on them.
class FakeKeyboard final : public QueuedKeyboard, public Pollable {
 public:
  Pollable* pollable() override { return this; }
  int PollFds(pollfd*, int) override { return 0; }
  void OnPoll(const pollfd*, int) override {}
  bool HasInput() override { return !queue_.empty(); }
  void Type(const std::string& s) {
    for (char c : s) Push(static_cast<std::uint8_t>(c));
  }
};

// A FOSSIL driver that records what is sent and serves scripted input.
class FakeFossil final : public FossilDriver, public Pollable {
 public:
  bool answers_1c = true;
  bool answers_04 = true;
  bool port_opens = true;
  bool carrier = true;
  bool stdio_port = false;
  // Transmit reports a time-out from this byte on (-1: never).
  long timeout_after = -1;
  std::string sent;
  std::vector<Regs> calls;
  std::vector<std::uint8_t> rx;
  std::size_t rx_head = 0;
  int flow_control_calls = 0;
  // SetDefaultPort calls: the port and its line.
  std::vector<std::pair<int, std::string>> default_ports;
  // SetDefaultCharset calls: the port and its character set.
  std::vector<std::pair<int, PortSpec::Charset>> default_charsets;
  // RefuseDefaultPort calls: the port, the line and why.
  struct Refusal {
    int port;
    std::string line, why;
  };
  std::vector<Refusal> refused_ports;

  void Int14(Regs& r) override;
  Pollable* pollable() override { return this; }
  bool PortIsStdio(int) const override { return stdio_port; }
  void SetDefaultPort(int port, const std::string& spec) override { default_ports.emplace_back(port, spec); }
  void SetDefaultCharset(int port, PortSpec::Charset charset) override { default_charsets.emplace_back(port, charset); }
  void RefuseDefaultPort(int port, const std::string& line, const std::string& why) override {
    refused_ports.push_back({port, line, why});
  }
  int PollFds(pollfd*, int) override { return 0; }
  void OnPoll(const pollfd*, int) override {}
  bool HasInput() override { return rx_head < rx.size(); }

  void Type(const std::string& s) { rx.insert(rx.end(), s.begin(), s.end()); }
  void TypeByte(std::uint8_t b) { rx.push_back(b); }
  int CountCalls(std::uint8_t fn) const;
};

// Rendered cells, to read, keep and compare.
struct Shot {
  VideoMemory video;
  std::string Text(int col, int row, int len) const;
  std::uint8_t Attr(int col, int row) const { return video.Get(col, row).attr; }
  std::uint8_t Ch(int col, int row) const { return video.Get(col, row).ch; }
};

// Renders a byte stream (what the caller receives) into 80 x 25 cells.
struct Screen : Shot {
  Screen() = default;
  Screen(const Screen&) = delete;  // the console writes into this one's cells
  AnsiConsole console{video};
  void Feed(const std::string& bytes) { console.Write(bytes); }
};

// Counts the local beeps (BEL on the sysop's screen).
class FakePresenter final : public Presenter {
 public:
  void Present(const VideoMemory&) override {}
  void Beep() override { ++beeps; }
  void Close(const VideoMemory&) override {}
  int beeps = 0;
};

// Everything on the local screen (video memory), row by row.
std::string LocalScreen(const Platform& sys);

// Another node: a process that holds a file open in a DOS mode, and so its
// lock, until Release() or the end of the object. `open_result` is the DOS
// error number of its open (0: it holds the file).
class OtherNode {
 public:
  OtherNode(const std::string& name, std::uint8_t mode);
  ~OtherNode() { Release(); }
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  // The process closes the file and stays; false when it did not answer.
  bool CloseFile();
  // The file is closed and the process gone: its lock is free on return.
  void Release();
  // The process ends at once, the file still open: the system frees its lock.
  void Kill();
  int open_result = -1;

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};
