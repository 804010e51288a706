// Test doubles: a clock that moves only when the code waits, a scripted
// FOSSIL, a scripted keyboard, and a rig that puts them under a Door.
#pragma once

#include <ctime>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "ansi_console.h"
#include "door.h"
#include "fossil.h"
#include "keyboard.h"
#include "platform.h"

class FakeClock final : public Clock {
 public:
  FakeClock() { Set(2026, 12, 22, 10, 30, 0); }
  void Set(int y, int mo, int d, int h, int mi, int s, int hs = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    ms_ = static_cast<std::int64_t>(timegm(&tm)) * 1000 + hs * 10;
  }
  DateTime Now() override {
    time_t secs = static_cast<time_t>(ms_ / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    DateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.hundredths = static_cast<int>((ms_ % 1000) / 10);
    return t;
  }
  std::int64_t SteadyMs() override { return ms_; }
  void SleepUs(std::int64_t us) override {
    slept_us += us;
    Advance(us / 1000);
  }
  // Moves time on, firing what was scheduled on the way.
  void Advance(std::int64_t ms) {
    const std::int64_t target = ms_ + (ms > 0 ? ms : 0);
    while (!events_.empty() && events_.begin()->first <= target) {
      auto it = events_.begin();
      ms_ = std::max(ms_, it->first);
      auto fn = it->second;
      events_.erase(it);
      fn();
    }
    ms_ = std::max(ms_, target);
  }
  // Runs `fn` once the clock reaches `ms` from now.
  void At(std::int64_t ms, std::function<void()> fn) { events_.emplace(ms_ + ms, std::move(fn)); }
  std::int64_t NextEventIn() const { return events_.empty() ? -1 : events_.begin()->first - ms_; }
  std::int64_t ms() const { return ms_; }
  std::int64_t slept_us = 0;

 private:
  std::int64_t ms_ = 0;
  std::multimap<std::int64_t, std::function<void()>> events_;
};

class FakeWaiter final : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& c) : clock_(c) {}
  void Wait(Pollable* const* items, int n, int ms, bool for_input) override {
    ++waits;
    if (stuck_guard && waits > stuck_guard) throw std::runtime_error("test waited too often");
    auto ready = [&] {
      if (!for_input) return false;
      for (int i = 0; i < n; ++i)
        if (items[i]->HasInput()) return true;
      return false;
    };
    const std::int64_t end = clock_.ms() + (ms > 0 ? ms : 0);
    while (!ready()) {
      std::int64_t next = clock_.NextEventIn();
      if (next < 0 || clock_.ms() + next > end) {
        clock_.Advance(end - clock_.ms());
        return;
      }
      clock_.Advance(next);  // fires what was due
      if (clock_.ms() >= end && !ready()) return;
    }
  }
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

  void Int14(Regs& r) override {
    calls.push_back(r);
    switch (r.ah()) {
      case fossil::kInitExt:
      case fossil::kInit: {
        bool answers = r.ah() == fossil::kInitExt ? answers_1c : answers_04;
        bool ok = answers && (r.dx == 0x00FF || port_opens);
        r.ax = ok ? fossil::kSignature : 0;
        return;
      }
      case fossil::kTransmit:
        if (timeout_after >= 0 && static_cast<long>(sent.size()) >= timeout_after) {
          r.set_ah(fossil::kAhTimeout | fossil::kAhRoom);
          return;
        }
        sent.push_back(static_cast<char>(r.al()));
        r.set_ah(fossil::kAhRoom);
        return;
      case fossil::kReceive:
        r.ax = rx_head < rx.size() ? rx[rx_head++] : 0;
        return;
      case fossil::kStatus: {
        std::uint8_t ah = fossil::kAhRoom | fossil::kAhEmpty;
        if (rx_head < rx.size()) ah |= fossil::kAhDataReady;
        r.ax = Regs::Pair(ah, static_cast<std::uint8_t>(fossil::kAlAlways | (carrier ? fossil::kAlCarrier : 0)));
        return;
      }
      case fossil::kFlowControl:
        ++flow_control_calls;
        return;
      default:
        return;
    }
  }
  Pollable* pollable() override { return this; }
  bool PortIsStdio(int) const override { return stdio_port; }
  int PollFds(pollfd*, int) override { return 0; }
  void OnPoll(const pollfd*, int) override {}
  bool HasInput() override { return rx_head < rx.size(); }

  void Type(const std::string& s) { rx.insert(rx.end(), s.begin(), s.end()); }
  void TypeByte(std::uint8_t b) { rx.push_back(b); }
  int CountCalls(std::uint8_t fn) const {
    int n = 0;
    for (const Regs& r : calls) n += r.ah() == fn;
    return n;
  }
};

// Renders a byte stream (what the caller receives) into 80 x 25 cells.
struct Screen {
  VideoMemory video;
  AnsiConsole console{video};
  void Feed(const std::string& bytes) { console.Write(bytes); }
  std::string Text(int col, int row, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(video.Get(col + i, row).ch));
    return s;
  }
  std::uint8_t Attr(int col, int row) const { return video.Get(col, row).attr; }
  std::uint8_t Ch(int col, int row) const { return video.Get(col, row).ch; }
};

// A door on fakes, with a fresh state per test.
struct Rig {
  std::map<std::string, std::string> env;
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  FakeKeyboard keyboard;
  Platform sys{clock, waiter, fossil};
  Door door{sys, [this](const char* name) -> const char* {
              auto it = env.find(name);
              return it == env.end() ? nullptr : it->second.c_str();
            }};
  Rig() { sys.SetKeyboard(&keyboard); }
  // Puts the door into remote mode on port 0 with ANSI.
  void Remote(int graphics = 1) {
    door.info.LocalMode = false;
    door.info.ComPort = 0;
    door.info.Graphics = static_cast<std::uint8_t>(graphics);
  }
  std::string Row(int row) const {
    std::array<char, kCols> buf{};
    return std::string(sys.video.RowText(row, buf));
  }
  // Runs a body as a program would; returns the exit code it ended with,
  // or -1 when it returned normally.
  int Ends(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnd& e) {
      return e.code;
    } catch (const RunTimeError& e) {
      return 1000 + e.number;
    }
    return -1;
  }
};
