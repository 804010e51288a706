// One open line on a clock of the test's: how often the line is looked at,
// when a stuck line counts as timed out, how much is taken in ahead of the
// door. Exact to the millisecond, which the driver's tests on the real
// clock cannot be.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "child_process.h"
#include "platform/line_port.h"
#include "platform/signals.h"
#include "platform_fakes.h"

namespace {

constexpr int kTimeoutMs = 300;

class PortOnATestClock : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door_ = sv[0];
    peer_ = sv[1];
    inherited_.Snapshot();
    SetSignalHangup(false);
  }
  void TearDown() override {
    port_.reset();
    close(door_);
    close(peer_);
  }
  void Open(std::size_t tx_capacity = 16384) {
    port_ = std::make_unique<LinePort>(clock_, kTimeoutMs, tx_capacity);
    const OpenResult r = port_->Open(ParsePortSpec("fd:" + std::to_string(door_)), inherited_, false, 1000);
    ASSERT_TRUE(r.ok) << r.why;
  }
  void PeerSends(const std::string& s) {
    ASSERT_EQ(send(peer_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  // Fills the door's side of the socket until it takes nothing more.
  void FillTheLine() {
    int small = 4096;
    setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string junk(4096, 'j');
    while (send(door_, junk.data(), junk.size(), MSG_DONTWAIT) > 0) {
    }
  }
  // Everything the peer has been sent so far.
  std::string PeerReads() { return ReadAvailable(peer_); }
  // Status calls until a received byte is there; how many it took (0: none came).
  int CallsUntilReady(int most) {
    for (int i = 1; i <= most; ++i) {
      port_->Carrier();
      if (port_->RxReady()) return i;
    }
    return 0;
  }

  FakeClock clock_;
  InheritedDescriptors inherited_;
  std::unique_ptr<LinePort> port_;
  int door_ = -1, peer_ = -1;
};

// The door asks for the status on every byte it writes: the line itself is
// looked at only every few calls, and no more often than every few
// milliseconds however many calls come.
TEST_F(PortOnATestClock, TheLineIsLookedAtEveryFewCallsAndMilliseconds) {
  Open();
  PeerSends("x");
  EXPECT_EQ(CallsUntilReady(1), 1) << "the first look is at once";
  EXPECT_EQ(port_->RxTake(), 'x');
  PeerSends("y");
  usleep(10000);  // on the door's side of the socket by now
  EXPECT_EQ(CallsUntilReady(1000), 0) << "looked at again within the same millisecond";
  clock_.Advance(LinePort::kServiceEveryMs - 1);
  EXPECT_EQ(CallsUntilReady(1000), 0) << "looked at again too soon";
  clock_.Advance(1);
  const int calls = CallsUntilReady(1000);
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, LinePort::kServiceEveryCalls);
  EXPECT_EQ(port_->RxTake(), 'y');
  // A clock set back does not stop the looking.
  PeerSends("z");
  usleep(10000);
  clock_.Set(2020, 1, 1, 0, 0, 0);
  EXPECT_GE(CallsUntilReady(LinePort::kServiceEveryCalls), 1);
}

// The door's own carrier check (once per burst of output, and per kilobyte
// of it) looks at the line itself whenever the last look is a few
// milliseconds old: a caller who hangs up during a long screen on a slow
// line is noticed by the next check, not sixteen checks later.
TEST_F(PortOnATestClock, TheDoorsCarrierCheckLooksAtTheLineItself) {
  Open();
  EXPECT_TRUE(port_->Carrier(true));
  close(peer_);  // a local socket's peer sees the close at once
  peer_ = -1;
  EXPECT_TRUE(port_->Carrier(true)) << "looked at again within the same millisecond";
  clock_.Advance(LinePort::kServiceEveryMs);
  EXPECT_FALSE(port_->Carrier(true)) << "the first check once the milliseconds have passed sees the hang-up";
}

// A line that takes nothing reports room, so that the transmit reports its
// time-out, exactly when the time-out has passed since it last took a byte.
TEST_F(PortOnATestClock, AStuckLineTimesOutExactlyAtItsTimeOut) {
  Open(8);
  FillTheLine();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(port_->Send('a'));
  EXPECT_FALSE(port_->Room());
  EXPECT_FALSE(port_->Stalled());
  clock_.Advance(kTimeoutMs - 1);
  EXPECT_FALSE(port_->Room());
  EXPECT_FALSE(port_->Stalled());
  clock_.Advance(1);
  EXPECT_TRUE(port_->Stalled());
  EXPECT_TRUE(port_->Room()) << "the transmit that follows must not wait";
  EXPECT_FALSE(port_->Send('b')) << "the time-out is reported";
  // The caller reads again: the line moves and the time-out counts afresh.
  for (int round = 0; round < 1000 && !port_->TxEmpty(); ++round) {
    PeerReads();
    port_->Drain();
  }
  EXPECT_TRUE(port_->TxEmpty());
  EXPECT_FALSE(port_->Stalled());
  EXPECT_TRUE(port_->Send('c'));
}

// Bytes that waited in the buffer while the program was busy were never
// offered to the line: however long ago they were queued, a line that
// takes them is no stalled one.
TEST_F(PortOnATestClock, BytesQueuedLongAgoAreNoTimeOutWhenTheLineTakesThem) {
  Open(4);
  for (char c : std::string("abcd")) ASSERT_TRUE(port_->Send(static_cast<std::uint8_t>(c)));
  clock_.Advance(100 * kTimeoutMs);
  EXPECT_TRUE(port_->Send('e'));
  port_->FlushAll();
  EXPECT_EQ(PeerReads(), "abcde");
}

// A caller who types far ahead is held at the line, not in the port:
// the port takes in its limit and a read more, and every byte comes in order.
TEST_F(PortOnATestClock, ReceivingStopsAtTheLimitAndLosesNothing) {
  Open();
  std::string typed;
  for (int i = 0; i < 20000; ++i) typed.push_back(static_cast<char>('a' + i % 26));
  PeerSends(typed);
  usleep(10000);
  for (int i = 0; i < 100; ++i) port_->Service();
  EXPECT_GE(port_->RxCount(), LinePort::kRxLimit);
  EXPECT_LT(port_->RxCount(), LinePort::kRxLimit + 1024);
  EXPECT_FALSE(port_->RxHasRoom());
  std::string got;
  for (int round = 0; round < 100000 && got.size() < typed.size(); ++round) {
    while (port_->RxReady()) got.push_back(static_cast<char>(port_->RxTake()));
    port_->Service();
  }
  EXPECT_TRUE(got == typed) << "bytes lost, repeated or reordered (" << got.size() << " of " << typed.size() << ")";
}

}  // namespace
