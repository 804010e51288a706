/*
 * Lets a test script time, a serial line and a competing process. Time passes in
 * FakeClock::Advance, which runs the scheduled events in order; FakeWaiter turns a wait into such
 * steps, so an event can supply the input that ends it early. FakeFossil answers each call from
 * its public fields and logs it. OtherNode forks a child that opens a file, reports the result
 * over one pipe and takes one-byte commands over another.
 */
#include "platform_fakes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "platform/dos_file.h"
#include "platform/signals.h"

void FakeClock::Set(int y, int mo, int d, int h, int mi, int s, int hs) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, whatever the machine's zone; 25 hundredths add 250 ms.
  ms_ = static_cast<std::int64_t>(timegm(&tm)) * 1000 + hs * 10;
  note_wait();  // the time moved: a write looks at it again
}

DateTime FakeClock::Now() {
  ++now_reads;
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

void FakeClock::Advance(std::int64_t ms) {
  const std::int64_t target = ms_ + (ms > 0 ? ms : 0);
  if (target > ms_ || !events_.empty()) note_wait();  // only a wait moves this clock
  while (!events_.empty() && events_.begin()->first <= target) {
    auto it = events_.begin();
    // An event that is overdue, as after an earlier one moved the clock itself, runs late and
    // never turns the time back.
    ms_ = std::max(ms_, it->first);
    auto fn = it->second;
    // Copied out and erased before it runs, so an event that schedules another or advances the
    // clock cannot meet itself in the queue.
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

std::int64_t FakeClock::CallerGoneAt() {
  if (!CallerGone()) gone_at_ = -1;
  return gone_at_ >= 0 ? gone_at_ : ms_;
}

void FakeWaiter::Wait(Pollable* const* items, int n, int ms, bool for_input) {
  ++waits;
  // A guard of 100 lets 100 waits pass and throws on the next; 0 turns it off.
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
    // Without an event before the end, the rest passes in one step. In a 500 ms wait with an event
    // at 200, the clock first moves 200, input is looked for again, and only then do the other 300
    // pass.
    if (next < 0 || clock_.ms() + next > end) {
      clock_.Advance(end - clock_.ms());
      return;
    }
    clock_.Advance(next);  // fires what was due
    if (clock_.ms() >= end && !ready()) return;
  }
}

void FakeFossil::Int14(Regs& r) {
  calls.push_back(r);
  switch (r.ah()) {
    case fossil::kInitExt:
    case fossil::kInit: {
      bool answers = r.ah() == fossil::kInitExt ? answers_1c : answers_04;
      // A call with DX 00FFh gets the signature even when the port is set not to open.
      bool ok = answers && (r.dx == 0x00FF || port_opens);
      r.ax = ok ? fossil::kSignature : 0;
      return;
    }
    case fossil::kTransmit:
      // With a limit of 3, three bytes are recorded and the fourth is refused and not kept.
      if (timeout_after >= 0 && static_cast<long>(sent.size()) >= timeout_after) {
        r.set_ah(fossil::kAhTimeout | fossil::kAhRoom);
        return;
      }
      sent.push_back(static_cast<char>(r.al()));
      r.set_ah(fossil::kAhRoom);
      return;
    case fossil::kReceive:
      // An empty queue gives 0 at once instead of blocking.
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

int FakeFossil::CountCalls(std::uint8_t fn) const {
  int n = 0;
  for (const Regs& r : calls) n += r.ah() == fn;
  return n;
}

std::string Shot::Text(int col, int row, int len) const {
  std::string s;
  for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(video.Get(col + i, row).ch));
  return s;
}

std::string LocalScreen(const Platform& sys) {
  std::string s;
  std::array<char, kCols> buf{};
  for (int row = 1; row <= kRows; ++row) {
    s += sys.video.RowText(row, buf);
    s += '\n';
  }
  return s;
}

OtherNode::OtherNode(const std::string& name, std::uint8_t mode) {
  int to[2], from[2];
  // Close-on-exec: a program a test starts meanwhile must not keep the
  // node alive by holding its pipe.
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The child must drop its copy of the command pipe's writing end; otherwise its read below
    // would never see the end of the pipe, and Release would wait forever.
    close(to[1]);
    close(from[0]);
    SystemClock clock;
    ShareSettings share;
    share.retries = 0;
    DosFiles dos(share, clock);
    DosFile f;
    char result = static_cast<char>(f.Open(dos, name, mode));
    if (write(from[1], &result, 1) != 1) _exit(2);
    // Each command is answered once done; the end of the pipe ends it.
    char cmd;
    while (read(to[0], &cmd, 1) == 1) {
      if (cmd == 'c') f.Close();
      if (write(from[1], &cmd, 1) != 1) _exit(2);
    }
    // _exit skips the destructors and exit handlers the child inherited from the test program; the
    // system closes the file.
    _exit(0);
  }
  close(to[0]);
  close(from[1]);
  to_ = to[1];
  from_ = from[0];
  char result = -1;
  // Blocks until the child has tried its open, so the file is held or refused when the constructor
  // returns; -1 means no answer came.
  if (read(from_, &result, 1) != 1) result = -1;
  open_result = result;
}

bool OtherNode::CloseFile() {
  char cmd = 'c';
  return write(to_, &cmd, 1) == 1 && read(from_, &cmd, 1) == 1;
}

void OtherNode::Release() {
  // Closing the command pipe ends the child's loop, so this must come before waitpid. The members
  // set to -1 make a second call do nothing.
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  to_ = from_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void OtherNode::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Already reaped here, so a later Release only closes the pipes.
  pid_ = -1;
}
