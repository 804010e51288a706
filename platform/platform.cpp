#include "platform/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/blocking_write.h"
#include "platform/diag.h"
#include "platform/signals.h"

namespace {
constexpr std::size_t kPendingLimit = 1 << 20;

// A program's first wait for input ends its start-up: the pages only
// start-up needed go back to the system, so that a node waiting on its
// caller keeps its own working set and no more. The stack below this
// frame and a margin for the deepest paths of play (the stack grows down;
// the span reaches past what any start-up used, and whatever of it is not
// mapped is left alone), and the heap blocks start-up freed (the time
// zone's file buffer, the drop file's and configuration's lines).
void release_start_up_memory() {
  constexpr std::uintptr_t kMargin = 2048, kSpan = 1024 * 1024;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // This frame on the machine's stack: not the address of a local, which a
  // sanitizer may keep in a fake frame on the heap.
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t below = (frame - kMargin) & ~(page - 1);
  if (below > kSpan) madvise(reinterpret_cast<void*>(below - kSpan), kSpan, MADV_DONTNEED);
  malloc_trim(0);
}
}  // namespace

void PollWaiter::Wait(Pollable* const* items, int n, int ms, bool for_input) {
  const std::int64_t deadline = clock_.SteadyMs() + ms;
  for (bool first = true;; first = false) {
    // What the lines take now goes out first: a wait then watches for room
    // only when something is really held back.
    for (int i = 0; i < n; ++i) items[i]->Flush();
    bool ready = false;
    if (for_input) {
      for (int i = 0; i < n; ++i) ready |= items[i]->HasInput();
    }
    std::int64_t left = deadline - clock_.SteadyMs();
    // What is already here needs no look at the lines; a wait that is over
    // (or was never one) still takes one look without blocking.
    if (ready || (!first && left <= 0)) return;
    int timeout = left <= 0 || SignalHangupSeen() ? 0 : static_cast<int>(left);
    pollfd fds[8];
    int owner[8];
    int count = 0;
    for (int i = 0; i < n && count < 8; ++i) {
      int k = items[i]->PollFds(fds + count, 8 - count);
      for (int j = 0; j < k; ++j) owner[count + j] = i;
      count += k;
    }
    if (!for_input && timeout == 0) {
      // Only output was to move, and all of it went: nothing to look at.
      bool held = false;
      for (int i = 0; i < count; ++i) held |= (fds[i].events & POLLOUT) != 0;
      if (!held) return;
    }
    int r = poll(fds, static_cast<nfds_t>(count), timeout);
    if (timeout > 0) note_wait();
    if (r < 0 && errno != EINTR) return;
    bool hangup = false;
    for (int i = 0; i < count && r > 0;) {
      int j = i;
      bool any = false;
      for (; j < count && owner[j] == owner[i]; ++j) {
        any |= fds[j].revents != 0;
        hangup |= (fds[j].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      }
      if (any) items[owner[i]]->OnPoll(fds + i, j - i);
      i = j;
    }
    // A descriptor that reports a hang-up would wake us at once for ever;
    // its owner has noted it, so leave the wait.
    if (hangup || timeout == 0) {
      for (int i = 0; i < n; ++i) items[i]->Flush();
      return;
    }
  }
}

Platform::Platform(Clock& c, Waiter& w, FossilDriver& f)
    : clock(c), waiter(w), fossil(f), bios(video, c), console(video) {
  console.on_beep = [this] {
    if (presenter_) presenter_->Beep();
  };
}

Platform::~Platform() { Shutdown(); }

void Platform::write_local(std::string_view bytes) {
  if (!attached_ || presenter_) console.Write(bytes);
  if (raw_stdout_) {
    raw_out_.append(bytes);
    if (raw_out_.size() >= 4096) WriteRaw();
  } else if (!attached_ && keep_pending_) {
    if (pending_.size() + bytes.size() > kPendingLimit) {
      keep_pending_ = false;
      pending_.clear();
    } else {
      pending_.append(bytes);
    }
  }
}

void Platform::Present() {
  if (presenter_) presenter_->Present(video);
  WriteRaw();
}

void Platform::WriteRaw() {
  if (!raw_stdout_ || raw_out_.empty()) return;
  WriteFully(1, raw_out_);  // a standard output that is gone has nobody watching
  raw_out_.clear();
}

void Platform::Wait(int ms, bool for_input) {
  // The caller's bytes go before the sysop's screen is drawn: the caller
  // waits for them, the sysop only watches.
  if (Pollable* p = fossil.pollable()) p->Flush();
  Present();
  Pollable* items[2];
  int n = 0;
  if (Pollable* p = keyboard_->pollable()) items[n++] = p;
  if (Pollable* p = fossil.pollable()) items[n++] = p;
  waiter.Wait(items, n, ms, for_input);
}

void Platform::Delay(int ms) { Wait(ms, false); }

void Platform::Pause(int ms) {
  // Once the caller has gone, a pause fits in what is left of the grace.
  auto within_grace = [this](std::int64_t want) {
    const std::int64_t grace = clock.GraceLeftMs();
    return grace >= 0 && grace < want ? grace : want;
  };
  const std::int64_t end = clock.SteadyMs() + within_grace(ms);
  // The line and the sysop's screen keep moving while nothing cuts the wait short.
  Wait(static_cast<int>(end - clock.SteadyMs()), false);
  const std::int64_t left = within_grace(end - clock.SteadyMs());
  if (left > 0) clock.SleepUs(left * 1000);
}
void Platform::WaitForInput(int ms) {
  if (!started_) {
    started_ = true;
    // The caller's first screen has gone out before the memory is given back.
    if (Pollable* p = fossil.pollable()) p->Flush();
    release_start_up_memory();
  }
  Wait(ms, true);
}

void Platform::AttachConsole(bool caller_on_stdio, const EnvFn& getenv) {
  if (attached_) return;
  attached_ = true;
  const char* kv = getenv ? getenv("KV_CONSOLE") : nullptr;
  std::string want = kv ? kv : "";
  auto open_device = [&](const std::string& path) {
    // Without waiting: a FIFO nobody reads, or a serial line without
    // carrier, would hold the open.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (!isatty(fd)) {
      close(fd);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the description is ours alone
    terminal_ = TerminalConsole::Open(fd, fd, clock);
    close(fd);  // the terminal keeps duplicates of its own
  };
  if (want == "none") {
    // no console at all
  } else if (caller_on_stdio) {
    if (!want.empty()) open_device(want);
  } else if (isatty(0) && isatty(1)) {
    terminal_ = TerminalConsole::Open(0, 1, clock);
  } else if (!want.empty()) {
    open_device(want);
  } else if (!isatty(1)) {
    // A door's standard output that is no terminal is a BBS daemon's or a
    // journal: a screen drawn there would be the DOS byte stream in its log.
    if (!caller_possible_) {
      raw_stdout_ = true;
      raw_out_ = std::move(pending_);
    }
    if (!isatty(0)) {
      owned_keyboard_ = std::make_unique<StreamKeyboard>(0);
      keyboard_ = owned_keyboard_.get();
    }
  }
  pending_.clear();
  pending_.shrink_to_fit();
  if (terminal_) {
    terminal_->set_end_wait_ms(kEndWaitMs);
    presenter_ = terminal_.get();
    keyboard_ = terminal_.get();
  }
  // No console shows the local screen from here on: what start-up drew
  // into it is for nobody.
  if (!presenter_) video.forget();
  // A tool has no caller: where its diagnostics go is known now.
  if (!caller_possible_) SettleDiagnostics(false);
  Present();
}

void Platform::SettleDiagnostics(bool stderr_is_callers_line) {
  if (stderr_is_callers_line) {
    DiagSetStderr(DiagStderr::kNever);
  } else if (terminal_ && terminal_->Shows(2)) {
    DiagSetStderr(DiagStderr::kAtEnd);  // lines between the frames would tear the screen
  } else {
    DiagSetStderr(DiagStderr::kWrite);
  }
}

void Platform::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  fossil.Shutdown();
  // After a hang-up the sysop's screen, too, gets only what is left of the grace.
  const std::int64_t grace = clock.GraceLeftMs();
  const int end_wait = grace >= 0 && grace < kEndWaitMs ? static_cast<int>(grace) : kEndWaitMs;
  if (terminal_) terminal_->set_end_wait_ms(end_wait);
  if (presenter_) presenter_->Close(video);
  WriteRaw();
  terminal_.reset();
  presenter_ = nullptr;
  keyboard_ = &null_keyboard_;
  // The sysop's screen is given back. Diagnostics still held because the
  // program ended before it knew where the caller is go only where no
  // caller can be.
  DiagEnd(!caller_possible_ || !fossil.MayBeLine(2));
}
