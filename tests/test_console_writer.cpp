// Output to a sysop's screen that may stop reading: a pipe or a terminal
// nobody drains never holds the program up, keeps a bounded backlog, and
// gets the newest screen once it drains.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/blocking_write.h"
#include "platform/clock.h"
#include "platform/console_writer.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "pseudo_terminal.h"

namespace {

// A bound that a working wait never comes near: a writer that waited on a
// reader that has stopped would hang the test instead.
constexpr std::int64_t kHourMs = 3600 * 1000;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

class PipeNobodyReads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    old_pipe_ = signal(SIGPIPE, SIG_IGN);  // as the programs have it
  }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    signal(SIGPIPE, old_pipe_);
  }
  int fds_[2] = {-1, -1};
  void (*old_pipe_)(int) = SIG_DFL;
  SystemClock clock_;
};

TEST_F(PipeNobodyReads, WritesWhatItTakesKeepsTheRestInOrderAndLeavesTheSharedDescriptionAlone) {
  const int w = OpenNonBlockingWriter(fds_[1]);
  ASSERT_GE(w, 0);
  EXPECT_FALSE(fcntl(fds_[1], F_GETFL) & O_NONBLOCK) << "others share that description";
  EXPECT_TRUE(fcntl(w, F_GETFL) & O_NONBLOCK);
  ConsoleWriter out;
  out.Open(w, true);
  out.set_limit(512 * 1024);
  const std::string data = Pattern(300 * 1024);  // more than a pipe holds
  ASSERT_TRUE(out.Queue(data));
  out.Flush();
  ASSERT_TRUE(out.pending());
  const std::size_t left = out.pending_bytes();
  EXPECT_LT(left, data.size());
  out.FlushUntil(clock_, clock_.SteadyMs() + kHourMs);  // gives up on a reader that takes nothing
  EXPECT_EQ(out.pending_bytes(), left);
  EXPECT_FALSE(out.gone());

  // Past the limit nothing is queued, not even a part.
  EXPECT_FALSE(out.Queue(std::string(512 * 1024 - left + 1, 'z')));
  EXPECT_EQ(out.pending_bytes(), left);
  const std::string tail = Pattern(1000).substr(500);
  EXPECT_TRUE(out.Queue(tail));

  // The reader comes back: everything arrives once, in order.
  std::string got;
  for (int round = 0; round < 10000 && (out.pending() || got.size() < data.size() + tail.size()); ++round) {
    got += ReadAvailable(fds_[0]);
    pollfd p[1];
    if (out.PollFds(p, 1) == 1 && poll(p, 1, 10) > 0) out.OnPoll(p[0]);
  }
  got += ReadAvailable(fds_[0]);
  EXPECT_FALSE(out.pending());
  EXPECT_EQ(out.PollFds(nullptr, 0), 0);
  ASSERT_EQ(got.size(), data.size() + tail.size());
  EXPECT_TRUE(got == data + tail) << "bytes lost, repeated or reordered";
}

TEST_F(PipeNobodyReads, AReaderThatIsGoneDropsEverything) {
  ConsoleWriter out;
  out.Open(OpenNonBlockingWriter(fds_[1]), true);
  ASSERT_TRUE(out.Queue(Pattern(200 * 1024)));
  out.Flush();
  ASSERT_TRUE(out.pending());
  close(fds_[0]);
  fds_[0] = -1;
  out.FlushUntil(clock_, clock_.SteadyMs() + kHourMs);
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.pending());
  EXPECT_FALSE(out.Queue("more"));
  pollfd p[1];
  EXPECT_EQ(out.PollFds(p, 1), 0) << "nothing to wait for";
}

// What `out` gets through to `fd` once its reader takes everything again.
std::string DrainThrough(ConsoleWriter& out, int fd, std::size_t want) {
  std::string got;
  for (int round = 0; round < 10000 && (out.pending() || got.size() < want); ++round) {
    got += ReadAvailable(fd);
    pollfd p[1];
    if (out.PollFds(p, 1) == 1 && poll(p, 1, 10) > 0) out.OnPoll(p[0]);
  }
  return got + ReadAvailable(fd);
}

// A terminal of another user that cannot be opened again: the inherited,
// blocking description is written as it is, only as far as the reader
// takes bytes, and is never made non-blocking under the others.
TEST_F(PipeNobodyReads, ABlockingDescriptionOthersShareIsWrittenOnlyWithinBounds) {
  ConsoleWriter out;
  out.OpenBlocking(fds_[1], false);
  out.set_limit(512 * 1024);
  const std::string data = Pattern(300 * 1024);  // more than a pipe holds
  ASSERT_TRUE(out.Queue(data));
  const auto start = std::chrono::steady_clock::now();
  out.Flush();
  out.Flush();  // nothing more goes: no wait at all
  out.FlushUntil(clock_, clock_.SteadyMs() + kHourMs);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 2000) << "a reader that stopped held the writer";
  ASSERT_TRUE(out.pending());
  EXPECT_LT(out.pending_bytes(), data.size());
  EXPECT_FALSE(out.gone());
  EXPECT_FALSE(fcntl(fds_[1], F_GETFL) & O_NONBLOCK) << "others share that description";
  const std::string got = DrainThrough(out, fds_[0], data.size());
  EXPECT_FALSE(out.pending());
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes lost, repeated or reordered";
}

TEST_F(PipeNobodyReads, ATimedWriteGivesUpAtItsBoundAndLeavesNoSignalBehind) {
  ASSERT_GT(fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
  {
    const int fill = OpenNonBlockingWriter(fds_[1]);
    ASSERT_GE(fill, 0);
    const std::string junk(4096, 'x');
    while (write(fill, junk.data(), junk.size()) > 0) {
    }
    close(fill);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TimedWrite(fds_[1], "x", 1, 50), -1);
  EXPECT_EQ(errno, EAGAIN);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 40);
  EXPECT_LT(took, 2000);
  // Room for part of a block: that part goes, the write returns with it.
  ASSERT_FALSE(ReadAvailable(fds_[0]).empty());
  const std::string block = Pattern(8192);  // twice what the pipe holds
  const ssize_t w = TimedWrite(fds_[1], block.data(), block.size(), 50);
  EXPECT_GT(w, 0);
  EXPECT_LT(w, static_cast<ssize_t>(block.size()));
  // The timer's signal cuts nothing else short.
  EXPECT_EQ(poll(nullptr, 0, 120), 0);
  EXPECT_FALSE(fcntl(fds_[1], F_GETFL) & O_NONBLOCK);
}

// Standard output or error at the end of a run: everything goes, however
// slowly the reader takes it, and a reader that is gone ends the write.
TEST_F(PipeNobodyReads, WriteFullyWaitsForTheReaderAndStopsWhenItIsGone) {
  const std::string data = Pattern(300 * 1024);  // more than a pipe holds
  std::string got;
  std::thread reader([&] { got = read_to_end(fds_[0]); });
  const bool all = WriteFully(fds_[1], data);
  close(fds_[1]);
  fds_[1] = -1;
  reader.join();
  EXPECT_TRUE(all);
  EXPECT_TRUE(got == data) << "bytes lost, repeated or reordered";
  int gone[2];
  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  EXPECT_FALSE(WriteFully(gone[1], "nobody"));
  close(gone[1]);
  EXPECT_TRUE(WriteFully(-1, "")) << "nothing to write is written";
}

// After su or sudo the terminal is root's and a user's process cannot open
// it again by /proc or by name. As the session's controlling terminal it is
// still had through /dev/tty, a description of its own; otherwise none.
TEST(AnotherUsersTerminal, IsOpenedAgainOnlyAsTheControllingTerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "a terminal of another user needs root";
  for (const bool controlling : {true, false}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "no controlling terminal");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    const int master = pty.master();
    const std::string slave = pty.name();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      const int t = open(slave.c_str(), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
      if (t < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      if (open(("/proc/self/fd/" + std::to_string(t)).c_str(), O_WRONLY) >= 0) _exit(11);  // not refused after all
      const int w = OpenNonBlockingWriter(t);
      if (!controlling) _exit(w < 0 ? 0 : 12);
      if (w < 0) _exit(13);
      if (!(fcntl(w, F_GETFL) & O_NONBLOCK) || (fcntl(t, F_GETFL) & O_NONBLOCK)) _exit(14);
      _exit(write(w, "seen", 4) == 4 ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (controlling) {
      EXPECT_NE(ReadAvailable(master).find("seen"), std::string::npos);
    }
  }
}

TEST(ConsoleWriterUnopened, DropsEverything) {
  SystemClock clock;
  ConsoleWriter out;
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.Queue("x"));
  out.Flush();
  out.FlushUntil(clock, clock.SteadyMs() + kHourMs);
  EXPECT_FALSE(out.pending());
}

// Ten letters, each different from the same place in any other frame's.
std::string FrameText(int frame) {
  std::string s;
  for (int j = 0; j < 10; ++j) s.push_back(static_cast<char>('A' + (frame * 3 + j) % 26));
  return s;
}

void PutText(VideoMemory& v, int col, int row, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    v.Put(col + static_cast<int>(i), row, Cell{static_cast<std::uint8_t>(text[i]), 0x07});
}

TEST(StalledTerminal, FramesCoalesceAndTheNewestFollowsTheDrain) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  const char* loc = std::setlocale(LC_ALL, nullptr);
  const std::string old_locale = loc ? loc : "C";
  PseudoTerminal pty({.open_slave = true, .rows = 25, .cols = 80});
  ASSERT_TRUE(pty.ok()) << pty.error();
  const int master = pty.master(), slave = pty.slave();
  // The terminal is as full as it gets before the console starts.
  ASSERT_TRUE(fill_terminal(pty.name(), '.'));
  SystemClock clock;
  std::unique_ptr<TerminalConsole> t = TerminalConsole::Open(slave, slave, clock);
  ASSERT_TRUE(t);
  const std::size_t backlog = t->waiting_bytes();
  EXPECT_GT(backlog, 0u) << "the set-up waits for the terminal";

  VideoMemory v;
  constexpr int kFrames = 25;
  for (int f = 0; f < kFrames; ++f) {
    PutText(v, 5, 10, FrameText(f));
    t->Present(v);
    EXPECT_EQ(t->waiting_bytes(), backlog) << "frame " << f << " queued behind a terminal that takes nothing";
  }

  // The terminal drains; the key wait serves the console meanwhile.
  std::string shown;
  for (int round = 0; round < 2000; ++round) {
    shown += ReadAvailable(master);
    pollfd fds[4];
    const int n = t->PollFds(fds, 4);
    if (n > 0 && poll(fds, static_cast<nfds_t>(n), 5) > 0) t->OnPoll(fds, n);
    if (t->waiting_bytes() == 0 && shown.find(FrameText(kFrames - 1)) != std::string::npos) break;
  }
  shown += ReadAvailable(master);
  EXPECT_EQ(t->waiting_bytes(), 0u);
  EXPECT_NE(shown.find(FrameText(kFrames - 1)), std::string::npos) << "the newest screen, without another Present";
  EXPECT_EQ(shown.find(FrameText(0)), std::string::npos) << "a screen that was overtaken never goes out";
  EXPECT_EQ(shown.find(FrameText(kFrames / 2)), std::string::npos);

  t.reset();
  std::setlocale(LC_ALL, old_locale.c_str());
}

}  // namespace
