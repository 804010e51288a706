// Console output: what reaches the caller and the sysop's screen, colour
// and cursor sequences, clears, and keeping clear of the status line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"

namespace {

const std::string kEsc = "\x1b";

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    d.info.MinutesLeft = 100;
    DoorCheckTime(d);  // the first check counts a minute; get it behind us
    r.fossil.calls.clear();
  }
  // Fills rows 1-23 of the local screen with a letter per row.
  void FillTextRows() {
    for (int row = 1; row <= 23; ++row)
      for (int c = 1; c <= 80; ++c) r.sys.video.Put(c, row, Cell{static_cast<std::uint8_t>('a' + row - 1), 0x07});
  }
  bool RowBlank(int row) { return r.Row(row) == std::string(80, ' '); }

  Rig r;
  Door& d = r.door;
};

struct SetColorCase {
  int graphics;
  bool local;
  bool snoop;
  const char* sent;
  std::uint8_t local_attr;  // the sysop's console attribute afterwards
};

TEST_F(Output, SetColorByModeAndLine) {
  const SetColorCase cases[] = {
      {1, false, true, "\x1b[0;1;31;40m", 0x0C},
      {1, false, false, "\x1b[0;1;31;40m", 0x0C},  // local colours follow, whatever Snoop says
      {1, true, true, "", 0x0C},
      {0, false, true, "", 0x07},  // plain: nothing at all
      {5, false, true, "", 0x07},  // ANSI without colour: nothing
      {0, true, true, "", 0x07},
  };
  for (const SetColorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "graphics " << c.graphics << " local " << c.local << " snoop " << c.snoop);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    rig.door.info.Graphics = static_cast<GraphicsMode>(c.graphics);
    rig.door.info.LocalMode = c.local;
    rig.door.Snoop = c.snoop;
    DoorSetColor(rig.door, Color::Fg(12));
    EXPECT_EQ(rig.fossil.sent, c.sent);
    EXPECT_EQ(rig.sys.console.attribute(), c.local_attr);
    EXPECT_EQ(rig.door.CurrentColor, Color::Fg(15));  // never changed by DoorSetColor
    if (c.local) {
      EXPECT_TRUE(rig.fossil.calls.empty());
    }
  }
}

TEST_F(Output, AWriteInTheCurrentColourSendsNoSequence) {
  DoorInit(d);
  r.Remote(1);
  r.fossil.sent.clear();
  DoorWrite(d, Color::Fg(15), "A");
  EXPECT_EQ(r.fossil.sent, "A");

  r.fossil.sent.clear();
  DoorWrite(d, Color::Fg(14), "A");
  EXPECT_EQ(r.fossil.sent, kEsc + "[0;1;33;40mA");
  EXPECT_EQ(d.CurrentColor, Color::Fg(14));

  r.fossil.sent.clear();
  DoorWrite(d, Color::Fg(14), "B");
  EXPECT_EQ(r.fossil.sent, "B");

  r.fossil.sent.clear();
  DoorWrite(d, Color::Fg(14).Blink(), "C");  // blink alone differs
  EXPECT_EQ(r.fossil.sent, kEsc + "[1;5;33;40mC");
}

TEST_F(Output, SetColorThenAWriteInTheCurrentColourKeepsTheNewColour) {
  r.Remote(1);
  DoorSetColor(d, Color::Fg(12));
  DoorWrite(d, d.CurrentColor, "B");
  EXPECT_EQ(r.fossil.sent, kEsc + "[0;1;31;40mB");
  Screen caller;
  caller.Feed(r.fossil.sent);
  EXPECT_EQ(caller.Ch(1, 1), 'B');
  EXPECT_EQ(caller.Attr(1, 1), 0x0C);  // bright red
  EXPECT_EQ(r.sys.video.Get(1, 1), (Cell{'B', 0x0C}));
}

TEST_F(Output, ABackgroundOfEightOrMoreShowsBlackOnTheCallersScreen) {
  r.Remote(1);
  DoorWrite(d, Color::Fg(14).On(9), "x");
  Screen caller;
  caller.Feed(r.fossil.sent);
  EXPECT_EQ(caller.Attr(1, 1), 0x0E);
  EXPECT_EQ(caller.Ch(1, 1), 'x');
}

struct WriteCase {
  bool local;
  bool snoop;
  const char* sent;
  const char* row1;  // the start of local row 1
};

TEST_F(Output, WritesReachTheCallerAndTheLocalScreen) {
  const WriteCase cases[] = {
      {false, true, "Hello", "Hello"},
      {false, false, "Hello", "     "},
      {true, true, "", "Hello"},
      {true, false, "", "Hello"},  // a local call is always shown
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "local " << c.local << " snoop " << c.snoop);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    if (!c.local) rig.Remote(0);
    rig.door.Snoop = c.snoop;
    DoorWrite(rig.door, Color::Fg(15), "Hello");
    EXPECT_EQ(rig.fossil.sent, c.sent);
    EXPECT_EQ(rig.Row(1).substr(0, 5), c.row1);
    if (c.local) {
      EXPECT_TRUE(rig.fossil.calls.empty()) << "a local call never reaches the FOSSIL";
    }
  }
}

TEST_F(Output, BelBeepsOnlyWhereTheCallerIsNot) {
  r.Remote(0);
  DoorWrite(d, Color::Fg(15), "a\ab");
  EXPECT_EQ(r.fossil.sent, "a\ab");
  EXPECT_EQ(r.presenter.beeps, 0);
  EXPECT_EQ(r.Row(1).substr(0, 3), "ab ");

  Rig local;
  local.door.info.MinutesLeft = 100;
  DoorWrite(local.door, Color::Fg(15), "a\ab");
  EXPECT_EQ(local.presenter.beeps, 1);
  EXPECT_EQ(local.fossil.sent, "");
}

struct GotoCase {
  int graphics, row, col;
  const char* sent;
};

TEST_F(Output, GotoXYByMode) {
  const GotoCase cases[] = {
      {0, 5, 12, ""},
      {1, 5, 12, "\x1b[5;12H"},
      {5, 5, 12, "\x1b[5;12H"},
      {1, 25, 80, "\x1b[25;80H"},
      {1, 26, 1, ""},  // beyond the screen: ignored
      {1, 1, 81, ""},
      {1, 1, 1, "\x1b[1;1H"},
      // Below the screen's range nothing is refused: sent as Str writes them.
      {1, 0, 10, "\x1b[0;10H"},
      {1, -3, 7, "\x1b[-3;7H"},
      {1, 10, -2147483647 - 1, "\x1b[10;-2147483648H"},
  };
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.graphics << " " << c.row << "," << c.col);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    rig.Remote(c.graphics);
    DoorGotoXY(rig.door, {c.col, c.row});
    EXPECT_EQ(rig.fossil.sent, c.sent);
  }
}

// A piece at a place is the cursor move and the text it always was, in
// one send: the same bytes to the caller and the same local screen,
// whatever the mode, place and text.
TEST(WriteAt, TheSameAsAMoveAndAWrite) {
  struct Case {
    int graphics;
    bool local;
    int row, col;
    std::string text;
  };
  const std::string long_text(300, 'L');
  const Case cases[] = {
      {1, false, 5, 12, "abc"},      {1, false, 26, 1, "off the screen"},
      {0, false, 5, 12, "plain"},    {1, true, 7, 3, "local"},
      {1, false, 3, 3, "bell\a!"},   {1, false, 1, 1, long_text},
      {1, false, -3, 7, "negative"}, {5, false, 25, 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.graphics << (c.local ? " local " : " ") << c.row << "," << c.col << " "
                                      << c.text.size());
    Rig pair, one;
    for (Rig* r : {&pair, &one}) {
      r->door.info.MinutesLeft = 100;
      if (!c.local) r->Remote(c.graphics);
      r->door.info.Graphics = static_cast<GraphicsMode>(c.graphics);
      r->door.CurrentColor = Color::Fg(12).On(1);
    }
    DoorGotoXY(pair.door, {c.col, c.row});
    DoorWrite(pair.door, pair.door.CurrentColor, c.text);
    door_write_at(one.door, {c.col, c.row}, c.text);
    EXPECT_EQ(one.fossil.sent, pair.fossil.sent);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(one.Row(row), pair.Row(row)) << "row " << row;
    EXPECT_EQ(one.sys.video.cursor_col, pair.sys.video.cursor_col);
    EXPECT_EQ(one.sys.video.cursor_row, pair.sys.video.cursor_row);
    EXPECT_EQ(one.presenter.beeps, pair.presenter.beeps);
  }
}

TEST_F(Output, GotoXYMovesTheLocalCursorOnlyThroughTheConsole) {
  r.Remote(1);
  DoorGotoXY(d, {12, 5});
  EXPECT_EQ(r.sys.video.cursor_row, 5);
  EXPECT_EQ(r.sys.video.cursor_col, 12);
  d.Snoop = false;
  DoorGotoXY(d, {3, 9});
  EXPECT_EQ(r.sys.video.cursor_row, 5);  // the sysop's cursor stays
  EXPECT_EQ(r.sys.video.cursor_col, 12);
  EXPECT_EQ(r.fossil.sent, kEsc + "[5;12H" + kEsc + "[9;3H");
}

struct ClearCase {
  int graphics;
  bool local;
  Color current;
  const char* sent;
  Color after;
};

TEST_F(Output, ClearScreenByMode) {
  const Color white = Color::Fg(15), yellow = Color::Fg(14).On(1);
  const ClearCase cases[] = {
      {0, false, yellow, "\f", yellow},
      {0, true, yellow, "", yellow},
      {1, false, white, "\x1b[2J\x1b[H", white},
      {1, false, yellow, "\x1b[0;1;37;40m\x1b[2J\x1b[H", white},
      {5, false, yellow, "\x1b[2J\x1b[H", white},  // no colour sequence in mode 5, but white is current
      {1, true, yellow, "", white},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "graphics " << c.graphics << " local " << c.local);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    rig.door.info.Graphics = static_cast<GraphicsMode>(c.graphics);
    rig.door.info.LocalMode = c.local;
    rig.door.CurrentColor = c.current;
    rig.sys.video.Fill('x', 0x1E);
    rig.sys.video.SetCursor(40, 12);
    DoorClearScreen(rig.door);
    EXPECT_EQ(rig.fossil.sent, c.sent);
    EXPECT_EQ(rig.door.CurrentColor, c.after);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rig.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(rig.sys.video.cursor_row, 1);
    EXPECT_EQ(rig.sys.video.cursor_col, 1);
  }
}

TEST_F(Output, ClearScreenWithTheStatusLineShownSendsFormFeedAndKeepsTheBar) {
  for (int graphics : {0, 1, 5}) {
    SCOPED_TRACE(graphics);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    rig.Remote(graphics);
    rig.door.StatusLineVisible = true;
    DrawStatusLine(rig.door);
    for (int row = 1; row <= 23; ++row) rig.sys.video.Put(5, row, Cell{'z', 0x0E});
    rig.sys.video.SetCursor(30, 20);
    DoorClearScreen(rig.door);
    EXPECT_EQ(rig.fossil.sent, "\f");  // even to an ANSI caller
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(rig.Row(row), std::string(80, ' ')) << row;
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(rig.sys.video.Get(c, 24).attr, 0x70) << c;
      EXPECT_EQ(rig.sys.video.Get(c, 25).attr, 0x70) << c;
    }
    EXPECT_EQ(rig.sys.video.cursor_row, 1);
    EXPECT_EQ(rig.sys.video.cursor_col, 1);
    // Cleared in light grey on black, whatever colour the text had.
    EXPECT_EQ(rig.sys.video.Get(5, 10).attr, 0x07);
  }
}

TEST_F(Output, ClearScreenWithTheStatusLineAndSnoopOffLeavesTheLocalText) {
  r.Remote(1);
  d.StatusLineVisible = true;
  d.Snoop = false;
  FillTextRows();
  r.sys.video.SetCursor(30, 20);
  DoorClearScreen(d);
  EXPECT_EQ(r.fossil.sent, "\f");
  EXPECT_EQ(r.Row(7), std::string(80, 'g'));
  EXPECT_EQ(r.sys.video.cursor_row, 1);
  EXPECT_EQ(r.sys.video.cursor_col, 1);
}

TEST_F(Output, WriteLnReachingRow24ScrollsRowsOneToTwentyThree) {
  d.StatusLineVisible = true;
  DrawStatusLine(d);
  FillTextRows();
  const std::string bar24 = r.Row(24), bar25 = r.Row(25);
  r.sys.video.SetCursor(1, 23);
  DoorWriteLn(d, Color::Fg(15), "last");
  EXPECT_EQ(r.Row(1), std::string(80, 'b'));  // everything moved up one
  EXPECT_EQ(r.Row(21), std::string(80, 'v'));
  EXPECT_EQ(r.Row(22), "last" + std::string(76, 'w'));
  EXPECT_TRUE(RowBlank(23));
  EXPECT_EQ(r.Row(24), bar24);
  EXPECT_EQ(r.Row(25), bar25);
  EXPECT_EQ(r.sys.video.cursor_row, 23);
  EXPECT_EQ(r.sys.video.cursor_col, 1);
}

TEST_F(Output, WithoutTheStatusLineNothingScrolls) {
  FillTextRows();
  r.sys.video.SetCursor(1, 23);
  DoorWriteLn(d, Color::Fg(15), "last");
  EXPECT_EQ(r.Row(1), std::string(80, 'a'));
  EXPECT_EQ(r.sys.video.cursor_row, 24);
}

TEST_F(Output, EveryLineEndKeepsClearOfTheStatusLine) {
  using Step = void (*)(Door&);
  const std::pair<const char*, Step> steps[] = {
      {"DoorWriteLn", [](Door& x) { DoorWriteLn(x, Color::Fg(15), "t"); }},
      {"DoorNewLine", [](Door& x) { DoorNewLine(x); }},
      {"DoorLocalWriteLn", [](Door& x) { DoorLocalWriteLn(x, Color::Fg(15), "t"); }},
  };
  for (const auto& [name, step] : steps) {
    for (int start_row : {23, 24}) {
      SCOPED_TRACE(::testing::Message() << name << " from row " << start_row);
      Rig rig;
      rig.door.info.MinutesLeft = 100;
      rig.door.StatusLineVisible = true;
      DrawStatusLine(rig.door);
      rig.sys.video.SetCursor(1, start_row);
      step(rig.door);
      EXPECT_EQ(rig.sys.video.cursor_row, 23);
      EXPECT_EQ(rig.sys.video.Get(40, 25).attr, 0x70);
    }
  }
}

TEST_F(Output, AWriteWithoutLineEndIntoRow24IsPutRightByTheNextLine) {
  d.StatusLineVisible = true;
  r.sys.video.SetCursor(75, 23);
  DoorWrite(d, Color::Fg(15), "0123456789");  // wraps into row 24
  EXPECT_EQ(r.sys.video.cursor_row, 24);
  DoorWriteLn(d, Color::Fg(15), "");
  EXPECT_EQ(r.sys.video.cursor_row, 23);
}

TEST_F(Output, LocalWriteLnIsForTheSysopOnly) {
  r.Remote(1);
  d.Snoop = false;
  DoorLocalWriteLn(d, Color::Fg(10), "Sysop note");
  // The colour change and the colour put back reach the caller; the text does not.
  EXPECT_EQ(r.fossil.sent, kEsc + "[0;1;32;40m" + kEsc + "[0;1;37;40m");
  EXPECT_EQ(r.Row(1).substr(0, 11), "Sysop note ");
  EXPECT_EQ(r.sys.video.Get(1, 1), (Cell{'S', 0x0A}));
  EXPECT_EQ(r.sys.video.cursor_row, 2);
  EXPECT_EQ(r.sys.console.attribute(), 0x0F);
  EXPECT_EQ(d.CurrentColor, Color::Fg(15));

  // The colour put back is the current one, whatever it is.
  r.fossil.sent.clear();
  d.CurrentColor = Color::Fg(14).On(1);
  DoorLocalWriteLn(d, Color::Fg(10), "again");
  EXPECT_EQ(r.fossil.sent, kEsc + "[0;1;32;40m" + kEsc + "[0;1;33;44m");
  EXPECT_EQ(r.sys.console.attribute(), 0x1E);

  Rig plain;
  plain.door.info.MinutesLeft = 100;
  plain.Remote(0);
  DoorLocalWriteLn(plain.door, Color::Fg(15), "banner");
  EXPECT_EQ(plain.fossil.sent, "");
  EXPECT_EQ(plain.Row(1).substr(0, 6), "banner");
}

TEST_F(Output, TextsAreCutTo255Characters) {
  r.Remote(0);
  DoorWrite(d, Color::Fg(15), std::string(300, 'x'));
  EXPECT_EQ(r.fossil.sent, std::string(255, 'x'));

  r.fossil.sent.clear();
  DoorWriteLn(d, Color::Fg(15), std::string(254, 'y'));
  EXPECT_EQ(r.fossil.sent, std::string(254, 'y') + "\r");  // the line end is cut too

  r.fossil.sent.clear();
  DoorWriteLn(d, Color::Fg(15), "ok");
  EXPECT_EQ(r.fossil.sent, "ok\r\n");
}

TEST_F(Output, NewLineGoesToTheCallerAndAsSnoopSaysLocally) {
  r.Remote(1);
  r.sys.video.SetCursor(10, 5);
  DoorNewLine(d);
  EXPECT_EQ(r.fossil.sent, "\r\n");
  EXPECT_EQ(r.sys.video.cursor_row, 6);
  EXPECT_EQ(r.sys.video.cursor_col, 1);

  d.Snoop = false;
  r.sys.video.SetCursor(10, 5);
  DoorNewLine(d);
  EXPECT_EQ(r.fossil.sent, "\r\n\r\n");
  EXPECT_EQ(r.sys.video.cursor_row, 5);
  EXPECT_EQ(r.sys.video.cursor_col, 10);
}

TEST_F(Output, CharactersAreSentUntranslated) {
  r.Remote(0);
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 7 && b != 27) all.push_back(static_cast<char>(b));
  DoorWrite(d, Color::Fg(15), all.substr(0, 200));
  DoorWrite(d, Color::Fg(15), all.substr(200));
  EXPECT_EQ(r.fossil.sent, all);
}

// The caller's line as the door's time checks meet it during a screen: each
// byte it takes moves the fake clock on by its time on the wire (a real line
// makes the door wait as long), and it may lose the carrier once it has
// taken so many bytes. Counts the carrier checks.
class TimedLine final : public FossilDriver {
 public:
  TimedLine(FakeFossil& fossil, FakeClock& clock) : fossil_(fossil), clock_(clock) {}
  void Int14(Regs& r) override { fossil_.Int14(r); }
  std::size_t Transmit(int port, const std::uint8_t* p, std::size_t n, bool wait_room) override {
    for (std::size_t i = 0; i < n; ++i) {
      if (carrier_until >= 0 && static_cast<long>(fossil_.sent.size()) >= carrier_until) fossil_.carrier = false;
      FossilDriver::Transmit(port, p + i, 1, wait_room);
      if (ms_per_byte > 0) clock_.Advance(ms_per_byte);
    }
    return n;
  }
  bool Carrier(int port) override {
    ++carrier_checks;
    return FossilDriver::Carrier(port);
  }
  int ms_per_byte = 0;
  long carrier_until = -1;  // the carrier drops once this many bytes went
  int carrier_checks = 0;

 private:
  FakeFossil& fossil_;
  FakeClock& clock_;
};

// A remote ANSI caller on a TimedLine.
struct LineRig {
  LineRig() {
    door.info.LocalMode = false;
    door.info.Graphics = GraphicsMode::kAnsi;
    door.info.MinutesLeft = 100;
    SetSignalHangup(false);
  }
  ~LineRig() { SetSignalHangup(false); }
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  TimedLine line{fossil, clock};
  Platform sys{clock, waiter, line};
  Door door{sys,
            [](const char* name) -> const char* { return std::string_view(name) == "KV_CONSOLE" ? "none" : nullptr; }};
  int Ends(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnd& e) {
      return e.code;
    }
    return -1;
  }
};

// A playing screen's worth of short pieces, as the game draws one: a
// cursor move, a colour and a few characters each, 25 rows of 12.
void DrawPieces(Door& d, const std::function<void()>& after_each = {}) {
  for (int row = 1; row <= 25; ++row) {
    for (int piece = 0; piece < 12; ++piece) {
      DoorGotoXY(d, {1 + piece * 6, row});
      DoorWrite(d, Color::Fg(9 + (row + piece) % 7), "piece");
      if (after_each) after_each();
    }
  }
}

// A long screen reads the clock and asks for the carrier a few times per
// kilobyte, not on every one of its hundreds of fragments.
TEST(ScreenChecks, AScreenOfShortPiecesChecksTimeAndCarrierPerKilobyte) {
  LineRig r;
  DoorCheckTime(r.door);
  const long now0 = r.clock.now_reads, steady0 = r.clock.steady_reads;
  const int carrier0 = r.line.carrier_checks;
  DrawPieces(r.door);
  const std::size_t bytes = r.fossil.sent.size();
  ASSERT_GT(bytes, 2 * Door::kTimeCheckEveryBytes);
  const long most = static_cast<long>(bytes / Door::kTimeCheckEveryBytes) + 2;
  EXPECT_LE(r.clock.now_reads - now0, most) << bytes << " bytes";
  EXPECT_LE(r.clock.steady_reads - steady0, most);
  EXPECT_LE(r.line.carrier_checks - carrier0, most);
  EXPECT_GE(r.line.carrier_checks - carrier0, static_cast<int>(bytes / Door::kTimeCheckEveryBytes))
      << "the carrier is still asked for as the screen goes out";
}

// A minute that ends while a screen goes out over a slow line is counted
// once, by the write right after it: the limit ends the call there.
TEST(ScreenChecks, AMinuteBoundaryInsideALongScreen) {
  for (int left : {1, 10}) {
    LineRig r;
    r.clock.Set(2026, 12, 22, 10, 30, 59);
    r.door.info.MinutesLeft = static_cast<std::int16_t>(left + 1);
    DoorCheckTime(r.door);  // the first check counts 10:30
    ASSERT_EQ(r.door.info.MinutesLeft, left);
    r.line.ms_per_byte = 1;  // the minute ends once 1,000 bytes have gone
    constexpr std::size_t kBoundary = 1000;
    const int code = r.Ends([&] { DrawPieces(r.door); });
    if (left == 1) {
      EXPECT_EQ(code, 2) << "the time limit ends the call inside the screen";
      EXPECT_EQ(r.door.info.MinutesLeft, 0);
      EXPECT_GE(r.fossil.sent.size(), kBoundary);
      EXPECT_LE(r.fossil.sent.size(), kBoundary + 40) << "ended within a piece of the minute's end";
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_GT(r.fossil.sent.size(), 2 * kBoundary) << "the screen lasts past the minute";
      EXPECT_EQ(r.door.info.MinutesLeft, left - 1) << "one minute, counted once";
    }
  }
}

// A caller who hangs up in the middle of a screen is sent at most one more
// screen (80 by 25) before the call ends; a hang-up signal ends it at the
// next piece.
TEST(ScreenChecks, CarrierLostInTheMiddleOfAScreen) {
  struct Case {
    const char* what;
    bool signal;
    std::size_t most_after;
  };
  const Case cases[] = {{"carrier drops", false, 80 * 25}, {"hang-up signal", true, 40}};
  for (const Case& c : cases) {
    LineRig r;
    DoorCheckTime(r.door);
    constexpr long kLostAt = 700;
    if (!c.signal) r.line.carrier_until = kLostAt;
    const int code = r.Ends([&] {
      for (int screen = 0; screen < 5; ++screen) {
        DrawPieces(r.door, [&] {
          if (c.signal && r.fossil.sent.size() >= static_cast<std::size_t>(kLostAt)) SetSignalHangup(true);
        });
      }
    });
    EXPECT_EQ(code, 1) << c.what;
    ASSERT_GE(r.fossil.sent.size(), static_cast<std::size_t>(kLostAt)) << c.what;
    EXPECT_LE(r.fossil.sent.size() - kLostAt, c.most_after) << c.what;
  }
}

// The status line on the sysop's screen is redrawn in each new five-second
// slot while a long screen goes out, and not in between.
TEST(ScreenChecks, TheStatusLineRefreshesEveryFiveSecondsDuringALongScreen) {
  LineRig r;
  r.door.StatusLineVisible = true;
  DoorCheckTime(r.door);
  r.line.ms_per_byte = 2;  // a screen of about 4,000 bytes takes 8 s
  std::vector<std::int64_t> redrawn;
  const std::int64_t start = r.clock.ms();
  auto mark = [&] { r.sys.video.Put(80, 25, Cell{'X', 0x70}); };
  mark();
  for (int screen = 0; screen < 2; ++screen) {
    DrawPieces(r.door, [&] {
      if (r.sys.video.Get(80, 25).ch != 'X') {
        redrawn.push_back(r.clock.ms() - start);
        mark();
      }
    });
  }
  ASSERT_GE(r.clock.ms() - start, 15000);
  // Each redraw comes within one piece (a cursor move, a colour and five
  // characters: under 40 bytes) of its slot's start, once per slot.
  ASSERT_FALSE(redrawn.empty());
  for (std::size_t i = 0; i < redrawn.size(); ++i) {
    EXPECT_LT(redrawn[i] % 5000, 40 * r.line.ms_per_byte) << redrawn[i];
    if (i > 0) {
      EXPECT_EQ(redrawn[i] / 5000, redrawn[i - 1] / 5000 + 1) << "one per slot";
    }
  }
  EXPECT_EQ(redrawn.size(), static_cast<std::size_t>((r.clock.ms() - start) / 5000));
}

}  // namespace
