// The league's small text forms: names escaped and read back, numbers and
// months in one spelling, FTN addresses and where BSO keeps a node's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "league/ftn_address.h"
#include "league/league_text.h"

TEST(LeagueText, NamesEscapeOnlyPercentAndControlCodesAndReadBack) {
  struct Case {
    std::string name, escaped;
  };
  // The first three names survive cleaning unchanged and must make the round trip; the last three
  // hold a control code, 7F included.
  const std::vector<Case> cases = {
      {"Jane Doe", "Jane Doe"},
      {"100% Fun", "100%25 Fun"},
      {"\x8E\x99rjan \xE1", "\x8E\x99rjan \xE1"},  // code page 437 letters as they are
      {"a\nb", "a%0Ab"},
      {"\x1b[2J", "%1B[2J"},
      {"\x7F", "%7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeLeagueName(c.name), c.escaped);
    // What is read back never holds a control code: names are cleaned
    // before they are written.
    if (CleanLeagueName(c.name) == c.name) {
      EXPECT_EQ(UnescapeLeagueName(c.escaped), c.name);
    } else {
      // Escaping and reading back are not full inverses: the line feed is written as %0A, yet %0A
      // is refused on reading.
      EXPECT_FALSE(UnescapeLeagueName(c.escaped).has_value());
    }
  }
}

TEST(LeagueText, OnlyTheWritersEscapesAreRead) {
  // A well-formed escape is not enough: %41 would be a plain "A", which the writer leaves
  // unescaped, so accepting it would give one name two spellings. The others decode to a control
  // code, are cut short, hold a non-hex digit or carry a raw control code.
  for (const char* bad : {"a%0Ab", "%1B[2J", "100%", "100%2", "100%2g", "%41", "tab\there", "raw\x1b"})
    EXPECT_FALSE(UnescapeLeagueName(bad).has_value()) << bad;
  EXPECT_EQ(UnescapeLeagueName("%25%25"), "%%");
  EXPECT_EQ(CleanLeagueName("A\x01\tB\x7F C"), "AB C");
}

// The second argument is the largest value accepted. 4294967296 is one above it and would wrap to
// 0 in 32 bits; the twenty nines overflow even 64 bits, so the limit has to hold while digits are
// still being read.
TEST(LeagueText, NumbersHaveOneSpelling) {
  EXPECT_EQ(ParseLeagueNumber("0", 10), 0u);
  EXPECT_EQ(ParseLeagueNumber("4294967295", UINT32_MAX), 4294967295u);
  for (const char* bad : {"", "01", "+1", "-1", " 1", "1 ", "4294967296", "1e3", "99999999999999999999"})
    EXPECT_FALSE(ParseLeagueNumber(bad, UINT32_MAX).has_value()) << bad;
}

TEST(LeagueText, MonthsAsTextAndInOrder) {
  EXPECT_EQ(MonthText({2027, 1}), "2027-01");
  EXPECT_EQ(ParseMonth("2026-12"), (YearMonth{2026, 12}));
  for (const char* bad : {"2026-13", "2026-00", "1999-12", "2026-1", "2026/12", "26-12-01"})
    EXPECT_FALSE(ParseMonth(bad).has_value()) << bad;
  // The year decides before the month, or December 2026 would sort after January 2027.
  EXPECT_LT((YearMonth{2026, 12}), (YearMonth{2027, 1}));
  EXPECT_EQ(NextMonth({2026, 12}), (YearMonth{2027, 1}));
  EXPECT_EQ(MonthName({2027, 2}), "February 2027");
}

TEST(LeagueText, LinesEndAtLineFeedsOnly) {
  std::vector<std::string_view> lines;
  EXPECT_TRUE(SplitLines("a\r\nb\n\n", &lines));
  // The carriage return stays part of its line, and the final line feed closes an empty third
  // line. The lines are views, so the text must outlive them.
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a\r", "b", ""}));
  EXPECT_FALSE(SplitLines("a\nb", &lines)) << "a last line without its end";
}

TEST(LeagueAddress, ParsesTheFormsOfTheNetworks) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  // Accepted forms are normalised: the domain goes to lower case, point 0 disappears and leading
  // zeros are dropped. Node 0 is valid while zone 0 is not, and 32768 is one past the largest
  // node.
  const std::vector<Case> cases = {
      {"21:1/101@fsxnet", "21:1/101@fsxnet"},
      {"21:1/101.5@FsxNet", "21:1/101.5@fsxnet"},
      {"2:5020/1042.0", "2:5020/1042"},
      {"021:001/0101", "21:1/101"},
      {"1:1/0", "1:1/0"},
      {"0:1/1", nullptr},
      {"21:1", nullptr},
      {"21/1:1", nullptr},
      {"21:1/101@", nullptr},
      {"21:1/101@fsx.net", nullptr},
      {"21:1/32768", nullptr},
      {"21:1/-1", nullptr},
      {"21:1/101.", nullptr},
      {" 21:1/101", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto a = ParseFtnAddress(c.text, &why);
    // A mismatch ends the test here, before the address is dereferenced below.
    ASSERT_EQ(a.has_value(), c.canonical != nullptr) << why;
    if (!a) {
      EXPECT_FALSE(why.empty());
      // Refused texts must stop here: their canonical form is a null pointer, which the string
      // comparison below cannot take.
      continue;
    }
    EXPECT_EQ(a->Text(), c.canonical);
    // Packets and the state file take only the one spelling.
    EXPECT_EQ(ParseCanonicalFtnAddress(c.text).has_value(), std::string(c.text) == c.canonical);
  }
}

TEST(LeagueBso, NodesPointsAndOtherZones) {
  struct Case {
    const char* to;
    const char* dir;
    const char* base;
  };
  // Net and node become four hex digits each: net 1, node 100 gives 0001 and 0064. A point moves
  // that name to a .pnt directory and uses its own number as the base. A zone other than the home
  // zone adds a three-digit hex suffix to the outbound directory, so zone 300 gives .12c.
  const std::vector<Case> cases = {
      {"21:1/100@fsxnet", "/bbs/out", "00010064"},
      {"21:4660/32767@fsxnet", "/bbs/out", "12347fff"},
      {"21:1/100.7@fsxnet", "/bbs/out/00010064.pnt", "00000007"},
      {"2:5020/1042", "/bbs/out.002", "139c0412"},
      {"300:1/1.1", "/bbs/out.12c/00010001.pnt", "00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Home zone 21 gets no suffix, and the trailing slash must not end up in the resulting
    // directory.
    const BsoPlace p = BsoPlaceOf("/bbs/out/", 21, *ParseFtnAddress(c.to));
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.base, c.base);
  }
}
