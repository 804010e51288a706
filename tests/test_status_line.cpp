// The sysop's status line: placeholders, the three pages, where and how the
// bar is drawn, and hiding it.
#include <gtest/gtest.h>

#include <string>

#include "door/door_api.h"
#include "fakes.h"

namespace {

// Gives each test a fresh rig and a door with known caller data. The tests change single fields,
// then build, select or draw a page and read the bar back from video memory. Pages one and two are
// built from the door data by BuildStatusPages, so changes to names must come before that call.
class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorInfo& i = d.info;
    i.UserName = "John Smith";
    i.Location = "Springfield";
    i.BaudText = "2400 BAUD,N,8,1";
    i.Security = 10;
    i.MinutesLeft = 5;
    i.Graphics = GraphicsMode::kAnsi;
    i.ProgramName = "Quintle v1.00";
    i.BoardName = "DICE DEN BBS";
    i.SysopName = "jane doe";
    i.StartDate = "12-22-26";
    i.StartTime = "10:29:41";
  }
  // The bar's row as the sysop sees it, from column 2 (column 1 is blank).
  std::string Bar(int row) {
    // The row string counts from 0, so s[0] is screen column 1. What is returned is 79 characters
    // long, columns 2 to 80.
    std::string s = r.Row(row);
    EXPECT_EQ(s[0], ' ');
    return s.substr(1);
  }
  // Fills with blanks to the 79 characters that Bar returns, so that a comparison also proves the
  // rest of the row empty.
  static std::string Padded(std::string s) {
    s.resize(79, ' ');
    return s;
  }

  Rig r;
  // Refers into r, so r has to be declared first.
  Door& d = r.door;
};

struct PlaceholderCase {
  const char* tmpl;
  const char* want;
};

// Each value has a fixed width: 8 for ~R, 5 for ~S and ~C, 6 for ~A and 10 for ~B. A "~" without a
// known letter after it becomes "?" and uses up nothing more, so in "~~R" the second "~" still
// starts a placeholder.
TEST_F(StatusLine, Placeholders) {
  const PlaceholderCase cases[] = {
      {"~R", "5 Min   "},
      {"~S", "10   "},
      {"~C", "10:30"},
      {"~A", "[ANSI]"},
      {"~B", "2400 Bps  "},
      {"~X", "?X"},
      {"~r", "?r"},  // letters are matched as they are
      {"~", "?"},
      {"a~", "a?"},
      {"~~R", "?5 Min   "},
      {"[~S|~R]", "[10   |5 Min   ]"},
      {"~R~S~C~A~B", "5 Min   10   10:30[ANSI]2400 Bps  "},
  };
  for (const PlaceholderCase& c : cases) EXPECT_EQ(ExpandStatusTemplate(d, c.tmpl), c.want) << c.tmpl;
}

// Values are padded or cut to their field, so columns after them do not shift: "12345 Min" loses
// its last letter. The connection text is taken up to its first blank and given " Bps", so an
// empty one yields " Bps" and six blanks.
TEST_F(StatusLine, PlaceholderValuesAreFilledOrCut) {
  struct Case {
    std::int16_t minutes;
    std::uint16_t security;
    int graphics;
    const char* baud;
    const char* want;
  };
  const Case cases[] = {
      {5, 10, 1, "2400 BAUD,N,8,1", "5 Min   |10   |[ANSI]|2400 Bps  "},
      {12345, 65535, 5, "14400 BAUD,N,8,1", "12345 Mi|65535|[MONO]|14400 Bps "},
      {-3, 0, 0, "", "-3 Min  |0    |      | Bps      "},
      {100, 100, 2, "115200 BAUD", "100 Min |100  |      |115200 Bps"},
      {1, 7, 1, "1234567890 Bits", "1 Min   |7    |[ANSI]|1234567890"},
      {0, 0, 1, "local", "0 Min   |0    |[ANSI]|Local Bps "},
  };
  for (const Case& c : cases) {
    d.info.MinutesLeft = c.minutes;
    d.info.Security = c.security;
    // The cast lets the table use plain numbers: 1 shows as [ANSI] and 5 as [MONO], while 0 and 2
    // give six blanks.
    d.info.Graphics = static_cast<GraphicsMode>(c.graphics);
    d.info.BaudText = c.baud;
    EXPECT_EQ(ExpandStatusTemplate(d, "~R|~S|~A|~B"), c.want) << c.baud;
  }
}

TEST_F(StatusLine, TheExpandedTextIsCutTo78Characters) {
  // 70 dots and one value of 8 characters make exactly 78, so nothing of the second ~R is left.
  EXPECT_EQ(ExpandStatusTemplate(d, std::string(70, '.') + "~R~R"), std::string(70, '.') + "5 Min   ");
  EXPECT_EQ(ExpandStatusTemplate(d, std::string(100, 'x')).size(), 78u);
}

TEST_F(StatusLine, AValueHoldingATildeIsNoPlaceholder) {
  // The connection text is capitalised first, so the letter after its "~"
  // is in lower case and shows with a "?".
  d.info.BaudText = "~B~B~B~B~B";
  // The value's ten characters fill its field, leaving no room for " Bps". Three fields of five
  // "~b" each give fifteen "?b", which shows that inserted text is scanned for "~" as well.
  EXPECT_EQ(ExpandStatusTemplate(d, "~B~B~B"), "?b?b?b?b?b?b?b?b?b?b?b?b?b?b?b");
}

TEST_F(StatusLine, PageOneLayout) {
  BuildStatusPages(d);
  d.StatusPage = 1;
  DrawStatusLine(d);
  // 50 - 11 - 10 = 29 spaces before the line number.
  EXPECT_EQ(Bar(24),
            Padded("John Smith of Springfield at 2400 Bps  " + std::string(29, ' ') + "[Line 01]").substr(0, 79));
  // The program name is set to the right in a field of 20: seven blanks and the 13 characters of
  // "Quintle v1.00".
  EXPECT_EQ(Bar(25), Padded(std::string("Security: ") + "10   " + "  Time : " + "5 Min   " + "     " + "[ANSI]" +
                            std::string(14, ' ') + std::string(7, ' ') + "Quintle v1.00"));
}

TEST_F(StatusLine, PageOneWithLongNamesHasNoGapAndIsCut) {
  d.info.UserName = "Bartholomew Fitzgerald-Smythe";          // 29
  d.info.Location = "Llanfairpwllgwyngyll, Anglesey, Wales";  // 37
  d.info.ProgramName = "A Very Long Name   ";                 // trailing blanks removed
  BuildStatusPages(d);
  DrawStatusLine(d);
  const std::string top =
      "Bartholomew Fitzgerald-Smythe of Llanfairpwllgwyngyll, Anglesey, Wales at 2400 Bps  [Line 01]";
  // Name and location take 29 + 37 = 66 characters, more than the 50 that the gap is reckoned
  // from, so no blanks are put in. The cut at 78 falls right after "at 2400" and the line number
  // is lost.
  EXPECT_EQ(Bar(24), Padded(top.substr(0, 78)));
  // The name is 16 characters once its trailing blanks are gone, so four blanks come before it.
  // Had they been kept, there would be one.
  EXPECT_EQ(Bar(25).substr(57, 20), "    A Very Long Name");
}

TEST_F(StatusLine, PageOneCapitalisesNameAndLocation) {
  d.info.UserName = "JOHN SMITH";
  d.info.Location = "NEW YORK, NY";
  BuildStatusPages(d);
  // Looks at the stored page before its placeholders are expanded. Index 0 holds page 1.
  EXPECT_EQ(d.page_top[0].str().substr(0, 28), "John Smith of New York, Ny a");
}

// Capitalising does not treat "~" as the start of a word, so "~Smith" becomes "~smith", but it
// does so after a hyphen, hence "a-Town".
TEST_F(StatusLine, ATildeInTheCallersNameIsReadAsAPlaceholder) {
  d.info.UserName = "Joe ~Smith";
  d.info.Location = "~A-town";
  BuildStatusPages(d);
  DrawStatusLine(d);
  // The letters after a "~" are in lower case by then, so no value fits:
  // the "~" shows as "?".
  EXPECT_EQ(Bar(24).substr(0, 34), "Joe ?smith of ?a-Town at 2400 Bps ");
}

TEST_F(StatusLine, PageTwoLayout) {
  BuildStatusPages(d);
  SelectStatusPage(d, 2);
  EXPECT_EQ(Bar(24), Padded("BBS Name:   Dice Den Bbs"));
  EXPECT_EQ(Bar(25), Padded("Sysop Name: Jane Doe"));
}

TEST_F(StatusLine, PageThreeLayout) {
  // The current time must follow the clock, while the start time stays at 10:29, shown without its
  // seconds.
  r.clock.Advance(75000);  // 10:31:15
  d.info.MinutesLeft = 42;
  SelectStatusPage(d, 3);
  EXPECT_EQ(Bar(24), Padded("Program started on: 12-22-26 at 10:29   Current Time : 10:31   42 Min   Left"));
  EXPECT_EQ(Bar(25), Padded("Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]   [Snoop ON]"));
  d.Snoop = false;
  // Drawing again is enough to show the new Snoop state; no page has to be built or selected
  // first.
  DrawStatusLine(d);
  EXPECT_EQ(Bar(25), Padded("Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]   [Snoop OFF]"));
}

TEST_F(StatusLine, PagesFourToNineAreABlankBar) {
  BuildStatusPages(d);
  for (int page = 4; page <= 9; ++page) {
    SelectStatusPage(d, page);
    for (int row = 24; row <= 25; ++row)
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(r.sys.video.Get(c, row), (Cell{' ', 0x70})) << page << " " << c;
  }
}

TEST_F(StatusLine, TheBarIsBlackOnGreyAcrossBothRowsAndKeepsTheCursor) {
  BuildStatusPages(d);
  // Marks the last column of all rows beforehand, so the checks can tell that the bar reaches
  // column 80 and that it stops below row 23.
  for (int row = 1; row <= 25; ++row) r.sys.video.Put(80, row, Cell{'#', 0x1E});
  r.sys.video.SetCursor(17, 9);
  DrawStatusLine(d);
  for (int row = 24; row <= 25; ++row)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(r.sys.video.Get(c, row).attr, 0x70) << row << " " << c;
  EXPECT_EQ(r.sys.video.Get(1, 24).ch, ' ');
  EXPECT_EQ(r.sys.video.Get(2, 24).ch, 'J');  // from column 2
  EXPECT_EQ(r.sys.video.Get(2, 25).ch, 'S');
  EXPECT_EQ(r.sys.video.Get(80, 23), (Cell{'#', 0x1E}));  // row 23 untouched
  EXPECT_EQ(r.sys.video.cursor_col, 17);
  EXPECT_EQ(r.sys.video.cursor_row, 9);
  EXPECT_TRUE(r.fossil.calls.empty()) << "the bar never reaches the caller";
}

TEST_F(StatusLine, SelectingAPageShowsTheBarAndTenHidesIt) {
  BuildStatusPages(d);
  r.sys.video.SetCursor(33, 4);
  SelectStatusPage(d, 1);
  EXPECT_TRUE(d.StatusLineVisible);
  EXPECT_EQ(d.StatusPage, 1);
  EXPECT_EQ(Bar(24).substr(0, 10), "John Smith");

  // Hiding the bar has to blank its rows in the text colour of that moment, so a colour unlike the
  // default and the bar's own is set first.
  r.sys.bios.text_attr = 0x1F;
  SelectStatusPage(d, 10);
  EXPECT_FALSE(d.StatusLineVisible);
  EXPECT_EQ(d.StatusPage, 10);
  for (int row = 24; row <= 25; ++row)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(r.sys.video.Get(c, row), (Cell{' ', 0x1F})) << row << " " << c;
  EXPECT_EQ(r.sys.video.cursor_col, 33);
  EXPECT_EQ(r.sys.video.cursor_row, 4);

  // The pages built at the start outlast the hiding, so choosing one brings the bar back without a
  // new build.
  SelectStatusPage(d, 2);
  EXPECT_TRUE(d.StatusLineVisible);
  EXPECT_EQ(Bar(24).substr(0, 9), "BBS Name:");
}

TEST_F(StatusLine, AfterF10TheWholeScreenIsClearedAgain) {
  r.Remote(1);
  d.info.MinutesLeft = 100;
  SelectStatusPage(d, 1);
  SelectStatusPage(d, 10);
  // Row 25 belonged to the bar. A clear that still spared the bar's rows would leave this mark
  // standing.
  r.sys.video.Put(5, 25, Cell{'x', 0x07});
  DoorClearScreen(d);
  EXPECT_EQ(r.fossil.sent.substr(r.fossil.sent.size() - 7), "\x1b[2J\x1b[H");
  EXPECT_EQ(r.sys.video.Get(5, 25).ch, ' ');
}

TEST_F(StatusLine, AltDDrawsAHiddenBarOnceAndTheNextClearRemovesIt) {
  d.info.MinutesLeft = 100;
  // The first check counts a minute by itself, so it is made here, before the bar is drawn.
  DoorCheckTime(d);
  BuildStatusPages(d);
  // Scan code 32 is Alt-D. DoorGetKey acts on it and reads on, so the key it returns is the "k"
  // typed after it.
  r.keyboard.PushExtended(32);
  r.keyboard.Type("k");
  ASSERT_EQ(DoorGetKey(d), 'k');
  ASSERT_EQ(r.sys.video.Get(1, 24).attr, 0x70);
  // Any later drawing of the bar would wipe out this mark. It has to survive the minute tick,
  // since the bar is still counted as hidden, and then go with the next clear.
  r.sys.video.Put(40, 24, Cell{'X', 0x70});
  r.clock.Advance(60000);
  DoorCheckTime(d);
  EXPECT_EQ(r.sys.video.Get(40, 24).ch, 'X') << "not redrawn afterwards";
  DoorClearScreen(d);
  EXPECT_EQ(r.sys.video.Get(1, 24).attr, 0x07);
  EXPECT_EQ(r.sys.video.Get(40, 24).ch, ' ');
}

TEST_F(StatusLine, TheMinuteTickShowsTheNewTimeLeft) {
  d.info.MinutesLeft = 10;
  // Set by hand, because the tick redraws the bar only while it counts as visible.
  d.StatusLineVisible = true;
  d.page_bottom[0] = "~R";
  DoorCheckTime(d);  // the first check counts a minute
  EXPECT_EQ(Bar(25).substr(0, 8), "9 Min   ");
}

}  // namespace
