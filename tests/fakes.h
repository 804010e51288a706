// Test doubles: a clock that moves only when the code waits, a scripted
// FOSSIL, a scripted keyboard, and a rig that puts them under a Door.
#pragma once

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/ansi_console.h"
#include "door/door.h"
#include "platform/fossil.h"
#include "game/game.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/dos_file.h"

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
  // Its wall time is UTC.
  std::int64_t UtcSeconds() override { return ms_ / 1000; }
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
      // A hang-up an event made happened at this moment.
      if (!CallerGone()) {
        gone_at_ = -1;
      } else if (gone_at_ < 0) {
        gone_at_ = ms_;
      }
    }
    ms_ = std::max(ms_, target);
  }
  // Runs `fn` once the clock reaches `ms` from now.
  void At(std::int64_t ms, std::function<void()> fn) { events_.emplace(ms_ + ms, std::move(fn)); }
  std::int64_t NextEventIn() const { return events_.empty() ? -1 : events_.begin()->first - ms_; }
  std::int64_t ms() const { return ms_; }
  std::int64_t slept_us = 0;

 protected:
  // A hang-up scheduled with At() counts from its moment; one a test set
  // directly, from the moment the code first looks.
  std::int64_t CallerGoneAt() override {
    if (!CallerGone()) gone_at_ = -1;
    return gone_at_ >= 0 ? gone_at_ : ms_;
  }

 private:
  std::int64_t ms_ = 0;
  std::int64_t gone_at_ = -1;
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
  int CountCalls(std::uint8_t fn) const {
    int n = 0;
    for (const Regs& r : calls) n += r.ah() == fn;
    return n;
  }
};

// Rendered cells, to read, keep and compare.
struct Shot {
  VideoMemory video;
  std::string Text(int col, int row, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(video.Get(col + i, row).ch));
    return s;
  }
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

// A door on fakes, with a fresh state per test.
struct Rig {
  // No sysop console: GetDorinfo attaches one, and a test must never take
  // over the terminal or standard input it runs on.
  std::map<std::string, std::string> env{{"KV_CONSOLE", "none"}};
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  FakeKeyboard keyboard;
  FakePresenter presenter;
  Platform sys{clock, waiter, fossil};
  Door door{sys, [this](const char* name) -> const char* {
              auto it = env.find(name);
              return it == env.end() ? nullptr : it->second.c_str();
            }};
  Rig() {
    sys.SetKeyboard(&keyboard);
    sys.SetPresenter(&presenter);
    SetSignalHangup(false);  // process-wide: a test must not inherit another's
  }
  // Puts the door into remote mode on port 0 with ANSI.
  void Remote(int graphics = 1) {
    door.info.LocalMode = false;
    door.info.ComPort = 0;
    door.info.Graphics = static_cast<GraphicsMode>(graphics);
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

// A fresh temporary directory that is the current directory while it lives
// (the door writes PROG_ERR.LOG and KV_Debug.Log there); the old current
// directory comes back and the directory is removed afterwards.
class TempDir {
 public:
  TempDir() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
    old_ = cwd;
    char tmpl[] = "/tmp/qn_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~TempDir() {
    if (chdir(old_.c_str()) != 0) return;
    Remove(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file (directories on the way are made).
  void Write(const std::string& name, const std::string& content) const {
    std::string full = *this / name;
    for (std::size_t p = full.find('/', path_.size() + 1); p != std::string::npos; p = full.find('/', p + 1))
      mkdir(full.substr(0, p).c_str(), 0755);
    FILE* f = std::fopen(full.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + full);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // The whole content of a file, or "<missing>".
  std::string Read(const std::string& name) const {
    FILE* f = std::fopen((*this / name).c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  bool Has(const std::string& name) const {
    struct stat st {};
    return stat((*this / name).c_str(), &st) == 0;
  }

 private:
  static void Remove(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0755);
      if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") Remove(path + "/" + n);
        }
        closedir(d);
      }
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
  std::string old_;
  std::string path_;
};

// The game on a rig: a remote ANSI caller with time to spare, and one colour
// per slot, backgrounds for the two background slots, so that a cell drawn
// in the wrong slot's colour shows.

// Slot 1-16 colours: fourteen different foregrounds, and backgrounds 1 and 6.
constexpr std::array<std::uint8_t, 17> kTestColors = {0, 10, 8, 3, 12, 14, 9, 15, 1, 7, 11, 13, 2, 6, 5, 4, 6};


// Games in the rigs roll the same dice on every run, so that what a test
// sees never depends on the luck of the draw.
constexpr std::uint64_t kTestDiceSeed = 3725041;

struct GameRig : Rig {
  Game game{door};
  GameRig() {
    Remote();
    door.info.MinutesLeft = 1000;
    game.data.ConfigColors = kTestColors;
    game.dice_seed = kTestDiceSeed;
  }
  // The caller's screen after the first `upto` bytes sent (all by default).
  Shot Caller(std::size_t upto = std::string::npos) const {
    Screen s;
    s.Feed(fossil.sent.substr(0, upto));
    return Shot{s.video};
  }
  // Binds a hot key, as the game's set-up does, to a test's own callback.
  void Hot(int entry, std::string key, std::function<void()> fn) {
    HotKey& h = door.UserHotKeys[static_cast<std::size_t>(entry - 1)];
    h.key = key;
    h.callback = std::move(fn);
  }
  // The attribute the caller sees for a foreground on a background.
  static std::uint8_t Attr(int fg, int bg = 0, int blink = 0) {
    return static_cast<std::uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg);
  }
};

// Another node: a process that holds a file open in a DOS mode, and so its
// lock, until Release() or the end of the object. `open_result` is the DOS
// error number of its open (0: it holds the file).
class OtherNode {
 public:
  OtherNode(const std::string& name, std::uint8_t mode) {
    int ready[2], go[2];
    // Close-on-exec: a program a test starts meanwhile must not keep the
    // node alive by holding its pipe.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      SystemClock clock;
      ShareSettings share;
      share.retries = 0;
      DosFiles dos(share, clock);
      DosFile f;
      char result = static_cast<char>(f.Open(dos, name, mode));
      if (write(ready[1], &result, 1) != 1) _exit(2);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char result = -1;
    if (read(ready[0], &result, 1) != 1) result = -1;
    close(ready[0]);
    open_result = result;
  }
  ~OtherNode() { Release(); }
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  // The file is closed and the process gone: its lock is free on return.
  void Release() {
    if (go_ >= 0) close(go_);
    go_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int open_result = -1;

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// Everything on the local screen (video memory), row by row.
inline std::string LocalScreen(const Platform& sys) {
  std::string s;
  std::array<char, kCols> buf{};
  for (int row = 1; row <= kRows; ++row) {
    s += sys.video.RowText(row, buf);
    s += '\n';
  }
  return s;
}

// One player record as the files hold it: 41 bytes, little-endian.
inline std::string PlayerBytes(const std::string& name, std::int32_t points, std::int16_t games, std::int16_t best) {
  std::string b(1, static_cast<char>(name.size()));
  b += name;
  b.resize(33, '\0');
  const auto p = static_cast<std::uint32_t>(points);
  for (int i = 0; i < 4; ++i) b += static_cast<char>(p >> (8 * i));
  b += static_cast<char>(static_cast<std::uint16_t>(games) & 0xFF);
  b += static_cast<char>(static_cast<std::uint16_t>(games) >> 8);
  b += static_cast<char>(static_cast<std::uint16_t>(best) & 0xFF);
  b += static_cast<char>(static_cast<std::uint16_t>(best) >> 8);
  return b;
}

// Runs a command with /bin/sh, standard error joined to the output it
// keeps; the exit status, or -1 when the shell did not exit normally.
// Lines each followed by `eol`, as a drop file or a text file is written.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

inline int RunShell(const std::string& command, std::string* out = nullptr) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
