// The FOSSIL driver over real lines, as a BBS hands them to a door: an
// inherited socket, a raw telnet socket, a pseudo-terminal, a Unix socket.
// These use the real clock; every wait is short and bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "child_process.h"
#include "diag_capture.h"
#include "platform/charset_probe.h"
#include "platform/diag.h"
#include "platform/fossil.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "pseudo_terminal.h"

using namespace std::string_literals;

namespace {

constexpr int kTxTimeoutMs = 300;

// Environment of the driver under test.
struct Env {
  std::map<std::string, std::string> vars;
  LineFossil::EnvFn fn() {
    return [this](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

Regs Call(FossilDriver& f, std::uint8_t fn, int port = 0, std::uint8_t al = 0) {
  Regs r;
  r.ax = Regs::Pair(fn, al);
  r.dx = static_cast<std::uint16_t>(port);
  f.Int14(r);
  return r;
}

bool Init(FossilDriver& f, int port = 0) { return Call(f, fossil::kInitExt, port).ax == fossil::kSignature; }

// Transmit with wait; false when the driver reports its time-out.
bool Send(FossilDriver& f, const std::string& bytes, int port = 0) {
  for (char c : bytes)
    if (Call(f, fossil::kTransmit, port, static_cast<std::uint8_t>(c)).ah() & fossil::kAhTimeout) return false;
  return true;
}

void Flush(FossilDriver& f, int port = 0) { Call(f, fossil::kFlushOutput, port); }

std::int64_t Now() {
  SystemClock c;
  return c.SteadyMs();
}

// Polls the status until a received byte is waiting or the time is up.
bool WaitReady(FossilDriver& f, int ms = 1000) {
  const std::int64_t end = Now() + ms;
  while (Now() < end) {
    if (Call(f, fossil::kStatus).ah() & fossil::kAhDataReady) return true;
    usleep(1000);
  }
  return false;
}

// What the driver has received, up to `n` bytes, through 03h and 02h.
std::string Receive(FossilDriver& f, std::size_t n, int ms = 1000) {
  std::string got;
  while (got.size() < n && WaitReady(f, ms)) got.push_back(static_cast<char>(Call(f, fossil::kReceive).al()));
  return got;
}

bool CarrierLostWithin(FossilDriver& f, int ms) {
  const std::int64_t end = Now() + ms;
  while (Now() < end) {
    if (!(Call(f, fossil::kStatus).al() & fossil::kAlCarrier)) return true;
    usleep(1000);
  }
  return false;
}

// Reads from a descriptor until `n` bytes came or nothing comes for `ms`.
std::string ReadPeer(int fd, std::size_t n, int ms = 1000) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// True when something arrives on `fd` within `ms`.
bool AnythingWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

void WriteAll(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

struct SocketPair {
  int door = -1, peer = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      door = sv[0];
      peer = sv[1];
    }
  }
  ~SocketPair() {
    if (door >= 0) close(door);
    if (peer >= 0) close(peer);
  }
  void ClosePeer() {
    close(peer);
    peer = -1;
  }
  // Small buffers both ways, so that a peer that stops reading stalls the
  // door's side after a few kilobytes.
  void ShrinkBuffers() {
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
};

// ------------------------------------------------------- inherited socket

// The door's end of a fresh socket pair as FOSSIL_PORT0.
class SocketLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sp.door, 0);
    name_line("");
  }
  // FOSSIL_PORT0 names the socket after `prefix` ("telnet:", "utf8:" ...).
  void name_line(const std::string& prefix) { env.vars["FOSSIL_PORT0"] = prefix + "fd:" + std::to_string(sp.door); }
  SocketPair sp;
  Env env;
  SystemClock clock;
};

TEST_F(SocketLine, BytesGoOutUnchangedAfterAFlush) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  const std::string bytes = "Hi\r\n\x1b[1;33m\xff\xfe\x00\x7f\xc9\x0a"s;
  ASSERT_TRUE(Send(f, bytes));
  Flush(f);
  EXPECT_EQ(ReadPeer(sp.peer, bytes.size()), bytes);
}

TEST_F(SocketLine, PlatformWaitsSendWhatIsBuffered) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  PollWaiter waiter(clock);
  Platform sys(clock, waiter, f);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Send(f, "first"));
  sys.FlushOutput();
  EXPECT_EQ(ReadPeer(sp.peer, 5), "first");
  ASSERT_TRUE(Send(f, "second"));
  sys.Delay(1);
  EXPECT_EQ(ReadPeer(sp.peer, 6), "second");
  ASSERT_TRUE(Send(f, "third"));
  sys.WaitForInput(1);
  EXPECT_EQ(ReadPeer(sp.peer, 5), "third");
}

// The caller's bytes are on the line before the sysop's screen is drawn:
// a console that is slow to draw never holds up the caller.
TEST_F(SocketLine, TheCallersBytesGoBeforeTheSysopsScreenIsDrawn) {
  struct Watcher final : Presenter {
    int peer = -1;
    int presents = 0;
    std::string on_line;  // what the caller had at each drawing
    void Present(const VideoMemory&) override {
      ++presents;
      char buf[64];
      const ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) on_line.append(buf, static_cast<std::size_t>(n));
    }
    void Beep() override {}
    void Close(const VideoMemory&) override {}
  } watcher;
  watcher.peer = sp.peer;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  PollWaiter waiter(clock);
  Platform sys(clock, waiter, f);
  sys.SetPresenter(&watcher);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Send(f, "key update"));
  sys.WaitForInput(1);
  EXPECT_GE(watcher.presents, 1);
  EXPECT_EQ(watcher.on_line, "key update");
  sys.SetPresenter(nullptr);
}

// With no console to show it (KV_CONSOLE=none) the local screen is never
// drawn; before that is settled, and with a console, it is.
TEST_F(SocketLine, TheLocalScreenIsDrawnOnlyWhenSomebodyCanSeeIt) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  PollWaiter waiter(clock);
  Platform sys(clock, waiter, f);
  sys.DosWrite("a");
  EXPECT_EQ(sys.video.Get(1, 1).ch, 'a') << "kept while the console is still to be chosen";
  sys.AttachConsole(
      true, [](const char* name) -> const char* { return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr; });
  const std::uint64_t before = sys.video.generation();
  sys.DosWrite("bcd\x1b[5;5Hxyz");
  EXPECT_EQ(sys.video.generation(), before);
  EXPECT_EQ(sys.video.Get(2, 1).ch, ' ');
  struct Counter final : Presenter {
    void Present(const VideoMemory&) override {}
    void Beep() override {}
    void Close(const VideoMemory&) override {}
  } presenter;
  sys.SetPresenter(&presenter);
  sys.DosWrite("e");
  EXPECT_NE(sys.video.generation(), before) << "a console shows it again";
  sys.SetPresenter(nullptr);
}

TEST_F(SocketLine, BytesFromThePeerAreReceived) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  EXPECT_FALSE(Call(f, fossil::kStatus).ah() & fossil::kAhDataReady);
  const std::string bytes =
      "y\r\x03\xff\x00"
      "5"s;
  WriteAll(sp.peer, bytes);
  EXPECT_EQ(Receive(f, bytes.size()), bytes);
  EXPECT_FALSE(Call(f, fossil::kStatus).ah() & fossil::kAhDataReady);
  // Receive with wait returns the byte once it comes.
  WriteAll(sp.peer, "q");
  EXPECT_EQ(Call(f, fossil::kReceive).al(), 'q');
}

TEST_F(SocketLine, StatusWhileConnected) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  Regs r = Call(f, fossil::kStatus);
  EXPECT_TRUE(r.al() & fossil::kAlCarrier);
  EXPECT_TRUE(r.ah() & fossil::kAhRoom);
  EXPECT_TRUE(r.ah() & fossil::kAhEmpty);
}

TEST_F(SocketLine, ClosedPeerIsCarrierLoss) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);
  sp.ClosePeer();
  EXPECT_TRUE(CarrierLostWithin(f, 1000));
  // Nothing left to wait for: receive returns, sending does not stick.
  Call(f, fossil::kReceive);
  EXPECT_TRUE(Send(f, "gone"));
  Flush(f);
}

// Counts the passes of a wait over the line.
class CountingPollable final : public Pollable {
 public:
  explicit CountingPollable(Pollable& inner) : inner_(inner) {}
  int PollFds(pollfd* fds, int max) override {
    ++passes;
    return inner_.PollFds(fds, max);
  }
  void OnPoll(const pollfd* fds, int n) override { inner_.OnPoll(fds, n); }
  bool HasInput() override { return inner_.HasInput(); }
  void Flush() override { inner_.Flush(); }
  int passes = 0;

 private:
  Pollable& inner_;
};

// A caller that only closes its sending side (a TCP FIN) leaves an end of
// file that poll reports for ever: waits must neither spin on it nor hide
// the carrier loss.
TEST_F(SocketLine, HalfClosedPeerIsCarrierLossWithoutSpinning) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_NE(f.pollable(), nullptr);
  ASSERT_EQ(shutdown(sp.peer, SHUT_WR), 0);
  PollWaiter waiter(clock);
  CountingPollable line(*f.pollable());
  Pollable* items[] = {&line};
  waiter.Wait(items, 1, 200, true);
  EXPECT_LE(line.passes, 3) << "a key wait spun";
  EXPECT_FALSE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);
  line.passes = 0;
  waiter.Wait(items, 1, 100, false);
  EXPECT_LE(line.passes, 3) << "a pause spun";
}

// The BBS sends SIGHUP or SIGTERM when the caller leaves.
TEST_F(SocketLine, HangupSignalIsCarrierLoss) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);
  SetSignalHangup(true);
  const bool carrier = Call(f, fossil::kStatus).al() & fossil::kAlCarrier;
  Call(f, fossil::kReceive);  // returns: nobody will type
  SetSignalHangup(false);
  EXPECT_FALSE(carrier);
}

TEST_F(SocketLine, PeerDataBeforeCloseIsStillReceived) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  WriteAll(sp.peer, "bye");
  sp.ClosePeer();
  EXPECT_EQ(Receive(f, 3), "bye");
  EXPECT_TRUE(CarrierLostWithin(f, 1000));
}

TEST_F(SocketLine, ShutdownLeavesTheSocketToTheBbs) {
  const int flags_before = fcntl(sp.door, F_GETFL);
  {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    ASSERT_TRUE(Init(f));
    EXPECT_EQ(fcntl(sp.door, F_GETFL), flags_before) << "the BBS's open socket changed under it";
    ASSERT_TRUE(Send(f, "last words"));
    f.Shutdown();
    EXPECT_EQ(ReadPeer(sp.peer, 10), "last words");
  }
  // Still open, with its flags as they were, and usable both ways.
  ASSERT_GE(fcntl(sp.door, F_GETFD), 0);
  EXPECT_EQ(fcntl(sp.door, F_GETFL), flags_before);
  WriteAll(sp.peer, "menu");
  EXPECT_EQ(ReadPeer(sp.door, 4), "menu");
  WriteAll(sp.door, "bbs");
  EXPECT_EQ(ReadPeer(sp.peer, 3), "bbs");
}

// Bytes that wait in the buffer while the program is busy elsewhere are no
// stalled line: the line was never offered them.
TEST_F(SocketLine, BusyProgramIsNoTimeOut) {
  constexpr int kShortTimeoutMs = 100;
  LineFossil f(clock, env.fn(), kShortTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Send(f, "a"));
  usleep((kShortTimeoutMs + 50) * 1000);
  EXPECT_TRUE(Send(f, "b"));
  Flush(f);
  EXPECT_EQ(ReadPeer(sp.peer, 2), "ab");
}

// ------------------------------------------------------------ raw telnet

class TelnetLine : public SocketLine {};

TEST_F(TelnetLine, IacDoubledOutAndCommandsRemovedIn) {
  name_line("telnet:");
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Send(f,
                   "a\xff"
                   "b\xff\xff"));
  Flush(f);
  EXPECT_EQ(ReadPeer(sp.peer, 8),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  // Negotiation, a subnegotiation cut over two writes, CR LF and CR NUL.
  WriteAll(sp.peer, "\xff\xfb\x01x\xff\xfa\x1f\x00"s);
  usleep(5000);
  WriteAll(sp.peer, "\x50\xff\xf0y\xff\xff\r\nz\r\0w"s);
  EXPECT_EQ(Receive(f, 7), "xy\xff\rz\rw");
}

// --------------------------------------------------------- pseudo-terminal

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// The slave named as a path, and as an inherited descriptor.
class PtyLine : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << pty.error();
    env.vars["FOSSIL_PORT0"] = GetParam() ? pty.name() : "fd:" + std::to_string(pty.slave());
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    ASSERT_TRUE(cooked.c_lflag & ECHO);
    ASSERT_TRUE(cooked.c_lflag & ICANON);
  }
  PseudoTerminal pty{{.open_slave = true}};
  Env env;
  SystemClock clock;
  termios cooked{};
};

TEST_P(PtyLine, RawWhileOpenRestoredExactlyAfter) {
  const int flags_before = fcntl(pty.slave(), F_GETFL);
  // The caller started a line while the terminal was still cooked.
  WriteAll(pty.master(), "ab");
  EXPECT_EQ(ReadPeer(pty.master(), 2), "ab");  // its echo, before the door
  {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    ASSERT_TRUE(Init(f));
    EXPECT_EQ(fcntl(pty.slave(), F_GETFL), flags_before) << "the BBS's open terminal changed under it";
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave(), &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    // Ctrl-C is a key byte, nothing is echoed, no line is waited for.
    WriteAll(pty.master(), "c\x03");
    EXPECT_EQ(Receive(f, 4), "abc\x03");
    EXPECT_FALSE(AnythingWithin(pty.master(), 50)) << "echoed";
    // No output processing: LF stays LF.
    ASSERT_TRUE(Send(f, "x\ny"));
    Flush(f);
    EXPECT_EQ(ReadPeer(pty.master(), 3), "x\ny");
    f.Shutdown();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(SameTermios(after, cooked));
  }
  termios end{};
  ASSERT_EQ(tcgetattr(pty.slave(), &end), 0);
  EXPECT_TRUE(SameTermios(end, cooked));
  // The BBS's descriptor is still there.
  EXPECT_GE(fcntl(pty.slave(), F_GETFD), 0);
}

TEST_P(PtyLine, RestoredWhenTheDriverGoesAway) {
  {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    ASSERT_TRUE(Init(f));
    ASSERT_TRUE(Send(f, "pending"));
  }
  EXPECT_EQ(ReadPeer(pty.master(), 7), "pending");
  termios end{};
  ASSERT_EQ(tcgetattr(pty.slave(), &end), 0);
  EXPECT_TRUE(SameTermios(end, cooked));
}

TEST_P(PtyLine, HangingUpTheMasterIsCarrierLoss) {
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  ASSERT_TRUE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);
  pty.close_master();
  EXPECT_TRUE(CarrierLostWithin(f, 1000));
  f.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Named, PtyLine, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AsPath" : "AsFd"; });

// A key wait on the caller's line alone, whatever kind of description the
// BBS left: bytes already there are taken at once, a wait with none ends
// when its time is up and leaves the carrier, a hang-up ends it without
// spinning.
TEST(KeyWait, OnEveryKindOfLineItTakesAKeyEndsInTimeAndEndsOnAHangUp) {
  struct Case {
    const char* what;
    bool pty, by_path, bbs_nonblocking;
  };
  const Case cases[] = {
      {"socket from the BBS", false, false, false},
      {"socket the BBS keeps non-blocking", false, false, true},
      {"terminal from the BBS", true, false, false},
      {"terminal by its path", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair sp;
    PseudoTerminal pty{{.open_slave = true}};
    ASSERT_GE(sp.door, 0);
    ASSERT_TRUE(pty.ok()) << pty.error();
    if (c.bbs_nonblocking) fcntl(sp.door, F_SETFL, fcntl(sp.door, F_GETFL) | O_NONBLOCK);
    const int peer = c.pty ? pty.master() : sp.peer;
    Env env;
    env.vars["FOSSIL_PORT0"] = c.by_path ? pty.name() : "fd:" + std::to_string(c.pty ? pty.slave() : sp.door);
    SystemClock clock;
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    ASSERT_TRUE(Init(f));
    PollWaiter waiter(clock);
    CountingPollable line(*f.pollable());
    Pollable* items[] = {&line};

    WriteAll(peer, "k");
    waiter.Wait(items, 1, 10000, true);
    ASSERT_TRUE(line.HasInput());
    EXPECT_EQ(Call(f, fossil::kReceive).al(), 'k');
    EXPECT_LE(line.passes, 2) << "a key that was there took more than a look";

    const std::int64_t start = Now();
    waiter.Wait(items, 1, 30, true);
    EXPECT_GE(Now() - start, 30) << "a wait with no key ends when its time is up";
    EXPECT_FALSE(line.HasInput());
    EXPECT_TRUE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);

    if (c.pty) {
      pty.close_master();
    } else {
      sp.ClosePeer();
    }
    line.passes = 0;
    const std::int64_t hung = Now();
    waiter.Wait(items, 1, 10000, true);
    EXPECT_LT(Now() - hung, 5000) << "the hang-up ended the wait";
    EXPECT_FALSE(Call(f, fossil::kStatus).al() & fossil::kAlCarrier);
    EXPECT_LE(line.passes, 3) << "a key wait spun";
    f.Shutdown();
  }
}

// ---------------------------------------------------------- Unix socket

TEST(UnixSocketLine, PathToAListeningSocket) {
  char dir[] = "/tmp/qn_sock_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/node1";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  Env env;
  env.vars["FOSSIL_PORT0"] = path;
  SystemClock clock;
  {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    ASSERT_TRUE(Init(f));
    int conn = accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(Send(f, "hello"));
    Flush(f);
    EXPECT_EQ(ReadPeer(conn, 5), "hello");
    WriteAll(conn, "ok");
    EXPECT_EQ(Receive(f, 2), "ok");
    close(conn);
    EXPECT_TRUE(CarrierLostWithin(f, 1000));
  }
  close(listener);
  unlink(path.c_str());
  rmdir(dir);
}

// ------------------------------------------------------- stuck caller

// A caller whose side stops taking bytes: transmit reports the time-out
// within about the time-out, whether or not the status is polled first.
class StuckReader : public SocketLine, public ::testing::WithParamInterface<bool> {};

TEST_P(StuckReader, TransmitTimesOut) {
  const bool poll_status_first = GetParam();
  sp.ShrinkBuffers();
  LineFossil f(clock, env.fn(), kTxTimeoutMs, 1024);
  ASSERT_TRUE(Init(f));
  const std::int64_t start = Now();
  bool timed_out = false;
  long sent = 0;
  // Bounded: far more than both buffers, far less than a hang.
  while (sent < 4 * 1024 * 1024 && Now() - start < 5000) {
    if (poll_status_first) {
      while (!(Call(f, fossil::kStatus).ah() & fossil::kAhRoom) && Now() - start < 5000) {
      }
    }
    if (Call(f, fossil::kTransmit, 0, 'x').ah() & fossil::kAhTimeout) {
      timed_out = true;
      break;
    }
    ++sent;
  }
  const std::int64_t took = Now() - start;
  EXPECT_TRUE(timed_out) << "sent " << sent;
  EXPECT_GE(took, kTxTimeoutMs - 5);
  EXPECT_LT(took, 3000);
  // Once timed out it stays so, and the end does not hang either.
  EXPECT_TRUE(Call(f, fossil::kTransmit, 0, 'x').ah() & fossil::kAhTimeout);
  const std::int64_t before_end = Now();
  f.Shutdown();
  EXPECT_LT(Now() - before_end, 2000);
}

INSTANTIATE_TEST_SUITE_P(Modes, StuckReader, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "StatusFirst" : "Buffered"; });

// ------------------------------------------------------- block transmit

// A block goes to the line exactly as the same bytes sent one call at a
// time, through every filter and through a transmit buffer far smaller than
// the block, with and without waiting for room first.
TEST(FossilBlock, TheLineGetsWhatByteByByteSendsGive) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text.push_back(static_cast<char>((i * 7) % 256));
  text += "\x1b[2J\x18\xff\xff\r\n";
  for (const char* prefix : {"", "telnet:", "utf8:", "utf8:telnet:"}) {
    for (bool wait_room : {false, true}) {
      SCOPED_TRACE(std::string(prefix) + (wait_room ? " waiting for room" : " buffered"));
      std::string want, got;
      for (bool block : {false, true}) {
        SocketPair sp;
        ASSERT_GE(sp.door, 0);
        Env env;
        env.vars["FOSSIL_PORT0"] = std::string(prefix) + "fd:" + std::to_string(sp.door);
        SystemClock clock;
        LineFossil f(clock, env.fn(), kTxTimeoutMs, 64);
        ASSERT_TRUE(Init(f));
        std::string& out = block ? got : want;
        // Read to the end of the stream, which the door's side closes once
        // all is flushed: no wait for silence.
        std::thread reader([&] { out = ReadPeer(sp.peer, std::string::npos, 10000); });
        if (block) {
          EXPECT_EQ(f.Transmit(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), wait_room),
                    text.size());
        } else {
          for (char c : text) {
            if (wait_room) {
              while (!(Call(f, fossil::kStatus).ah() & fossil::kAhRoom)) {
              }
            }
            ASSERT_FALSE(Call(f, fossil::kTransmit, 0, static_cast<std::uint8_t>(c)).ah() & fossil::kAhTimeout);
          }
        }
        Flush(f);
        shutdown(sp.door, SHUT_WR);
        reader.join();
      }
      EXPECT_GT(want.size(), text.size() - 1);
      EXPECT_EQ(got, want);
    }
  }
}

// A block to a caller who stopped reading reports how far it got, after
// about the transmit time-out and not much later.
TEST(FossilBlock, AStuckReaderEndsTheBlockAtTheTimeOut) {
  for (bool wait_room : {false, true}) {
    SCOPED_TRACE(wait_room);
    SocketPair sp;
    ASSERT_GE(sp.door, 0);
    sp.ShrinkBuffers();
    Env env;
    env.vars["FOSSIL_PORT0"] = "fd:" + std::to_string(sp.door);
    SystemClock clock;
    LineFossil f(clock, env.fn(), kTxTimeoutMs, 1024);
    ASSERT_TRUE(Init(f));
    const std::string block(1 << 20, 'x');
    const std::int64_t start = Now();
    const std::size_t sent =
        f.Transmit(0, reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), wait_room);
    const std::int64_t took = Now() - start;
    EXPECT_LT(sent, block.size());
    EXPECT_GT(sent, 1024u) << "what the buffers hold was taken";
    EXPECT_GE(took, kTxTimeoutMs - 5);
    EXPECT_LT(took, 3000);
  }
}

// A port that is not open takes nothing, as its transmit calls report.
TEST(FossilBlock, APortNotOpenTakesNothing) {
  Env env;
  SystemClock clock;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  const std::uint8_t bytes[3] = {'a', 'b', 'c'};
  EXPECT_EQ(f.Transmit(2, bytes, 3, true), 0u);
}

// ------------------------------------------------------------ tcp: lines

// A listener on the loopback address, on a port of the system's choosing.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      Close();
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // The door's connection, once it has been made.
  int Accept(int ms = 1000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Runs `body` with standard error going to a pipe; returns what came there.
std::string StandardErrorOf(const std::function<void()>& body) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "no pipe";
  fflush(stderr);
  const int saved = dup(2);
  dup2(p[1], 2);
  close(p[1]);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  const std::string got = read_to_end(p[0]);
  close(p[0]);
  return got;
}

TEST(TcpLine, TelnetOverAConnectionToTheBbsPort) {
  Listener l;
  ASSERT_GE(l.fd, 0);
  Env env;
  env.vars["FOSSIL_PORT1"] = "telnet:tcp:127.0.0.1:" + std::to_string(l.port);
  SystemClock clock;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f, 1));
  const int conn = l.Accept();
  ASSERT_GE(conn, 0);
  ASSERT_TRUE(Send(f,
                   "a\xFF"
                   "b\r\n",
                   1));
  Flush(f, 1);
  EXPECT_EQ(ReadPeer(conn, 6),
            "a\xFF\xFF"
            "b\r\n");
  // The BBS's option talk and a subnegotiation are no keys; CR NUL is one CR.
  WriteAll(conn, "\xFF\xFB\x01h\xFF\xFA\x18\x01\xFF\xF0i\r\0\xFF\xFFz"s);
  std::string got;
  const std::int64_t until = Now() + 1000;
  while (got.size() < 5 && Now() < until) {
    if (Call(f, fossil::kStatus, 1).ah() & fossil::kAhDataReady) {
      got.push_back(static_cast<char>(Call(f, fossil::kReceive, 1).al()));
    } else {
      usleep(1000);
    }
  }
  EXPECT_EQ(got, "hi\r\xFFz");
  EXPECT_TRUE(Call(f, fossil::kStatus, 1).al() & fossil::kAlCarrier);
  close(conn);  // the BBS hangs up
  const std::int64_t end = Now() + 1000;
  bool lost = false;
  while (!lost && Now() < end) {
    lost = !(Call(f, fossil::kStatus, 1).al() & fossil::kAlCarrier);
    usleep(1000);
  }
  EXPECT_TRUE(lost);
}

TEST(TcpLine, ValuesThatDoNotParseAreNotDetectedWithTheReason) {
  const char* bad[] = {"tcp:",
                       "tcp:127.0.0.1",
                       "tcp::23",
                       "tcp:127.0.0.1:0",
                       "tcp:127.0.0.1:65536",
                       "tcp:127.0.0.1:2x",
                       "tcp:::1:23",
                       "tcp:[::1]23",
                       "utf8:auto:tcp:127.0.0.1:23",
                       "telnet:telnet:stdio"};
  for (const char* value : bad) {
    DiagCapture reasons;
    Env env;
    env.vars["FOSSIL_PORT0"] = value;
    SystemClock clock;
    const std::string err = StandardErrorOf([&] {
      LineFossil f(clock, env.fn(), kTxTimeoutMs);
      EXPECT_FALSE(Init(f)) << value;
    });
    const std::string named = std::string("FOSSIL_PORT0=") + value + ": ";
    ASSERT_EQ(reasons.lines.size(), 1u) << value;
    EXPECT_EQ(reasons.lines[0].rfind(named, 0), 0u) << reasons.lines[0];
    EXPECT_GT(reasons.lines[0].size(), named.size()) << "no reason: " << value;
    EXPECT_NE(err.find(reasons.lines[0]), std::string::npos) << value << ": " << err;
  }
}

TEST(TcpLine, ARefusedConnectionIsNotDetectedWithTheSystemsReason) {
  int port = 0;
  {
    Listener gone;
    ASSERT_GE(gone.fd, 0);
    port = gone.port;
  }
  DiagCapture reasons;
  Env env;
  env.vars["FOSSIL_PORT0"] = "tcp:127.0.0.1:" + std::to_string(port);
  SystemClock clock;
  const std::string err = StandardErrorOf([&] {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    EXPECT_FALSE(Init(f));
    EXPECT_EQ(Call(f, fossil::kInitExt, 0x00FF).ax, fossil::kSignature);
  });
  EXPECT_NE(reasons.All().find(SystemReason(ECONNREFUSED)), std::string::npos) << reasons.All();
  EXPECT_NE(err.find(SystemReason(ECONNREFUSED)), std::string::npos) << err;
}

// A port whose listener takes no more connections never answers: the door
// gives up at its bound instead of waiting for the system's own time-out.
TEST(TcpLine, AConnectionThatIsNeverAnsweredIsGivenUp) {
  Listener l;
  ASSERT_GE(l.fd, 0);
  ASSERT_EQ(listen(l.fd, 0), 0);
  // Fill the queue of the listener nobody accepts from.
  std::vector<int> queued;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(l.port));
  for (int i = 0; i < 4; ++i) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(s);
  }
  usleep(50000);
  DiagCapture reasons;
  Env env;
  env.vars["FOSSIL_PORT0"] = "tcp:127.0.0.1:" + std::to_string(l.port);
  SystemClock clock;
  const std::string err = StandardErrorOf([&] {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    f.set_connect_ms(200);
    EXPECT_FALSE(Init(f));
  });
  EXPECT_NE(reasons.All().find("no answer within 200 ms"), std::string::npos) << reasons.All();
  EXPECT_NE(err.find("no answer within 200 ms"), std::string::npos) << err;
  for (int s : queued) close(s);
}

// ---------------------------------------------------- the character set

class Utf8Line : public SocketLine {};

TEST_F(Utf8Line, ScreensGoOutAsUtf8AndTypedUtf8ComesInAsCodePage437) {
  name_line("utf8:telnet:");
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  EXPECT_TRUE(f.SendsUtf8());
  // No probe: the first bytes are the screen's. 0xFF is a no-break space, no telnet command.
  ASSERT_TRUE(Send(f, "\x1b[1;33m\x18\xFF\x1b[2J\x1b[H"));
  Flush(f);
  EXPECT_EQ(ReadPeer(sp.peer, 18), "\x1b[1;33m\xE2\x86\x91\xC2\xA0\x1b[2J\x1b[H");
  WriteAll(sp.peer, "\xC3");
  WriteAll(sp.peer, "\xA9\xFF\xF1y");  // split character, then a telnet no-op
  EXPECT_EQ(Receive(f, 2), "\x82y");
}

struct ProbeCase {
  const char* what;
  std::string prefix;  // in front of fd:N
  std::string answer;  // what the terminal sends back, before the probe is even read
  bool utf8;
};

// For gtest's messages and the test list: the case's name, not the
// object's bytes (which held pointers, so the names changed every build).
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.what; }

class AutoLine : public SocketLine, public ::testing::WithParamInterface<ProbeCase> {};

// The probe goes out once, is wiped, and no byte of any answer is left as a key.
TEST_P(AutoLine, TheAnswerChoosesAndIsConsumed) {
  const ProbeCase& c = GetParam();
  if (!c.answer.empty()) WriteAll(sp.peer, c.answer);
  name_line(c.prefix);
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  ASSERT_TRUE(Init(f));
  EXPECT_EQ(f.SendsUtf8(), c.utf8);
  const std::string probe = std::string(kCharsetProbe) + kCharsetProbeWipe;
  EXPECT_EQ(probe, "\r\xC3\xA9\x1b[6n\r   \r");
  EXPECT_EQ(ReadPeer(sp.peer, probe.size()), probe);
  EXPECT_FALSE(WaitReady(f, 50)) << "answer bytes left as keys";
  ASSERT_TRUE(Send(f, "\x18"));
  Flush(f);
  EXPECT_EQ(ReadPeer(sp.peer, c.utf8 ? 3 : 1), c.utf8 ? "\xE2\x86\x91" : "\x18");
  WriteAll(sp.peer, c.utf8 ? "\xC3\x9F" : "\xE1");
  EXPECT_EQ(Receive(f, 1), "\xE1");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, AutoLine,
    ::testing::Values(ProbeCase{"Utf8", "auto:", "\x1b[1;2R", true}, ProbeCase{"Cp437", "auto:", "\x1b[1;3R", false},
                      ProbeCase{"Silent", "auto:", "", false},
                      ProbeCase{"Garbage", "auto:", "\x1b[?;x\x1b[R junk\x1b[", false},
                      ProbeCase{"NoiseAroundUtf8", "auto:", "q\x1b[1;2Rw", true},
                      ProbeCase{"TelnetUtf8", "auto:telnet:", "\xFF\xFB\x01\x1b[1;2\xFF\xF1R", true}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.what); });

// ------------------------------------------------------------- probing

TEST(FossilProbe, DriverAloneAnswersTheSignature) {
  Env env;
  SystemClock clock;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  for (std::uint8_t fn : {fossil::kInitExt, fossil::kInit}) {
    Regs r = Call(f, fn, 0x00FF);
    EXPECT_EQ(r.ax, fossil::kSignature) << int(fn);
  }
}

TEST(FossilProbe, PortThatCannotBeOpenedDoesNotAnswer) {
  int closed_fd = dup(0);
  ASSERT_GE(closed_fd, 0);
  close(closed_fd);
  Env env;
  env.vars["FOSSIL_PORT0"] = "/nonexistent/qn/ttyS9";
  env.vars["FOSSIL_PORT1"] = "fd:abc";
  env.vars["FOSSIL_PORT2"] = "fd:" + std::to_string(closed_fd);
  env.vars["FOSSIL_PORT3"] = "telnet:/nonexistent/qn/sock";
  SystemClock clock;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  for (int port = 0; port < 4; ++port) {
    for (std::uint8_t fn : {fossil::kInitExt, fossil::kInit}) {
      EXPECT_NE(Call(f, fn, port).ax, fossil::kSignature) << "port " << port << ", function " << int(fn);
    }
  }
  // The driver itself is still there.
  EXPECT_EQ(Call(f, fossil::kInitExt, 0x00FF).ax, fossil::kSignature);
}

// fd: names a line the BBS handed over: a descriptor the program had when
// it started, and one that can be a line.
TEST(FossilProbe, DescriptorsThatAreNoInheritedLineDoNotAnswer) {
  char path[] = "/tmp/qn_fd_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  SocketPair before;
  ASSERT_GE(before.door, 0);
  Env env;
  SystemClock clock;
  DiagCapture reasons;
  StandardErrorOf([&] {
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    SocketPair later;  // opened after the driver took its note
    ASSERT_GE(later.door, 0);
    env.vars["FOSSIL_PORT0"] = "fd:" + std::to_string(later.door);
    env.vars["FOSSIL_PORT1"] = "fd:" + std::to_string(file);
    env.vars["FOSSIL_PORT2"] = "fd:" + std::to_string(before.door);
    EXPECT_FALSE(Init(f, 0));
    EXPECT_FALSE(Init(f, 1));
    EXPECT_TRUE(Init(f, 2)) << reasons.All();
  });
  close(file);
  const std::string all = reasons.All();
  EXPECT_NE(all.find("was not open when the door started"), std::string::npos) << all;
  EXPECT_NE(all.find("is a regular file, not a socket, terminal or FIFO"), std::string::npos) << all;
}

TEST(FossilProbe, WhichPortsAreTheCallersStdio) {
  Env env;
  env.vars["FOSSIL_PORT1"] = "fd:9";
  env.vars["FOSSIL_PORT2"] = "telnet:stdio";
  env.vars["FOSSIL_PORT3"] = "/dev/ttyS0";
  SystemClock clock;
  LineFossil f(clock, env.fn(), kTxTimeoutMs);
  EXPECT_TRUE(f.PortIsStdio(0));  // unset: the default
  EXPECT_FALSE(f.PortIsStdio(1));
  EXPECT_TRUE(f.PortIsStdio(2));
  EXPECT_FALSE(f.PortIsStdio(3));
}

// --------------------------------------- what the drop file says of the line

struct CharsetCase {
  const char* what;
  const char* env;         // FOSSIL_PORT0 in front of fd:N; nullptr: not set, the drop file's line
  PortSpec::Charset file;  // the drop file's character set
  const char* answer;      // what the terminal answers a probe, before it is even read
  bool probe, utf8;
};

// The drop file's character set holds unless the port's value has a utf8:
// or auto: of its own.
TEST(DropFileLine, ItsCharacterSetUnlessTheValueHasOneOfItsOwn) {
  const CharsetCase cases[] = {
      {"the drop file's line, UTF-8", nullptr, PortSpec::kUtf8, "", false, true},
      {"the drop file's line, code page 437", nullptr, PortSpec::kCp437, "", false, false},
      {"the drop file's line, asked", nullptr, PortSpec::kAuto, "\x1b[1;2R", true, true},
      {"FOSSIL_PORT0 without a prefix takes the file's", "", PortSpec::kUtf8, "", false, true},
      {"telnet: is no character set", "telnet:", PortSpec::kUtf8, "", false, true},
      {"utf8: of the value's own", "utf8:", PortSpec::kCp437, "", false, true},
      {"auto: of the value's own", "auto:", PortSpec::kUtf8, "\x1b[1;3R", true, false},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair sp;
    ASSERT_GE(sp.door, 0);
    if (*c.answer) WriteAll(sp.peer, c.answer);
    Env env;
    const std::string line = "fd:" + std::to_string(sp.door);
    if (c.env) env.vars["FOSSIL_PORT0"] = c.env + line;
    SystemClock clock;
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    if (!c.env) f.SetDefaultPort(0, line);
    f.SetDefaultCharset(0, c.file);
    ASSERT_TRUE(Init(f));
    EXPECT_EQ(f.SendsUtf8(), c.utf8);
    const std::string probe = std::string(kCharsetProbe) + kCharsetProbeWipe;
    if (c.probe) {
      EXPECT_EQ(ReadPeer(sp.peer, probe.size()), probe);
    }
    ASSERT_TRUE(Send(f, "\x18"));
    Flush(f);
    EXPECT_EQ(ReadPeer(sp.peer, c.utf8 ? 3 : 1), c.utf8 ? "\xE2\x86\x91" : "\x18");
  }
}

// A line the drop file named that the door cannot open is no line, told
// to the sysop with the reason, unless FOSSIL_PORT0 names one; a line the
// drop file names after it takes its place.
TEST(DropFileLine, ALineTheDoorCannotOpenIsNoneUnlessFossilPort0NamesOne) {
  {
    DiagCapture reasons;
    Env env;
    SystemClock clock;
    const std::string err = StandardErrorOf([&] {
      LineFossil f(clock, env.fn(), kTxTimeoutMs);
      f.RefuseDefaultPort(0, "serial COM1", "no such line here");
      EXPECT_FALSE(f.PortIsStdio(0));
      EXPECT_FALSE(f.IsLine(0, 0));
      EXPECT_FALSE(Init(f));
    });
    const std::string told = "FOSSIL_PORT0 not set, the drop file's line serial COM1: no such line here";
    EXPECT_EQ(reasons.lines, std::vector<std::string>{told});
    EXPECT_NE(err.find(told), std::string::npos) << err;
  }
  SocketPair sp;
  ASSERT_GE(sp.door, 0);
  const std::string line = "fd:" + std::to_string(sp.door);
  {
    Env env;
    env.vars["FOSSIL_PORT0"] = line;
    SystemClock clock;
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    f.RefuseDefaultPort(0, "serial COM1", "no such line here");
    EXPECT_TRUE(Init(f));
  }
  {
    Env env;
    SystemClock clock;
    LineFossil f(clock, env.fn(), kTxTimeoutMs);
    f.RefuseDefaultPort(0, "serial COM1", "no such line here");
    f.SetDefaultPort(0, line);
    EXPECT_TRUE(Init(f));
  }
}

}  // namespace
