// The sysop's terminal on a pseudo-terminal: what an xterm sends becomes
// BIOS keys, and video memory is drawn as code page 437 glyphs in UTF-8.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "clock.h"
#include "terminal.h"
#include "video.h"

namespace {

std::int64_t Now() {
  SystemClock c;
  return c.SteadyMs();
}

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An xterm on the master side of a pseudo-terminal; what the program draws
// is read off the master as it comes, so the terminal never blocks.
class Xterm : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mu_);
        shown_.append(buf, static_cast<std::size_t>(n));
      }
    });
    const char* loc = std::setlocale(LC_ALL, nullptr);
    old_locale_ = loc ? loc : "C";
    term_ = TerminalConsole::Open(slave_, slave_, clock_);
    ASSERT_TRUE(term_) << "no terminal on the pseudo-terminal";
  }
  void TearDown() override {
    term_.reset();
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    std::setlocale(LC_ALL, old_locale_.c_str());
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The BIOS bytes the terminal makes of what was typed, once `n` came or a
  // second passed.
  std::vector<int> Keys(std::size_t n) {
    std::vector<int> keys;
    const std::int64_t end = Now() + 1000;
    while (keys.size() < n && Now() < end) {
      pollfd fds[4];
      int k = term_->PollFds(fds, 4);
      if (k > 0 && poll(fds, static_cast<nfds_t>(k), 20) > 0) term_->OnPoll(fds, k);
      while (term_->KeyWaiting()) keys.push_back(term_->ReadKey());
    }
    return keys;
  }
  std::string Shown() {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }
  // Waits until the master has received `needle` after position `from`.
  bool ShownWithin(const std::string& needle, std::size_t from = 0, int ms = 1000) {
    const std::int64_t end = Now() + ms;
    while (Now() < end) {
      std::string s = Shown();
      if (s.size() > from && s.find(needle, from) != std::string::npos) return true;
      usleep(2000);
    }
    return false;
  }

  ScopedEnv term_env_{"TERM", "xterm"};
  ScopedEnv locale_env_{"LC_ALL", "C.UTF-8"};
  int master_ = -1, slave_ = -1;
  SystemClock clock_;
  std::unique_ptr<TerminalConsole> term_;

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string shown_;
  std::string old_locale_;
};

struct KeyCase {
  const char* name;
  std::string typed;
  std::vector<int> bios;
};

TEST_F(Xterm, KeysBecomeBiosKeys) {
  const KeyCase cases[] = {
      {"F1", "\x1bOP", {0, 59}},
      {"F2", "\x1bOQ", {0, 60}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Up", "\x1bOA", {0, 72}},
      {"Down", "\x1bOB", {0, 80}},
      {"Left", "\x1bOD", {0, 75}},
      {"Right", "\x1bOC", {0, 77}},
      {"Home", "\x1bOH", {0, 71}},
      {"End", "\x1bOF", {0, 79}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Ins", "\x1b[2~", {0, 82}},
      {"Del", "\x1b[3~", {0, 83}},
      {"AltD", "\x1b" "d", {0, 32}},
      {"AltX", "\x1bx", {0, 45}},
      {"LoneEsc", "\x1b", {27}},
      {"Backspace", "\x7f", {8}},
      {"CtrlH", "\x08", {8}},
      {"Enter", "\r", {13}},
      {"CtrlC", "\x03", {3}},
      {"Letters", "aZ5 ", {'a', 'Z', '5', ' '}},
      {"EAcute", "\xc3\xa9", {0x82}},
      {"BoxDrawing", "\xe2\x95\x94", {0xC9}},
      {"NoGlyph", "\xe4\xb8\xad" "a", {'a'}},  // a character code page 437 lacks
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.typed);
    EXPECT_EQ(Keys(c.bios.size()), c.bios);
  }
}

TEST_F(Xterm, PresentDrawsCodePage437AsUtf8) {
  VideoMemory v;
  v.Put(1, 1, Cell{0xC9, 0x1F});  // double top-left corner
  v.Put(2, 1, Cell{0xCD, 0x1F});  // double horizontal
  v.Put(3, 1, Cell{0xBB, 0x1F});  // double top-right corner
  v.Put(1, 2, Cell{0x01, 0x0E});  // a control byte is a glyph too
  v.Put(2, 2, Cell{0x82, 0x07});  // e acute
  v.Put(3, 2, Cell{0xB0, 0x07});  // light shade
  term_->Present(v);
  EXPECT_TRUE(ShownWithin("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"));  // the top of a frame
  EXPECT_TRUE(ShownWithin("\xe2\x98\xba"));
  EXPECT_TRUE(ShownWithin("\xc3\xa9"));
  EXPECT_TRUE(ShownWithin("\xe2\x96\x91"));
}

TEST_F(Xterm, LastScreenStaysAfterTheEnd) {
  VideoMemory v;
  v.Put(10, 5, Cell{0xC9, 0x1F});
  term_->Present(v);
  ASSERT_TRUE(ShownWithin("\xe2\x95\x94"));
  const std::size_t before = Shown().size();
  term_->Close(v);
  EXPECT_TRUE(ShownWithin("\xe2\x95\x94", before)) << "the final screen is drawn again where it stays";
}

}  // namespace

namespace {

// A terminal in a locale that is not UTF-8 (a console with a PC font).
class PcFontTerminal : public Xterm {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    Xterm::SetUp();
  }
};

TEST_F(PcFontTerminal, PresentSendsCodePage437Bytes) {
  VideoMemory v;
  v.Put(1, 1, Cell{0xC9, 0x07});
  v.Put(2, 1, Cell{0xCD, 0x07});
  v.Put(3, 1, Cell{0xBB, 0x07});
  v.Put(4, 1, Cell{0x82, 0x07});
  term_->Present(v);
  EXPECT_TRUE(ShownWithin("\xc9\xcd\xbb\x82"));
}

TEST_F(PcFontTerminal, KeysAreTheirBytes) {
  Type("\x82" "a\xc9\x7f\r");
  EXPECT_EQ(Keys(5), (std::vector<int>{0x82, 'a', 0xC9, 8, 13}));
  Type("\x1bOP");
  EXPECT_EQ(Keys(2), (std::vector<int>{0, 59}));
}

}  // namespace
