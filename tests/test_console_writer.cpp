// Output to a sysop's screen that may stop reading: a pipe or a terminal
// nobody drains never holds the program up, keeps a bounded backlog, and
// gets the newest screen once it drains.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "terminal.h"
#include "video.h"

namespace {

// A bound that a working wait never comes near: a writer that waited on a
// reader that has stopped would hang the test instead.
constexpr std::int64_t kHourMs = 3600 * 1000;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// Reads what is there now, without waiting.
std::string ReadAvailable(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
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
  out.FlushUntil(SteadyNowMs() + kHourMs);  // gives up on a reader that takes nothing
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
  out.FlushUntil(SteadyNowMs() + kHourMs);
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.pending());
  EXPECT_FALSE(out.Queue("more"));
  pollfd p[1];
  EXPECT_EQ(out.PollFds(p, 1), 0) << "nothing to wait for";
}

TEST(ConsoleWriterUnopened, DropsEverything) {
  ConsoleWriter out;
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.Queue("x"));
  out.Flush();
  out.FlushUntil(SteadyNowMs() + kHourMs);
  EXPECT_FALSE(out.pending());
}

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &ws);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  {
    // The terminal is as full as it gets before the console starts.
    const int fill = open(ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fill, 0);
    // The line moves bytes on to the master's side a little later: full
    // is when a round after a pause takes nothing more.
    const std::string junk(4096, '.');
    for (bool took = true; took;) {
      took = false;
      while (write(fill, junk.data(), junk.size()) > 0) took = true;
      usleep(20 * 1000);
    }
    close(fill);
  }
  std::unique_ptr<TerminalConsole> t = TerminalConsole::Open(slave, slave);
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
  close(slave);
  close(master);
  std::setlocale(LC_ALL, old_locale.c_str());
}

}  // namespace
