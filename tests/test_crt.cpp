#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform_fakes.h"

namespace {

struct CrtRig {
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  FakeKeyboard keyboard;
  Platform sys{clock, waiter, fossil};
  Crt crt{sys};
  CrtRig() {
    sys.SetKeyboard(&keyboard);
    waiter.stuck_guard = 1000;  // a wait that never ends fails the test
  }
  std::string Text(int col, int row, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(sys.video.Get(col + i, row).ch));
    return s;
  }
  std::uint8_t Attr(int col, int row) const { return sys.video.Get(col, row).attr; }
  // The exit code ReadKey ended the program with, or -1.
  int EndCode(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnd& e) {
      return e.code;
    }
    return -1;
  }
};

// A keyboard whose device is still open while its queue is empty, so a
// wait has to go on until a key is pushed.
class OpenKeyboard final : public QueuedKeyboard, public Pollable {
 public:
  Pollable* pollable() override { return this; }
  int PollFds(pollfd*, int max) override { return max > 0 ? 1 : 0; }
  void OnPoll(const pollfd*, int) override {}
  bool HasInput() override { return !queue_.empty(); }
};

TEST(CrtAttr, ColourCallsChangeOnlyTheirPart) {
  struct Case {
    std::uint8_t start;
    bool foreground;
    int color;
    std::uint8_t want;
  } cases[] = {
      {0x07, false, 1, 0x17},                                   // background set, foreground kept
      {0x1F, false, 8, 0x0F},                                   // background 8 is black
      {0x1F, false, 15, 0x7F},                                  // only three background bits
      {0x8E, false, 3, 0xBE},                                   // blink survives a background change
      {0x17, true, 15, 0x1F},                                   // foreground set, background kept
      {0x9F, true, 4, 0x14},                                    // a foreground change clears blink
      {0x10, true, 128 + 4, 0x94}, {0x10, true, 16 + 3, 0x13},  // bits 4-6 of a colour are dropped
  };
  for (const Case& c : cases) {
    CrtRig r;
    r.crt.SetTextAttr(c.start);
    if (c.foreground) {
      r.crt.TextColor(c.color);
    } else {
      r.crt.TextBackground(c.color);
    }
    EXPECT_EQ(r.crt.TextAttr(), c.want) << "start " << int(c.start) << " colour " << c.color;
    EXPECT_EQ(r.sys.bios.text_attr, c.want);  // the BIOS clears agree
  }
}

TEST(CrtWrite, TextGoesToTheCursorInTheAttribute) {
  CrtRig r;
  r.crt.SetTextAttr(0x1E);
  r.crt.GotoXY(10, 5);
  r.crt.Write("Hi\xB0");
  EXPECT_EQ(r.Text(10, 5, 3), "Hi\xB0");
  for (int c = 10; c < 13; ++c) EXPECT_EQ(r.Attr(c, 5), 0x1E);
  EXPECT_EQ(r.Attr(13, 5), 0x07);  // nothing written beyond the text
  EXPECT_EQ(r.crt.WhereX(), 13);
  EXPECT_EQ(r.crt.WhereY(), 5);
}

TEST(CrtWrite, ControlBytesMoveTheCursor) {
  CrtRig r;
  int beeps = 0;
  r.sys.console.on_beep = [&] { ++beeps; };
  r.crt.GotoXY(5, 3);
  r.crt.Write("ab\bX");  // backspace steps back without erasing
  EXPECT_EQ(r.Text(5, 3, 2), "aX");
  r.crt.Write("\rZ");
  EXPECT_EQ(r.Text(1, 3, 1), "Z");
  r.crt.Write("\n");
  EXPECT_EQ(r.crt.WhereX(), 2);  // LF keeps the column
  EXPECT_EQ(r.crt.WhereY(), 4);
  r.crt.Write("\a");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(r.crt.WhereX(), 2);
  EXPECT_EQ(r.Text(2, 4, 1), " ");
  r.crt.GotoXY(1, 6);
  r.crt.Write("\b\x1B");  // no step back from column 1; ESC is a glyph
  EXPECT_EQ(r.Text(1, 6, 1), "\x1B");
  r.crt.WriteLn("q");
  EXPECT_EQ(r.crt.WhereX(), 1);
  EXPECT_EQ(r.crt.WhereY(), 7);
}

TEST(CrtWrite, WrapsAtColumn80AndScrollsBelowRow25) {
  CrtRig r;
  r.crt.GotoXY(79, 2);
  r.crt.Write("abc");
  EXPECT_EQ(r.Text(79, 2, 2), "ab");
  EXPECT_EQ(r.Text(1, 3, 1), "c");

  r.crt.GotoXY(1, 1);
  r.crt.Write("top");
  r.crt.GotoXY(1, 25);
  r.crt.Write("bottom");
  r.crt.SetTextAttr(0x20);
  r.crt.GotoXY(80, 25);
  r.crt.Write("!");                   // the last cell: the cursor wraps off the screen
  EXPECT_EQ(r.Text(1, 1, 3), "   ");  // the top row scrolled away
  EXPECT_EQ(r.Text(1, 24, 6), "bottom");
  EXPECT_EQ(r.Text(80, 24, 1), "!");
  EXPECT_EQ(r.Attr(1, 25), 0x20);  // the new row is blank in the attribute
  EXPECT_EQ(r.crt.WhereX(), 1);
  EXPECT_EQ(r.crt.WhereY(), 25);
}

TEST(CrtCursor, PositionsOffTheScreenAreIgnored) {
  CrtRig r;
  r.crt.GotoXY(7, 8);
  for (auto [c, row] : std::vector<std::pair<int, int>>{{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
    r.crt.GotoXY(c, row);
    EXPECT_EQ(r.crt.WhereX(), 7);
    EXPECT_EQ(r.crt.WhereY(), 8);
  }
  r.crt.GotoXY(80, 25);
  EXPECT_EQ(r.crt.WhereX(), 80);
  EXPECT_EQ(r.crt.WhereY(), 25);
}

TEST(CrtClear, ScreenLineAndRectangleInTheAttribute) {
  CrtRig r;
  r.sys.video.Fill('x', 0x07);
  r.crt.SetTextAttr(0x70);
  r.crt.ClearRect(3, 4, 6, 5);
  EXPECT_EQ(r.Text(2, 4, 6), "x    x");
  EXPECT_EQ(r.Text(2, 5, 6), "x    x");
  EXPECT_EQ(r.Text(3, 6, 4), "xxxx");
  EXPECT_EQ(r.Text(3, 3, 4), "xxxx");
  EXPECT_EQ(r.Attr(3, 4), 0x70);
  EXPECT_EQ(r.Attr(6, 5), 0x70);
  EXPECT_EQ(r.Attr(7, 5), 0x07);

  r.crt.GotoXY(75, 9);
  r.crt.SetTextAttr(0x1F);
  r.crt.ClrEol();
  EXPECT_EQ(r.Text(74, 9, 7), "x      ");
  EXPECT_EQ(r.Attr(80, 9), 0x1F);
  EXPECT_EQ(r.crt.WhereX(), 75);

  r.crt.SetTextAttr(0x07);
  r.crt.ClrScr();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(r.Text(1, row, 80), std::string(80, ' '));
  EXPECT_EQ(r.Attr(80, 25), 0x07);
  EXPECT_EQ(r.crt.WhereX(), 1);
  EXPECT_EQ(r.crt.WhereY(), 1);
}

TEST(CrtReadKey, GivesEveryByteOfExtendedKeys) {
  CrtRig r;
  r.keyboard.Type("a");
  r.keyboard.PushExtended(75);
  r.keyboard.Push(13);
  EXPECT_TRUE(r.crt.KeyPressed());
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) got.push_back(r.crt.ReadKey());
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 75, 13}));
  EXPECT_FALSE(r.crt.KeyPressed());
}

TEST(CrtReadKey, BlocksInThePlatformWaitUntilAKeyComes) {
  CrtRig r;
  OpenKeyboard open;
  r.sys.SetKeyboard(&open);
  r.waiter.stuck_guard = 100;
  r.clock.At(90 * 60 * 1000, [&] { open.Push('k'); });  // an hour and a half
  const std::int64_t start = r.clock.ms();
  EXPECT_EQ(r.crt.ReadKey(), 'k');
  EXPECT_EQ(r.clock.ms() - start, 90 * 60 * 1000);
  // Each pass blocks for long stretches instead of spinning.
  EXPECT_GE(r.waiter.waits, 1);
  EXPECT_LE(r.waiter.waits, 100);
}

TEST(CrtReadKey, EndsTheProgramWhenNoKeyCanCome) {
  {
    CrtRig r;  // the script is used up and nothing is left to watch
    r.crt.input_gone_code = 42;
    EXPECT_EQ(r.EndCode([&] { r.crt.ReadKey(); }), 42);
  }
  {
    CrtRig r;
    r.sys.SetKeyboard(nullptr);  // a keyboard on which no key ever comes
    EXPECT_EQ(r.EndCode([&] { r.crt.ReadKey(); }), 1);
  }
  {
    CrtRig r;  // a hang-up signal while the terminal is still open
    OpenKeyboard open;
    r.sys.SetKeyboard(&open);
    r.waiter.stuck_guard = 10;
    SetSignalHangup(true);
    int code = r.EndCode([&] { r.crt.ReadKey(); });
    SetSignalHangup(false);
    EXPECT_EQ(code, 1);
  }
  {
    CrtRig r;  // keys still queued are read before the end is noticed
    r.keyboard.Type("z");
    EXPECT_EQ(r.crt.ReadKey(), 'z');
    EXPECT_EQ(r.EndCode([&] { r.crt.ReadKey(); }), 1);
  }
}

TEST(CrtReadLine, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string want;
  } cases[] = {
      {"plain", "hello\r", "hello"},
      {"empty", "\r", ""},
      {"backspace", "abc\b\bX\r", "aX"},
      {"backspace on empty", "\b\bq\r", "q"},
      {"esc clears",
       "abc\x1B"
       "de\r",
       "de"},
      {"spaces count", "  \r", "  "},
      {"code page 437", "\x82t\xE9\r", "\x82t\xE9"},
      {"control keys ignored", "a\x01\tb\n\r", "ab"},
      {"extended keys ignored", std::string("a\0Kb\0\x4D\r", 7), "ab"},
  };
  for (const Case& c : cases) {
    CrtRig r;
    r.keyboard.Type(c.keys);
    EXPECT_EQ(r.crt.ReadLine(), c.want) << c.name;
    EXPECT_EQ(r.keyboard.queued(), 0u) << c.name;
  }
}

TEST(CrtReadLine, EchoesAtTheCursorAndErasesWhatIsRemoved) {
  CrtRig r;
  r.sys.video.Fill('.', 0x70);
  r.crt.SetTextAttr(0x0F);
  r.crt.GotoXY(20, 10);
  r.keyboard.Type("abcd\b\b");
  EXPECT_EQ(r.EndCode([&] { r.crt.ReadLine(); }), 1);  // stopped mid-line
  EXPECT_EQ(r.Text(20, 10, 5), "ab  .");
  EXPECT_EQ(r.Attr(20, 10), 0x0F);
  EXPECT_EQ(r.Attr(23, 10), 0x0F);  // erased in the line's attribute
  EXPECT_EQ(r.crt.WhereX(), 22);

  r.keyboard.Type("Z\x1B");
  EXPECT_EQ(r.EndCode([&] { r.crt.ReadLine(); }), 1);
  EXPECT_EQ(r.Text(22, 10, 1), " ");  // Esc rubs out only the new line
  EXPECT_EQ(r.Text(20, 10, 2), "ab");
  EXPECT_EQ(r.crt.WhereX(), 22);

  r.keyboard.Type("OK\r");
  EXPECT_EQ(r.crt.ReadLine(), "OK");
  EXPECT_EQ(r.crt.WhereX(), 1);  // Enter ends on the next row
  EXPECT_EQ(r.crt.WhereY(), 11);
}

TEST(CrtReadLine, TakesAtMost126Characters) {
  CrtRig r;
  r.crt.GotoXY(1, 1);
  r.keyboard.Type(std::string(130, 'x') + "\b\r");
  std::string line = r.crt.ReadLine();
  EXPECT_EQ(line, std::string(125, 'x'));  // 126 taken, then one removed

  CrtRig s;
  s.keyboard.Type("abcdef\r");
  EXPECT_EQ(s.crt.ReadLine(3), "abc");
}

TEST(CrtReadLine, BackspaceFollowsTheLineAcrossAWrapAndAScroll) {
  CrtRig r;
  r.crt.GotoXY(79, 24);
  r.keyboard.Type("abc\b\b");
  EXPECT_EQ(r.EndCode([&] { r.crt.ReadLine(); }), 1);
  EXPECT_EQ(r.Text(79, 24, 2), "a ");
  EXPECT_EQ(r.Text(1, 25, 1), " ");
  EXPECT_EQ(r.crt.WhereX(), 80);
  EXPECT_EQ(r.crt.WhereY(), 24);

  CrtRig s;
  s.crt.GotoXY(79, 25);
  s.keyboard.Type("abc\b\b");  // "b" in the last cell scrolls the screen
  EXPECT_EQ(s.EndCode([&] { s.crt.ReadLine(); }), 1);
  EXPECT_EQ(s.Text(79, 24, 2), "a ");
  EXPECT_EQ(s.Text(1, 25, 1), " ");
  EXPECT_EQ(s.crt.WhereX(), 80);
  EXPECT_EQ(s.crt.WhereY(), 24);
}

}  // namespace
