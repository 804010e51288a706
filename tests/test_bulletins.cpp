// The Hall of Fame bulletins: their bytes, what the ANSI one looks like,
// the file names and the retries while a bulletin cannot be created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diag_capture.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game_files.h"
#include "platform/signals.h"

namespace {

// ------------------------------------------------- the expected bytes
// Built here piece by piece from the bulletin's description.

const std::string ESC = "\x1b";
const std::string CRLF = "\r\n";
const std::string PIP = "\xFE";
// The cast to an unsigned size means a negative n would ask for an enormous string, so callers
// pass only zero or more.
std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Takes ints so that codes above 127 can stand in a braced list without a narrowing error where
// char is signed. The cast then keeps the byte value, so 196 becomes 0xC4.
std::string Codes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}
// Two blank columns between dice. With a face five columns wide this gives a step of seven, which
// is where the die columns 6, 13, 20, 27 and 34 of the screen test come from.
const std::string GAP = ESC + "[1;33;40m" + "  ";
const std::string FACE = ESC + "[0;30;47m";

// Builds the logo as exact bytes, not just as a look. "[0;30;40m" and "[0;40;30m" set the same
// colours, but the bulletins are compared byte for byte, so the order of the numbers in each
// sequence must stay as it is here.
std::string ExpectedLogo() {
  std::string s;
  // Line 1.
  s += ESC + "[0;30;40m" + ESC + "[2J";
  s += ESC + "[0;40;30m" + Sp(5);
  s += FACE + Sp(5) + GAP;
  s += FACE + Sp(4) + PIP + GAP;
  s += FACE + Sp(4) + PIP + GAP;
  s += FACE + PIP + Sp(3) + PIP + GAP;
  s += FACE + PIP + Sp(3) + PIP;
  // The margin of 5, five faces of 5 and four gaps of 2 make 38 columns. These 14 blanks bring it
  // to 52, so the upper box starts in column 53.
  s += ESC + "[0;30;40m" + Sp(14);
  s += ESC + "[1;30;40m" + Codes({218, 196, 196, 196, 191}) + CRLF;
  // Line 2.
  s += ESC + "[0;40;30m" + Sp(5);
  s += FACE + Sp(2) + PIP + Sp(2) + GAP;
  s += FACE + Sp(5) + GAP;
  s += FACE + Sp(2) + PIP + Sp(2) + GAP;
  s += FACE + Sp(5) + GAP;
  s += FACE + Sp(2) + PIP + Sp(2);
  s += ESC + "[0;30;40m" + Sp(14);
  s += ESC + "[1;40;30m" + Codes({179}) + " ";
  // Column 53 holds the box's side and 54 a blank, which puts the Z in column 55.
  s += ESC + "[0;31;40m" + "Z ";
  s += ESC + "[1;40;30m" + Codes({195, 196, 196, 191}) + CRLF;
  // Line 3.
  s += ESC + "[0;40;30m" + Sp(5);
  s += FACE + Sp(5) + GAP;
  s += FACE + PIP + Sp(4) + GAP;
  s += FACE + PIP + Sp(4) + GAP;
  s += FACE + PIP + Sp(3) + PIP + GAP;
  s += FACE + PIP + Sp(3) + PIP;
  // These two sequences have no text between them and change nothing on the screen, but the byte
  // comparison needs both.
  s += ESC + "[1;33;40m" + ESC + "[0m";
  s += ESC + "[0;30;40m" + Sp(14);
  s += ESC + "[1;40;30m" + Codes({192, 196, 196, 194, 217});
  s += ESC + "[1;40;37m" + "W ";
  s += ESC + "[1;30;40m" + Codes({179});
  s += ESC + "[1;40;34m" + " Software" + CRLF;
  // Line 4.
  s += ESC + "[0;40;30m" + Sp(55);
  s += ESC + "[1;40;30m" + Codes({192, 196, 196, 196, 217}) + CRLF;
  return s;
}

// The 20 letters fill columns 29 to 48. The rule below fills 27 to 50 and so reaches two columns
// past the title on either side.
const std::string TITLE = Sp(28) + "Quintle Hall Of Fame";
const std::string RULE = Sp(26) + std::string(24, '\xC4');

// One expected line of a bulletin. The score is text, so that the expected bytes do not depend on
// any number formatting.
struct Entry {
  std::string name;
  std::string score;  // as written
};

std::string PartA(const Entry& e) { return Sp(8) + e.name + " "; }
// Pads so that the score starts in column 65 whatever the name's length n: 8 blanks, n, a blank,
// 54 - n dots and a blank make 64. "Q" gets 53 dots. A name of 54 characters or more gets none,
// since a negative count cast to a size would be huge.
std::string PartB(const Entry& e) {
  const int dots = 54 - static_cast<int>(e.name.size());
  return std::string(static_cast<std::size_t>(dots > 0 ? dots : 0), '.') + " ";
}

// The title's "[31;40m" has no 0 or 1 in it, so the bold left on by the logo's last line still
// applies and the red shows as light red. The rule's "[37m" shows as bright white for the same
// reason.
std::string ExpectedAnsi(const std::vector<Entry>& entries) {
  std::string s = ExpectedLogo() + CRLF;
  s += ESC + "[31;40m" + TITLE + CRLF;
  s += ESC + "[37m" + RULE + CRLF + CRLF;
  for (const auto& e : entries)
    s += ESC + "[1;40;34m" + PartA(e) + ESC + "[1;30;40m" + PartB(e) + ESC + "[1;32;40m" + e.score + CRLF;
  return s + CRLF + CRLF;
}

// Same text as the ANSI form without the logo and colours; a single empty line stands where the
// logo would be.
std::string ExpectedAscii(const std::vector<Entry>& entries) {
  std::string s = CRLF + TITLE + CRLF + RULE + CRLF + CRLF;
  for (const auto& e : entries) s += PartA(e) + PartB(e) + e.score + CRLF;
  return s + CRLF + CRLF;
}

// Only the name and score vary, as these are the two values an entry line prints.
PlayerRecord Entered(const std::string& name, std::int16_t score) { return Player(name, 1000, 9, score); }

// 32 characters, which leaves 54 - 32 = 22 dots on its line. It must be defined before
// kFullEntries, because namespace objects in one source file are initialized from top to bottom
// and that list copies it.
const std::string kName32 = "Abcdefghijklmnopqrstuvwxyz012345";

// Fills all ten places, with scores of one to three digits, a name with a byte above 127 and one
// with punctuation. The last entry has a score of 0 and is still expected in the bulletin, so a
// zero score alone does not make a place free.
HighScoreTable FullTable() {
  HighScoreTable t{};
  const std::pair<const char*, std::int16_t> e[10] = {{"Jane Doe", 375},
                                                      {"Q", 312},
                                                      {kName32.c_str(), 250},
                                                      {"Al Bundy", 199},
                                                      {"Bob", 100},
                                                      {"x", 99},
                                                      {"Mary-Lou O'Neil", 42},
                                                      {"\x8e"
                                                       "rger",
                                                       10},
                                                      {"Zed", 1},
                                                      {"Nil", 0}};
  for (std::size_t i = 0; i < 10; ++i) t[i] = Entered(e[i].first, e[i].second);
  return t;
}

// The entries of FullTable as they should be printed, in the same order. The two lists must be
// changed together.
const std::vector<Entry> kFullEntries = {{"Jane Doe", "375"},
                                         {"Q", "312"},
                                         {kName32, "250"},
                                         {"Al Bundy", "199"},
                                         {"Bob", "100"},
                                         {"x", "99"},
                                         {"Mary-Lou O'Neil", "42"},
                                         {"\x8e"
                                          "rger",
                                          "10"},
                                         {"Zed", "1"},
                                         {"Nil", "0"}};

// ------------------------------------------------------------- content

TEST(BulletinBytes, EmptyTable) {
  // A value-initialized table lists nobody, but the heading and the closing empty lines are still
  // expected.
  EXPECT_EQ(AnsiBulletin(HighScoreTable{}), ExpectedAnsi({}));
  EXPECT_EQ(AsciiBulletin(HighScoreTable{}), ExpectedAscii({}));
}

TEST(BulletinBytes, FullTable) {
  EXPECT_EQ(AnsiBulletin(FullTable()), ExpectedAnsi(kFullEntries));
  EXPECT_EQ(AsciiBulletin(FullTable()), ExpectedAscii(kFullEntries));
}

TEST(BulletinBytes, FreePlacesAreNotListed) {
  HighScoreTable t{};
  t[0] = Entered("Jane Doe", 250);
  // Places 1 and 2 stay free, so the listing has to skip them and go on instead of stopping at the
  // first free place.
  t[3] = Entered("Bob", 100);  // a gap, as a damaged file might hold
  EXPECT_EQ(AsciiBulletin(t), ExpectedAscii({{"Jane Doe", "250"}, {"Bob", "100"}}));
  EXPECT_EQ(AnsiBulletin(t), ExpectedAnsi({{"Jane Doe", "250"}, {"Bob", "100"}}));
}

// The lines are spelled out here instead of coming from PartA and PartB, so a mistake in those
// helpers cannot hide the same mistake in the bulletin.
TEST(BulletinBytes, EntryLineLayout) {
  const struct {
    std::string name;
    std::int16_t score;
    std::size_t dots;
    std::string line;
  } cases[] = {
      {"Q", 7, 53, Sp(8) + "Q " + std::string(53, '.') + " 7"},
      {kName32, 0, 22, Sp(8) + kName32 + " " + std::string(22, '.') + " 0"},
      {"Jane Doe", 1575, 46, Sp(8) + "Jane Doe " + std::string(46, '.') + " 1575"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    HighScoreTable t{};
    t[0] = Entered(k.name, k.score);
    const std::string ascii = AsciiBulletin(t);
    const std::string head = CRLF + TITLE + CRLF + RULE + CRLF + CRLF;
    // Has to hold before the line is cut out, because the next step uses the heading's length as
    // the offset of the first entry.
    ASSERT_EQ(ascii.substr(0, head.size()), head);
    // The search starts behind the heading, whose own line ends would otherwise be found first.
    const std::string line = ascii.substr(head.size(), ascii.find(CRLF, head.size()) - head.size());
    EXPECT_EQ(line, k.line);
    // The search starts just past the name, so blanks and dots are all that can precede the score.
    // Index 64 counts from zero and is therefore column 65.
    EXPECT_EQ(line.find_first_not_of(" .", 8 + k.name.size()), 64u) << "the score starts in column 65";
  }
}

// The ANSI bulletin on an 80-column screen: five dice showing one to five
// pips, the two boxes with their letters, and the colours of the text.
TEST(BulletinBytes, AnsiBulletinAsTheCallerSeesIt) {
  Screen s;
  // These 240 characters fill three rows and move the cursor off the top. The bulletin has no
  // cursor positioning, so its logo lands in row 1 only if the clear sequence also sends the
  // cursor home.
  s.Feed(std::string(80 * 3, 'x'));  // the viewer's screen is cleared first
  s.Feed(AnsiBulletin(FullTable()));
  const int die_cols[5] = {6, 13, 20, 27, 34};
  for (int die = 0; die < 5; ++die) {
    int pips = 0;
    for (int row = 1; row <= 3; ++row)
      for (int col = die_cols[die]; col < die_cols[die] + 5; ++col) {
        // The high half of an attribute is the background and the low half the foreground, so 0x70
        // is colour 0 on colour 7.
        EXPECT_EQ(s.Attr(col, row), 0x70) << "black on light grey at " << col << "," << row;
        // The comparison counts as 1 or 0, so the sum over the 15 cells of a face is its number of
        // pips.
        pips += s.Ch(col, row) == 0xFE;
      }
    EXPECT_EQ(pips, die + 1) << "die " << die + 1;
    EXPECT_EQ(s.Ch(die_cols[die] + 5, 2), ' ');
  }
  EXPECT_EQ(s.Text(53, 1, 5), Codes({218, 196, 196, 196, 191}));
  EXPECT_EQ(s.Ch(55, 2), 'Z');
  EXPECT_EQ(s.Attr(55, 2), 0x04) << "red";
  EXPECT_EQ(s.Ch(58, 3), 'W');
  EXPECT_EQ(s.Attr(58, 3), 0x0F) << "bright white";
  EXPECT_EQ(s.Text(61, 3, 9), " Software");
  EXPECT_EQ(s.Attr(62, 3), 0x09) << "light blue";
  EXPECT_EQ(s.Text(56, 4, 5), Codes({192, 196, 196, 196, 217}));
  EXPECT_EQ(s.Attr(56, 4), 0x08) << "dark grey";
  EXPECT_EQ(s.Text(1, 5, 80), Sp(80));
  EXPECT_EQ(s.Text(29, 6, 20), "Quintle Hall Of Fame");
  // Red is 0x04; the bold carried over from the logo adds 0x08.
  EXPECT_EQ(s.Attr(29, 6), 0x0C) << "light red";
  EXPECT_EQ(s.Text(27, 7, 24), std::string(24, '\xC4'));
  EXPECT_EQ(s.Attr(27, 7), 0x0F);
  EXPECT_EQ(s.Text(1, 8, 80), Sp(80));
  for (int i = 0; i < 10; ++i) {
    // Four logo lines, an empty one, the title, the rule and another empty one take rows 1 to 8,
    // so the ten entries fill rows 9 to 18.
    const int row = 9 + i;
    SCOPED_TRACE(row);
    const auto& e = kFullEntries[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.Text(9, row, static_cast<int>(e.name.size())), e.name);
    EXPECT_EQ(s.Attr(9, row), 0x09) << "name light blue";
    // Column 63 holds the last dot for every name here, since 8 + n + 1 + (54 - n) is 63. Column
    // 64 is the blank before the score.
    EXPECT_EQ(s.Ch(63, row), '.');
    EXPECT_EQ(s.Attr(63, row), 0x08) << "dots dark grey";
    EXPECT_EQ(s.Text(65, row, static_cast<int>(e.score.size())), e.score);
    EXPECT_EQ(s.Attr(65, row), 0x0A) << "score light green";
  }
  EXPECT_EQ(s.Text(1, 19, 80), Sp(80));
}

// ---------------------------------------------------------- file names

TEST(BulletinNames, Filter) {
  // What stays is letters, digits, colon, both slashes, underscore and dot, in their old order.
  // Hyphens, blanks, control bytes and bytes above 127 go. Only single bytes are judged: of an
  // escape sequence "\x1b[2J" the harmless-looking "2J" remains.
  const struct {
    std::string in, out;
  } cases[] = {
      {"C:\\BBS\\HI-SCORE.ANS", "C:\\BBS\\HISCORE.ANS"},
      {"HI SCORE.ANS", "HISCORE.ANS"},
      {"Quinhigh.asc", "Quinhigh.asc"},
      {"bulletins/hof_1.asc", "bulletins/hof_1.asc"},
      {"a\tb\x1b[2Jc.txt", "ab2Jc.txt"},
      {"\x8e\x99rger.ans", "rger.ans"},
      {"~!@#$%^&*()+=[]{}|;'\",<>?`", ""},
      {"", ""},
      {"0123456789:ABCXYZabcxyz\\_.", "0123456789:ABCXYZabcxyz\\_."},
  };
  for (const auto& k : cases) {
    // The filter changes its argument in place, so it works on a copy and k.in is still there for
    // the failure message.
    std::string name = k.in;
    FilterFileName(name);
    EXPECT_EQ(name, k.out) << k.in;
  }
}

// Names read back from the data files may hold anything: control bytes
// never reach a screen or a bulletin, every other byte does.
TEST(BulletinBytes, ControlCharactersInNamesAreDropped) {
  HighScoreTable t{};
  t[0] = Entered("\x1b[2J\x1b[31mEvil\x07 Bob\x7f", 200);
  t[1] = Entered("Tab\there\r\n\x1b", 100);
  t[2] = Entered(
      "\x8e"
      "rger \xff",
      50);
  const std::vector<Entry> shown = {{"[2J[31mEvil Bob", "200"},
                                    {"Tabhere", "100"},
                                    {"\x8e"
                                     "rger \xff",
                                     "50"}};
  EXPECT_EQ(AsciiBulletin(t), ExpectedAscii(shown));
  EXPECT_EQ(AnsiBulletin(t), ExpectedAnsi(shown));
  // The dots must be counted from the filtered name. Its 15 characters give 39 dots; the 19 stored
  // ones would give 35 and pull the score four columns to the left.
  const auto parts = EntryParts(t[0]);
  EXPECT_EQ(parts[0], Sp(8) + "[2J[31mEvil Bob ");
  EXPECT_EQ(parts[1], std::string(54 - std::string("[2J[31mEvil Bob").size(), '.') + " ")
      << "the dots fit the name as shown";
}

// ------------------------------------------------------------- writing

class BulletinFiles : public ::testing::Test {
 protected:
  // The tests use plain relative names in mkdir and symlink and then look through dir, so they
  // count on this directory being the current one. As the first member it is also destroyed last,
  // after the rig and the game data.
  TempDir dir;
  Rig rig;
  GameData g;

  // Default names for both bulletins; tests that need others overwrite them before writing.
  BulletinFiles() {
    g.config.AnsiBulletinName = "Quinhigh.ans";
    g.config.AsciiBulletinName = "Quinhigh.asc";
  }
  // Drops the list of failed names that WriteBulletins returns; tests that check it make the call
  // themselves. The expected result is -1 even when a bulletin could not be written, because such
  // a failure must not end the program.
  int Write(const HighScoreTable& t) {
    return rig.Ends([&] { WriteBulletins(rig.door, g, t); });
  }
  // Reads the rig's clock, which is why the tests can demand waits exact to the millisecond.
  std::int64_t Now() const { return rig.clock.ms(); }
};

TEST_F(BulletinFiles, BothWrittenWhole) {
  // The full plain bulletin is 793 bytes, so a write that did not shorten the file would leave a
  // tail of the old content. The empty table written afterwards checks the same for both files.
  dir.Write("Quinhigh.asc", std::string(5000, 'o'));  // an old, longer one
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries));
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii(kFullEntries));
  ASSERT_EQ(Write(HighScoreTable{}), -1);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi({}));
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii({}));
}

TEST_F(BulletinFiles, NamesAreFilteredAndKeptFiltered) {
  ASSERT_EQ(mkdir("BBS", 0755), 0);
  // The backslash has to act as a directory separator on disk, while the hyphen is filtered out.
  g.config.AnsiBulletinName = "BBS\\HI-SCORE.ANS";
  g.config.AsciiBulletinName = "HI SCORE.ASC";
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(dir.Read("BBS/HISCORE.ANS"), ExpectedAnsi(kFullEntries));
  EXPECT_EQ(dir.Read("HISCORE.ASC"), ExpectedAscii(kFullEntries));
  EXPECT_FALSE(dir.Has("HI SCORE.ASC"));
  // The configuration takes over the filtered name but keeps its backslash; the change to a slash
  // is for opening the file only.
  EXPECT_EQ(g.config.AnsiBulletinName.str(), "BBS\\HISCORE.ANS");
  EXPECT_EQ(g.config.AsciiBulletinName.str(), "HISCORE.ASC");
}

TEST_F(BulletinFiles, NameWithNothingLeftWritesNothingForThatFile) {
  // Neither hyphen nor blank passes the filter, so the name ends up empty.
  g.config.AsciiBulletinName = "- -";
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries)) << "the other one is still written";
  g.config.AsciiBulletinName = "Quinhigh.asc";
  g.config.AnsiBulletinName = "";
  // An empty table is written this time, so the full ANSI bulletin from the first round can only
  // still be there if the file was left alone.
  ASSERT_EQ(Write(HighScoreTable{}), -1);
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii({}));
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries)) << "untouched";
}

// A bulletin that cannot be created is tried 10 times, 300 ms apart, and
// skipped silently.
TEST_F(BulletinFiles, AnsiBulletinThatCannotBeCreatedKeepsThePlainOne) {
  // A directory cannot be opened for writing, so it blocks the name even when the tests run as
  // root, where file permissions would not.
  ASSERT_EQ(mkdir("Quinhigh.ans", 0755), 0);  // in the way
  const std::string screen = LocalScreen(rig.sys);
  const auto t0 = Now();
  ASSERT_EQ(Write(FullTable()), -1);
  // A wait follows the last refusal too: tries at 0, 300 and so on up to 2700 ms, then the end at
  // 3000. Nine waits between ten tries would make only 2700.
  EXPECT_EQ(Now() - t0, 10 * 300);
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii(kFullEntries));
  EXPECT_EQ(LocalScreen(rig.sys), screen) << "nothing reported";
}

// Each bulletin is written or fails on its own: a plain one that cannot be
// made leaves the ANSI one written, and both failures are named to the sysop.
TEST_F(BulletinFiles, PlainBulletinThatCannotBeCreatedLeavesTheAnsiOneWritten) {
  DiagCapture diag;
  dir.Write("Quinhigh.ans", "old ansi");
  ASSERT_EQ(mkdir("Quinhigh.asc", 0755), 0);
  const std::string screen = LocalScreen(rig.sys);
  std::vector<std::string> failed;
  const auto t0 = Now();
  ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
  EXPECT_EQ(Now() - t0, 10 * 300);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries));
  EXPECT_EQ(failed, (std::vector<std::string>{"Quinhigh.asc"}));
  // Ten refused tries lead to one message, which gives the file and the system's reason.
  EXPECT_EQ(diag.Count({"Quinhigh.asc", "not written", "Is a directory"}), 1) << diag.All();
  EXPECT_EQ(LocalScreen(rig.sys), screen) << "nothing on the screens";
}

TEST_F(BulletinFiles, MissingDirectoryIsRetriedForEachThenSkipped) {
  DiagCapture diag;
  g.config.AnsiBulletinName = "NoSuchDir\\Quinhigh.ans";
  g.config.AsciiBulletinName = "NoSuchDir\\Quinhigh.asc";
  std::vector<std::string> failed;
  const auto t0 = Now();
  ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
  // The two bulletins are tried one after the other, each with its full ten tries, so the waits
  // add up to 6000 ms.
  EXPECT_EQ(Now() - t0, 2 * 10 * 300) << "each is tried ten times";
  EXPECT_FALSE(dir.Has("NoSuchDir"));
  // The plain bulletin comes first, as it is handled before the ANSI one. The names are listed
  // with the configured backslash, while the message shows the path with slashes.
  EXPECT_EQ(failed, (std::vector<std::string>{"NoSuchDir\\Quinhigh.asc", "NoSuchDir\\Quinhigh.ans"}));
  for (const char* name : {"Quinhigh.asc", "Quinhigh.ans"})
    EXPECT_EQ(diag.Count({name, "/NoSuchDir/", "No such file or directory"}), 1) << name << "\n" << diag.All();
}

TEST_F(BulletinFiles, CreatedOnceTheWayIsFree) {
  ASSERT_EQ(mkdir("Quinhigh.ans", 0755), 0);
  // Clears the name between two tries, so the one at 1200 ms is the first that can succeed. The
  // plain bulletin is written without a wait and does not shift these times.
  rig.clock.At(1000, [] { rmdir("Quinhigh.ans"); });
  const auto t0 = Now();
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(Now() - t0, 1200) << "refused at 0, 300, 600 and 900 ms; created at 1200";
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries));
}

TEST_F(BulletinFiles, ABbsShowingTheOldBulletinDoesNotHoldUpTheNewOne) {
  dir.Write("Quinhigh.asc", "old plain");
  dir.Write("Quinhigh.ans", "old ansi");
  OtherNode bbs("Quinhigh.asc", dosmode::kReadDenyWrite);
  OtherNode viewer("Quinhigh.ans", dosmode::kReadWriteDenyAll);
  // If the other nodes had not really opened the files, the missing wait below would prove
  // nothing.
  ASSERT_EQ(bbs.open_result, 0);
  ASSERT_EQ(viewer.open_result, 0);
  const auto t0 = Now();
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(Now() - t0, 0) << "bulletins are written without sharing restrictions";
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii(kFullEntries));
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries));
}

// What is at a bulletin's name is kept: a link is written through to its
// target, a FIFO or a device in place, and none of them is replaced by a
// regular file.
TEST_F(BulletinFiles, ALinkIsWrittenThroughAndAFifoInPlace) {
  ASSERT_EQ(mkdir("bbs", 0755), 0);
  dir.Write("bbs/hof.asc", "old");
  ASSERT_EQ(symlink("bbs/hof.asc", "Quinhigh.asc"), 0);
  ASSERT_EQ(mkfifo("Quinhigh.ans", 0644), 0);
  // The reading end must be open before the bulletin is written, since opening a FIFO for writing
  // blocks or fails without a reader. O_NONBLOCK lets this open return although there is no writer
  // yet.
  const int reader = open("Quinhigh.ans", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::vector<std::string> failed;
  ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(dir.Read("bbs/hof.asc"), ExpectedAscii(kFullEntries));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(lstat("Quinhigh.asc", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "still the BBS's link";
  std::string piped(65536, '\0');
  // The bulletin waits in the pipe's buffer after the writer has closed, and is small enough to be
  // fetched with one read.
  const ssize_t n = read(reader, piped.data(), piped.size());
  close(reader);
  ASSERT_GT(n, 0);
  piped.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(piped, ExpectedAnsi(kFullEntries));
  ASSERT_EQ(lstat("Quinhigh.ans", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(BulletinFiles, ADeviceNodeStaysTheDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  struct stat null_dev {};
  ASSERT_EQ(stat("/dev/null", &null_dev), 0);
  // Taking over the device number makes this node the same device as /dev/null. Even root can be
  // refused here, in a container for example, and then the test is skipped.
  if (mknod("null", S_IFCHR | 0666, null_dev.st_rdev) != 0) GTEST_SKIP() << "mknod refused here";
  g.config.AsciiBulletinName = "null";
  std::vector<std::string> failed;
  ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
  EXPECT_TRUE(failed.empty());
  struct stat st {};
  ASSERT_EQ(lstat("null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The type alone would not show that it is still the same device, so the number is compared as
  // well.
  EXPECT_EQ(st.st_rdev, null_dev.st_rdev);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ExpectedAnsi(kFullEntries));
}

// A bulletin named as one of the program's own files is never written, and
// the file keeps its content, whatever the case or the way it is reached.
TEST_F(BulletinFiles, TheProgramsOwnFilesAreNeverBulletins) {
  dir.Write("Quintle.Usr", "players");
  dir.Write("QuinHigh.Usr", "table");
  dir.Write("PROG_ERR.LOG", "log");
  ASSERT_EQ(mkdir("bbs", 0755), 0);
  // A relative link target is resolved from the link's own directory, hence the "../".
  ASSERT_EQ(symlink("../QuinHigh.Usr", "bbs/hof.ans"), 0);
  // A hard link is no different from the original name, so only the identity of the file on disk
  // gives it away.
  ASSERT_EQ(link("Quintle.Usr", "bbs/hard.asc"), 0);
  // Covers another case, a leading ".\", a symbolic and a hard link, and names of own files that
  // do not exist yet. These last must be refused by name, as there is no file to compare with.
  const std::pair<std::string, std::string> cases[] = {
      {"quintle.usr", "QUINHIGH.USR"},
      {".\\Prog_Err.Log", "kv_debug.log"},
      {"bbs\\hof.ans", "bbs/hard.asc"},
      {"QUINTLE.CFG", "Quintle.Idx"},
  };
  for (const auto& [ansi, ascii] : cases) {
    SCOPED_TRACE(ansi + " " + ascii);
    DiagCapture diag;
    g.config.AnsiBulletinName = ansi;
    g.config.AsciiBulletinName = ascii;
    std::vector<std::string> failed;
    const auto t0 = Now();
    ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
    EXPECT_EQ(Now() - t0, 0) << "refused at once, not retried";
    EXPECT_EQ(failed.size(), 2u);
    EXPECT_EQ(diag.Count({"belongs to one of Quintle's own files"}), 2) << diag.All();
  }
  EXPECT_EQ(dir.Read("Quintle.Usr"), "players");
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), "table");
  EXPECT_EQ(dir.Read("PROG_ERR.LOG"), "log");
  EXPECT_FALSE(dir.Has("kv_debug.log"));
  EXPECT_FALSE(dir.Has("QUINTLE.CFG"));
  EXPECT_FALSE(dir.Has("Quintle.Idx"));
}

// A bulletin name as long as a file name may be (the configuration holds
// 255 characters) is written like any other, and leaves nothing beside it.
TEST_F(BulletinFiles, ANameAsLongAsTheLimitIsWritten) {
  // 251 letters and the four of the extension make 255, the usual limit for one file name on
  // Linux. A temporary name made by adding to it would be too long to create.
  const std::string ascii = std::string(251, 'A') + ".ASC";
  const std::string ansi = std::string(251, 'B') + ".ANS";
  g.config.AsciiBulletinName = ascii;
  g.config.AnsiBulletinName = ansi;
  for (int round = 0; round < 2; ++round) {  // made, then replaced
    std::vector<std::string> failed;
    ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(dir.Read(ascii), ExpectedAscii(kFullEntries));
    EXPECT_EQ(dir.Read(ansi), ExpectedAnsi(kFullEntries));
  }
  // Also shows the order of the listing: the name of A's comes before that of B's.
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{ascii, ansi}));
}

// After a hang-up a bulletin in the way is tried for the grace only, and
// the sysop is told why it was not written.
TEST_F(BulletinFiles, AfterAHangUpABulletinInTheWayIsTriedForTheGraceOnly) {
  ASSERT_EQ(mkdir("Quinhigh.ans", 0755), 0);
  SetSignalHangup(true);
  DiagCapture diag;
  std::vector<std::string> failed;
  const auto t0 = Now();
  ASSERT_EQ(rig.Ends([&] { failed = WriteBulletins(rig.door, g, FullTable()); }), -1);
  // The flag does not belong to the fixture, so it is not reset with it; left set, it would carry
  // over into later tests.
  SetSignalHangup(false);
  // The grace replaces the usual 3000 ms of retries.
  EXPECT_EQ(Now() - t0, kHangupGraceMs);
  EXPECT_EQ(failed, (std::vector<std::string>{"Quinhigh.ans"}));
  // Nothing blocks the plain bulletin, so it is written in spite of the hang-up.
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ExpectedAscii(kFullEntries));
  EXPECT_EQ(diag.Count({"Quinhigh.ans", "not written", "Is a directory", "the caller has hung up"}), 1) << diag.All();
}

TEST_F(BulletinFiles, NoTemporaryFilesLeftBehind) {
  ASSERT_EQ(Write(FullTable()), -1);
  // The first write creates the files and the second replaces them; neither may leave anything
  // extra.
  ASSERT_EQ(Write(FullTable()), -1);
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"Quinhigh.ans", "Quinhigh.asc"}));
}

}  // namespace
