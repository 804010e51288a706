// The FOSSIL calls: probing and initialisation, transmit with the room poll
// and the time-out, status bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_api.h"
#include "fakes.h"

namespace {

// One driver call cut down to its function number (AH) and DX, so that whole sequences can be
// compared with ==.
struct Call {
  std::uint8_t fn;
  std::uint16_t dx;
  friend bool operator==(const Call&, const Call&) = default;
};

// AL and BX are dropped here; tests that care about them look at the raw registers in f.calls.
std::vector<Call> Calls(const FakeFossil& f) {
  std::vector<Call> out;
  for (const Regs& r : f.calls) out.push_back(Call{r.ah(), r.dx});
  return out;
}

// Makes failures readable: a probe shows as "1C/00FF ".
std::string Show(const std::vector<Call>& calls) {
  std::string s;
  char buf[32];
  for (const Call& c : calls) {
    std::snprintf(buf, sizeof buf, "%02X/%04X ", c.fn, c.dx);
    s += buf;
  }
  return s;
}

// Without Remote the rig is a local call. The driver counts as present although nobody asked it,
// so callers need no special case for local mode.
TEST(FossilInit, LocalModeMakesNoCall) {
  Rig r;
  EXPECT_TRUE(FossilInit(r.door));
  EXPECT_TRUE(r.door.fossil_present);
  EXPECT_TRUE(r.fossil.calls.empty());
}

struct DriverCase {
  const char* name;
  bool answers_1c, answers_04, port_opens;
  std::uint8_t port;
  bool present;
  std::vector<Call> calls;  // up to the initialisation of the port
};

TEST(FossilInit, ProbesThenInitialisesThePort) {
  // DX 00FF is the probe and the port number follows in a second call. A driver that answers 1Ch
  // is never asked 04h: port 3 gives 1C/00FF, 1C/0003. If neither answers, 04h is still tried on
  // the port itself before the driver counts as absent. An answered probe is not enough either:
  // the port must open.
  const DriverCase cases[] = {
      {"answers 1Ch", true, true, true, 0, true, {{0x1C, 0x00FF}, {0x1C, 0}}},
      {"answers 1Ch, port 3", true, false, true, 3, true, {{0x1C, 0x00FF}, {0x1C, 3}}},
      {"answers only 04h", false, true, true, 1, true, {{0x1C, 0x00FF}, {0x04, 0x00FF}, {0x04, 1}}},
      {"answers nothing", false, false, true, 0, false, {{0x1C, 0x00FF}, {0x04, 0x00FF}, {0x04, 0}}},
      {"port does not open", true, true, false, 0, false, {{0x1C, 0x00FF}, {0x1C, 0}}},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.Remote(1);
    r.door.info.ComPort = c.port;
    r.fossil.answers_1c = c.answers_1c;
    r.fossil.answers_04 = c.answers_04;
    r.fossil.port_opens = c.port_opens;
    EXPECT_EQ(FossilInit(r.door), c.present);
    EXPECT_EQ(r.door.fossil_present, c.present);
    std::vector<Call> got = Calls(r.fossil);
    // The size must be checked first, because the range built below would otherwise run past the
    // end of got.
    ASSERT_GE(got.size(), c.calls.size()) << Show(got);
    EXPECT_EQ(std::vector<Call>(got.begin(), got.begin() + static_cast<long>(c.calls.size())), c.calls) << Show(got);
    for (const Regs& reg : r.fossil.calls) EXPECT_EQ(reg.bx, 0);
    // Anything after the initialisation is the flow-control switch for the
    // caller's port, and only for a driver that is there.
    for (std::size_t i = c.calls.size(); i < got.size(); ++i) {
      EXPECT_TRUE(c.present);
      EXPECT_EQ(got[i], (Call{0x0F, c.port}));
      EXPECT_EQ(r.fossil.calls[i].al(), 0x02);
    }
  }
}

TEST(FossilInit, FlowControlForTheCallersPortOnlyWhenNotBuffered) {
  for (bool buffered : {false, true}) {
    Rig r;
    r.Remote(1);
    r.door.info.ComPort = 2;
    // Must be set before FossilInit, which decides on flow control from it.
    r.door.OutputBuffered = buffered;
    ASSERT_TRUE(FossilInit(r.door));
    EXPECT_EQ(r.fossil.flow_control_calls, buffered ? 0 : 1);
  }
}

TEST(FossilSend, ATransmitTimeOutEndsWithCode7) {
  Rig r;
  r.Remote(1);
  // Leaves enough minutes, with the first already counted, that the time check in DoorWrite cannot
  // end the call with code 2 instead.
  r.door.info.MinutesLeft = 100;
  DoorCheckTime(r.door);
  r.fossil.timeout_after = 3;
  EXPECT_EQ(r.Ends([&] { DoorWrite(r.door, Color::Fg(15), "abcdef"); }), 7);
  EXPECT_EQ(r.fossil.sent, "abc");
  // Each byte is sent before it is shown, so "d" stops the call with column 4 still blank.
  EXPECT_EQ(r.Row(1).substr(0, 4), "abc ") << "the refused byte is not shown locally either";
}

TEST(FossilSend, OutbuffOffPollsForRoomBeforeEachByteOnDoesNot) {
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered);
    Rig r;
    r.Remote(1);
    r.door.info.ComPort = 1;
    r.door.OutputBuffered = buffered;
    for (char ch : std::string("xyz")) FossilSendChar(r.door, static_cast<std::uint8_t>(ch));
    // Unbuffered, three characters make six calls, 03h and 01h in turn; buffered, just the three
    // 01h calls.
    std::vector<Call> want;
    for (int i = 0; i < 3; ++i) {
      if (!buffered) want.push_back({0x03, 1});
      want.push_back({0x01, 1});
    }
    EXPECT_EQ(Calls(r.fossil), want) << Show(Calls(r.fossil));
    EXPECT_EQ(r.fossil.sent, "xyz");
    // The first transmit is call 1 when a status poll precedes it, and call 0 when buffered.
    EXPECT_EQ(r.fossil.calls[1 - (buffered ? 1 : 0)].al(), 'x');
  }
}

// A driver that has no room for the first few polls.
class SlowFossil final : public FossilDriver {
 public:
  int busy_polls = 3;
  int status_calls = 0;
  std::string sent;
  void Int14(Regs& r) override {
    if (r.ah() == fossil::kStatus) {
      ++status_calls;
      // The old value is compared and then lowered: polls one to three see 3, 2 and 1 and find no
      // room, and the fourth sees 0 and finds it.
      const bool room = busy_polls-- <= 0;
      // Carrier is reported in every answer, so the room bit is all that changes while the sender
      // waits.
      r.ax = Regs::Pair(room ? fossil::kAhRoom : 0, fossil::kAlCarrier);
    } else if (r.ah() == fossil::kTransmit) {
      sent.push_back(static_cast<char>(r.al()));
      r.set_ah(fossil::kAhRoom);
    }
  }
};

TEST(FossilSend, WaitsForRoomBeforeTransmitting) {
  FakeClock clock;
  FakeWaiter waiter(clock);
  SlowFossil slow;
  Platform sys(clock, waiter, slow);
  Door d(sys, nullptr);
  // Needed because FossilSendChar makes no driver call for a local caller.
  d.info.LocalMode = false;
  FossilSendChar(d, 'q');
  EXPECT_EQ(slow.status_calls, 4);
  EXPECT_EQ(slow.sent, "q");
}

TEST(FossilStatus, CarrierAndReceivedCharacterBits) {
  Rig r;
  r.Remote(1);
  EXPECT_TRUE(FossilCarrier(r.door));
  EXPECT_FALSE(FossilCharReady(r.door));
  // The two bits are independent: a character can still be received after the carrier has dropped.
  r.fossil.carrier = false;
  EXPECT_FALSE(FossilCarrier(r.door));
  r.fossil.Type("k");
  EXPECT_TRUE(FossilCharReady(r.door));
  EXPECT_EQ(FossilReceiveChar(r.door), 'k');
  EXPECT_FALSE(FossilCharReady(r.door));
}

TEST(FossilStatus, LocalModeNeverReachesTheDriver) {
  Rig r;
  // The fake now has no carrier and a waiting key, so any answer taken from the driver would be
  // the opposite of those expected below.
  r.fossil.carrier = false;
  r.fossil.Type("k");
  EXPECT_TRUE(FossilCarrier(r.door));
  EXPECT_FALSE(FossilCharReady(r.door));
  FossilSendChar(r.door, 'x');
  r.door.info.Graphics = GraphicsMode::kAnsi;
  r.door.info.MinutesLeft = 100;
  DoorWrite(r.door, Color::Fg(14).On(1), "text");
  DoorClearScreen(r.door);
  DoorNewLine(r.door);
  // Gives DoorGetKey something to return at once instead of waiting.
  r.keyboard.Type("a");
  DoorGetKey(r.door);
  EXPECT_TRUE(r.fossil.calls.empty());
  EXPECT_EQ(r.fossil.sent, "");
}

}  // namespace
