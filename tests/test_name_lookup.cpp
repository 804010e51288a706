// Names looked up as DOS looks them up, shared by the file layer and the
// drop-file search; the one 255-character cut; the drop-file reader table.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "door/drop_formats.h"
#include "files.h"
#include "platform/name_lookup.h"
#include "platform/pstring.h"

namespace {

TEST(NameLookup, SameNameIgnoresAsciiCaseOnly) {
  // The last two rows sit on the edges of the letter range: @ and ` come just before A and a, [
  // and { just after Z and z. A comparison that merely masked the case bit would take each pair
  // for equal.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"DOOR.SYS", "door.sys", true},
      {"Quintle.Usr", "QUINTLE.USR", true},
      {"", "", true},
      {"DOOR.SYS", "DOOR.SY", false},
      {"DOOR32.SYS", "DOOR.SYS", false},
      {"a", "b", false},
      {"\xc9T\xc9", "\xe9t\xe9", false},  // Latin-1 capitals are other letters, whatever the locale
      {"[", "{", false},                  // 0x5B and 0x7B differ by the case bit but are no letters
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(NameLookup, TheExactSpellingFirstThenTheFirstListed) {
  // The order of the names is part of each case. An exact spelling wins even when listed second;
  // without one, the first name that differs only in case is taken, so swapping Door.Sys and
  // door.sys changes the answer.
  const struct {
    std::vector<std::string> names;
    const char* name;
    const char* found;  // nullptr: none
  } cases[] = {
      {{"door.sys", "DOOR.SYS"}, "DOOR.SYS", "DOOR.SYS"}, {{"DOOR.SYS", "door.sys"}, "door.sys", "door.sys"},
      {{"Door.Sys", "door.sys"}, "DOOR.SYS", "Door.Sys"}, {{"door.sys", "Door.Sys"}, "DOOR.SYS", "door.sys"},
      {{".", "..", "CHAIN.TXT"}, "DOOR.SYS", nullptr},    {{}, "DOOR.SYS", nullptr},
  };
  for (const auto& c : cases) {
    const std::string* got = FindName(c.names, c.name);
    if (!c.found) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      // ASSERT, not EXPECT: a null result must end the test before the next line dereferences it.
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(*got, c.found);
    }
  }
}

TEST(NameLookup, ADirectoryIsListedWhole) {
  TempDir tmp;
  tmp.Write("d/A", "");
  tmp.Write("d/b", "");
  // The empty path lists the current directory, which TempDir has made its own, as the expected
  // names show.
  const DirListing here = ListDirectory("");
  EXPECT_TRUE(here.opened);
  EXPECT_EQ(here.error, 0);
  // Compared as sets, since a directory gives its names in no fixed order. The entries . and ..
  // are part of the listing.
  EXPECT_EQ(std::set<std::string>(here.names.begin(), here.names.end()), (std::set<std::string>{".", "..", "d"}));
  const DirListing d = ListDirectory(tmp / "d");
  EXPECT_EQ(std::set<std::string>(d.names.begin(), d.names.end()), (std::set<std::string>{".", "..", "A", "b"}));
  const DirListing none = ListDirectory(tmp / "none");
  EXPECT_FALSE(none.opened);
  EXPECT_EQ(none.error, ENOENT);
  EXPECT_TRUE(none.names.empty());
  // A plain file fails as a missing directory does, with opened false, and only the error tells
  // the two apart.
  const DirListing file = ListDirectory(tmp / "d/A");
  EXPECT_FALSE(file.opened);
  EXPECT_EQ(file.error, ENOTDIR);
}

// A directory is read a block at a time: one far larger than a block is
// still listed whole, every name once.
TEST(NameLookup, ALargeDirectoryIsListedWholeAcrossReads) {
  TempDir tmp;
  std::set<std::string> want{".", ".."};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "a_rather_long_file_name_number_" + std::to_string(i) + ".DAT";
    tmp.Write("big/" + name, "");
    want.insert(name);
  }
  const DirListing d = ListDirectory(tmp / "big");
  EXPECT_EQ(d.error, 0);
  // The count is checked on the list itself, 302 with . and .., because the set comparison below
  // would hide a repeated name.
  EXPECT_EQ(d.names.size(), want.size()) << "a name listed twice or left out";
  EXPECT_EQ(std::set<std::string>(d.names.begin(), d.names.end()), want);
}

TEST(TextCut, OneCutForTextsAndViews) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(Cut255(long_text), std::string(255, 'x'));
  EXPECT_EQ(Cut255(std::string("short")), "short");
  // The view points into long_text, which has to outlive it.
  const std::string_view v = Cut255(std::string_view(long_text));
  EXPECT_EQ(v.size(), 255u);
  EXPECT_EQ(v.data(), long_text.data()) << "a view is cut without a copy";
  EXPECT_EQ(Cut255(std::string_view("")), "");
}

// Each entry's names stand for its own format and no other, and every
// format has exactly one entry.
TEST(DropFormatTable, EachEntryNamesItsOwnFormat) {
  std::set<DropFormat> seen;
  for (const DropFormatEntry& e : DropFormats()) {
    SCOPED_TRACE(e.search_name);
    // insert reports false for a format already seen, so a second entry for the same format fails
    // here.
    EXPECT_TRUE(seen.insert(e.format).second);
    // Addresses are compared, so DropFormatOf has to return the table's own entry and not a copy,
    // and DropFormats the same storage at each call.
    EXPECT_EQ(&DropFormatOf(e.format), &e);
    for (const DropFormatEntry& other : DropFormats()) {
      // One check for both directions: an entry's name must fit its own pattern and must not fit
      // another's. A new entry whose pattern overlaps an old one fails here.
      EXPECT_EQ(NameFitsPattern(e.search_name, other.name_pattern), &other == &e) << other.name_pattern;
      EXPECT_EQ(NameFitsPattern(e.own_name, other.name_pattern), &other == &e) << other.name_pattern;
    }
    // An entry added with its line count, read or looking left empty is caught here.
    EXPECT_GT(e.lines, 0);
    EXPECT_NE(e.read, nullptr);
    EXPECT_NE(e.looking, nullptr);
  }
}

TEST(DropFormatTable, PatternsWithTheNode) {
  // The # in a pattern takes 1, a or 12, but neither an underscore nor nothing at all. The rest
  // must then match to the end, ignoring case: in DORINFO12.DEF the # takes 12 and .DEF follows,
  // while .DEFX has a letter too many. In a name, # has no special meaning.
  const struct {
    const char* name;
    const char* pattern;
    bool fits;
  } cases[] = {
      {"DORINFO1.DEF", "DORINFO#.DEF", true},
      {"dorinfoa.def", "DORINFO#.DEF", true},
      {"DORINFO12.DEF", "DORINFO#.DEF", true},
      {"DORINFO.DEF", "DORINFO#.DEF", false},
      {"DORINFO_.DEF", "DORINFO#.DEF", false},
      {"DORINFO1.DEFX", "DORINFO#.DEF", false},
      {"DOOR.SYS", "DOOR.SYS", true},
      {"DOOR#.SYS", "DOOR.SYS", false},
      {"", "DORINFO#.DEF", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFitsPattern(c.name, c.pattern), c.fits) << c.name << " " << c.pattern;
}

}  // namespace
