// The sysop's terminal on a pseudo-terminal: what an xterm sends becomes
// BIOS keys, and video memory is drawn as code page 437 glyphs in UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/clock.h"
#include "platform/scan_codes.h"
#include "platform/terminal.h"
#include "platform/terminal_keys.h"
#include "platform/video.h"
#include "pseudo_terminal.h"

// The key codes only: ncurses' macros would take names such as move.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

std::int64_t Now() {
  SystemClock c;
  return c.SteadyMs();
}

// An xterm on the master side of a pseudo-terminal; what the program draws
// is read off the master as it comes, so the terminal never blocks.
class Xterm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok()) << pty_.error();
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{pty_.master(), POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = read(pty_.master(), buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mu_);
        shown_.append(buf, static_cast<std::size_t>(n));
      }
    });
    const char* loc = std::setlocale(LC_ALL, nullptr);
    old_locale_ = loc ? loc : "C";
    term_ = TerminalConsole::Open(pty_.slave(), pty_.slave(), clock_);
    ASSERT_TRUE(term_) << "no terminal on the pseudo-terminal";
  }
  void TearDown() override {
    term_.reset();
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    std::setlocale(LC_ALL, old_locale_.c_str());
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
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
  PseudoTerminal pty_{{.open_slave = true, .rows = 25, .cols = 80}};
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
      {"AltD",
       "\x1b"
       "d",
       {0, 32}},
      {"AltX", "\x1bx", {0, 45}},
      {"LoneEsc", "\x1b", {27}},
      {"Backspace", "\x7f", {8}},
      {"CtrlH", "\x08", {8}},
      {"Enter", "\r", {13}},
      {"CtrlC", "\x03", {3}},
      {"Letters", "aZ5 ", {'a', 'Z', '5', ' '}},
      {"EAcute", "\xc3\xa9", {0x82}},
      {"BoxDrawing", "\xe2\x95\x94", {0xC9}},
      {"NoGlyph",
       "\xe4\xb8\xad"
       "a",
       {'a'}},  // a character code page 437 lacks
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
  Type(
      "\x82"
      "a\xc9\x7f\r");
  EXPECT_EQ(Keys(5), (std::vector<int>{0x82, 'a', 0xC9, 8, 13}));
  Type("\x1bOP");
  EXPECT_EQ(Keys(2), (std::vector<int>{0, 59}));
}

}  // namespace

namespace {

// What ncurses reports becomes BIOS keys by the table, without a terminal:
// the keys an xterm cannot be made to send in a test, too.
TEST(TerminalKeyTable, CursesKeysBecomeBiosKeys) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, unsigned>> in;  // (a KEY_ code, the key)
    std::vector<int> bios;
  };
  const auto code = [](int k) { return std::pair<bool, unsigned>{true, static_cast<unsigned>(k)}; };
  const auto ch = [](unsigned c) { return std::pair<bool, unsigned>{false, c}; };
  const Case cases[] = {
      {"Up", {code(KEY_UP)}, {0, 72}},
      {"Down", {code(KEY_DOWN)}, {0, 80}},
      {"Left", {code(KEY_LEFT)}, {0, 75}},
      {"Right", {code(KEY_RIGHT)}, {0, 77}},
      {"Home", {code(KEY_HOME)}, {0, 71}},
      {"End", {code(KEY_END)}, {0, 79}},
      {"PgUp", {code(KEY_PPAGE)}, {0, 73}},
      {"PgDn", {code(KEY_NPAGE)}, {0, 81}},
      {"Ins", {code(KEY_IC)}, {0, 82}},
      {"Del", {code(KEY_DC)}, {0, 83}},
      {"F1", {code(KEY_F(1))}, {0, 59}},
      {"F5", {code(KEY_F(5))}, {0, 63}},
      {"F10", {code(KEY_F(10))}, {0, 68}},
      {"F11", {code(KEY_F(11))}, {0, 133}},
      {"F12", {code(KEY_F(12))}, {0, 134}},
      {"F13 has no BIOS code", {code(KEY_F(13))}, {}},
      {"Backspace key", {code(KEY_BACKSPACE)}, {8}},
      {"Keypad Enter", {code(KEY_ENTER)}, {13}},
      {"Resize is no key", {code(KEY_RESIZE)}, {}},
      {"DEL is Backspace", {ch(127)}, {8}},
      {"LF is Enter", {ch('\n')}, {13}},
      {"Alt-D", {ch(27), ch('d')}, {0, 32}},
      {"Alt-Shift-Q", {ch(27), ch('Q')}, {0, 16}},
      {"Esc then a digit", {ch(27), ch('5')}, {27, '5'}},
      {"Esc then a cursor key", {ch(27), code(KEY_UP)}, {27, 0, 72}},
      {"Esc Esc", {ch(27), ch(27)}, {27, 27}},
      {"Lone Esc", {ch(27)}, {27}},
      {"E acute", {ch(0xE9)}, {0x82}},
      {"No glyph", {ch(0x4E2D), ch('a')}, {'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeys keys;
    std::deque<std::uint8_t> out;
    for (const auto& [is_code, key] : c.in) keys.Take(is_code, key, out);
    keys.Idle(out);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.bios);
  }
}

TEST(TerminalKeyTable, OnlyTheTerminalsResizeIsReported) {
  TerminalKeys keys;
  std::deque<std::uint8_t> out;
  EXPECT_TRUE(keys.Take(true, static_cast<unsigned>(KEY_RESIZE), out));
  EXPECT_FALSE(keys.Take(true, static_cast<unsigned>(KEY_UP), out));
  EXPECT_FALSE(keys.Take(false, 'a', out));
  EXPECT_EQ(out.size(), 3u);
}

// Without UTF-8 a key is its byte, code page 437 already.
TEST(TerminalKeyTable, BytesAsTheyComeWithoutUtf8) {
  TerminalKeys keys(false);
  std::deque<std::uint8_t> out;
  for (unsigned b : {0x82u, 0xC9u, 0x1E9u}) keys.Take(false, b, out);
  EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{0x82, 0xC9, 0xE9}));
}

TEST(ScanCodes, NamedAsTheBiosNumbersThem) {
  EXPECT_EQ(scan::AltLetter('d'), 32);
  EXPECT_EQ(scan::AltLetter('D'), 32);
  EXPECT_EQ(scan::AltLetter('x'), 45);
  EXPECT_EQ(scan::AltLetter('a'), 30);
  EXPECT_EQ(scan::AltLetter('z'), 44);
  EXPECT_EQ(scan::AltLetter('1'), 0);
  EXPECT_EQ(scan::AltLetter(27), 0);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(scan::FunctionKey(n), 58 + n);
  EXPECT_EQ(scan::FunctionKey(11), 133);
  EXPECT_EQ(scan::FunctionKey(12), 134);
}

}  // namespace
