// Which drop file a command-line argument leads to, and the drop files as
// the Linux BBS packages write them, read into the call record and the
// caller's line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "door/door_api.h"
#include "door/door_start.h"
#include "drop_fixtures.h"
#include "fakes.h"
#include "files.h"
#include "platform/diag.h"
#include "text.h"

namespace {

// Gives the part after the last '/', so "n/DOOR.SYS" becomes "DOOR.SYS"; a path with no '/' comes
// back whole, and one that ends in '/' gives an empty string.
std::string Base(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the host does with the choice before the drop file is read.
void ReadChosen(Door& d, const DropFileChoice& c, const std::string& arg) {
  // FindDropFile only returns its choice, so the format and path have to be put into the options
  // before the call: GetDorinfo takes the format from there, not from its argument.
  d.options.DropFileFormat = c.format;
  d.options.DropFilePath = c.path;
  GetDorinfo(d, arg);
}

// Only the bare name is given, with no file on disk. Case does not matter, the whole name has to
// match, and DORINFO needs something after it: one or two digits or the hex letter A pass here,
// nothing or a '-' does not.
TEST(DropFormatOfName, NamesAndTheFormatsTheyStandFor) {
  const struct {
    const char* name;
    // std::nullopt stands for a name that is not a drop file's at all, so it cannot be mistaken
    // for one of the formats.
    std::optional<DropFormat> format;
  } cases[] = {
      {"DORINFO1.DEF", DropFormat::kDorinfo},
      {"dorinfo1.def", DropFormat::kDorinfo},
      {"DORINFO2.DEF", DropFormat::kDorinfo},
      {"DORINFOA.DEF", DropFormat::kDorinfo},  // node 10 in hex
      {"Dorinfo9.Def", DropFormat::kDorinfo},
      {"DORINFO12.DEF", DropFormat::kDorinfo},
      {"DOOR.SYS", DropFormat::kDoorSys},
      {"door.sys", DropFormat::kDoorSys},
      {"DOOR32.SYS", DropFormat::kDoor32Sys},
      {"door32.sys", DropFormat::kDoor32Sys},
      {"DORINFO.DEF", std::nullopt},
      {"DORINFO-.DEF", std::nullopt},
      {"DORINFO1.TXT", std::nullopt},
      {"DOOR.SYS.BAK", std::nullopt},
      {"DOOR33.SYS", std::nullopt},
      {"CHAIN.TXT", std::nullopt},
      {"", std::nullopt},
      {"DOOR32.SY", std::nullopt},
  };
  // The name is streamed because all rows share this one line; without it a failure would not tell
  // which row broke.
  for (const auto& c : cases) EXPECT_EQ(DropFormatOfName(c.name), c.format) << c.name;
}

// The directory forms of the argument and the order of the names in it.
TEST(FindDropFile, TheArgumentAndTheOrderOfTheNames) {
  // Each row is a small directory tree, an argument and the expected choice. Where chosen is
  // nullptr the format is a mere filler and why stays empty, since neither is looked at on that
  // path.
  const struct {
    const char* what;
    std::vector<const char*> files;  // in the test's directory; "/" ends a directory
    const char* arg;
    // Spelled as on disk, not as in the argument: "NODE1" has to come back as "node1/DOOR.SYS", so
    // the case of the directory is matched too.
    const char* chosen;  // the path found, relative; nullptr: none
    DropFormat format;
    const char* why;  // the reason on the debug log
  } cases[] = {
      {"separator", {"node1/DORINFO1.DEF"}, "node1/", "node1/DORINFO1.DEF", DropFormat::kDorinfo, "in the directory"},
      {"backslash", {"node1/DOOR.SYS"}, "node1\\", "node1/DOOR.SYS", DropFormat::kDoorSys, "in the directory"},
      {"no separator", {"node1/door32.sys"}, "node1", "node1/door32.sys", DropFormat::kDoor32Sys, "in the directory"},
      {"directory in another case",
       {"node1/DOOR.SYS"},
       "NODE1",
       "node1/DOOR.SYS",
       DropFormat::kDoorSys,
       "in the directory"},
      {"a prefix as it always was",
       {"node1-DOOR.SYS", "node1/"},
       "node1-",
       "node1-DOOR.SYS",
       DropFormat::kDoorSys,
       "with the argument as a prefix"},
      {"the current directory", {"dorinfo1.def"}, "", "dorinfo1.def", DropFormat::kDorinfo, "in the current directory"},
      {"DORINFO1 before DOOR.SYS",
       {"n/DOOR.SYS", "n/DORINFO1.DEF", "n/DOOR32.SYS"},
       "n",
       "n/DORINFO1.DEF",
       DropFormat::kDorinfo,
       "in the directory"},
      {"DOOR.SYS before DOOR32.SYS",
       {"n/door32.sys", "n/door.sys"},
       "n/",
       "n/door.sys",
       DropFormat::kDoorSys,
       "in the directory"},
      {"node 2: DORINFO2 is not DORINFO1",
       {"n/DORINFO2.DEF", "n/DOOR.SYS"},
       "n",
       "n/DOOR.SYS",
       DropFormat::kDoorSys,
       "in the directory"},
      {"the file itself wins over the order",
       {"n/DORINFO1.DEF", "n/DOOR32.SYS"},
       "n/DOOR32.SYS",
       "n/DOOR32.SYS",
       DropFormat::kDoor32Sys,
       "given as the argument"},
      {"the file itself in another case",
       {"n/door.sys"},
       "n/DOOR.SYS",
       "n/door.sys",
       DropFormat::kDoorSys,
       "given as the argument"},
      {"DORINFO of node 2 itself",
       {"n/DORINFO2.DEF"},
       "n/DORINFO2.DEF",
       "n/DORINFO2.DEF",
       DropFormat::kDorinfo,
       "given as the argument"},
      {"the exact spelling first",
       {"n/door.sys", "n/DOOR.SYS"},
       "n/door.sys",
       "n/door.sys",
       DropFormat::kDoorSys,
       "given as the argument"},
      {"a directory named as a drop file",
       {"DOOR.SYS/DOOR32.SYS"},
       "DOOR.SYS",
       "DOOR.SYS/DOOR32.SYS",
       DropFormat::kDoor32Sys,
       "in the directory"},
      {"missing", {"n/CHAIN.TXT"}, "n", nullptr, DropFormat::kDorinfo, ""},
      {"a file that is no drop file", {"n/CHAIN.TXT"}, "n/CHAIN.TXT", nullptr, DropFormat::kDorinfo, ""},
      {"the named file not there", {"n/DOOR.SYS"}, "n/DOOR32.SYS", nullptr, DropFormat::kDorinfo, ""},
      {"no such directory", {}, "nowhere", nullptr, DropFormat::kDorinfo, ""},
  };
  // The rows pass relative arguments, so each one counts on its own fresh TempDir being the
  // current directory; that also keeps one row's files and log out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // The element is made into a std::string on purpose: the table holds const char*, and both
    // back() and the joining with ".keep" need a string. back() also means that no entry may be
    // empty.
    for (const std::string f : c.files) {
      // A directory is made by putting a file in it, so "node1/" is written as "node1/.keep". The
      // prefix row needs this: the directory node1 exists there, yet "node1-" must still lead to
      // node1-DOOR.SYS.
      if (f.back() == '/')
        tmp.Write(f + ".keep", "");
      else
        tmp.Write(f, "x\r\n");
    }
    Rig r;
    // Has to be on before the lookup, because the lines checked below are written during it.
    r.door.options.DebugLogOn = true;
    DiagCapture diag;
    const DropFileChoice got = FindDropFile(r.door, c.arg);
    const std::string log = tmp.Read("KV_Debug.Log");
    // Nothing found: one line goes to the diagnostics however many names were tried, while the
    // debug log gets a line for each name.
    if (!c.chosen) {
      EXPECT_FALSE(got.found);
      ASSERT_EQ(diag.lines.size(), 1u);
      EXPECT_NE(diag.lines[0].find("no drop file: tried "), std::string::npos) << diag.lines[0];
      EXPECT_NE(diag.lines[0].find("the argument is '" + std::string(c.arg) + "'"), std::string::npos);
      EXPECT_NE(diag.lines[0].find("give the node's directory or the drop file's path"), std::string::npos);
      for (const std::string& t : got.tried) EXPECT_NE(log.find("Could not find " + t + "\r\n"), std::string::npos);
      // Without this the loop above would pass on an empty list and prove nothing.
      EXPECT_FALSE(got.tried.empty());
      continue;
    }
    // A successful lookup says nothing on the diagnostics; its reason goes to the debug log only.
    EXPECT_TRUE(diag.lines.empty());
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.path, c.chosen);  // relative as the argument is
    // rfind(..., 0) == 0 asks whether the reason starts with "given". Such a reason stands alone,
    // as in "DOOR32.SYS chosen: given as the argument"; the others get "found " before them, as in
    // "DOOR.SYS chosen: found in the directory".
    EXPECT_NE(log.find(Base(c.chosen) + " chosen: " + (std::string(c.why).rfind("given", 0) == 0 ? "" : "found ") +
                       c.why + "\r\n"),
              std::string::npos)
        << log;
  }
}

// A stale DORINFO1.DEF beside a fresh DOOR.SYS is still read first; the
// debug log names the one left aside.
TEST(FindDropFile, TheFilesLeftAsideAreOnTheDebugLog) {
  // The two files left aside differ in case, so the log has to show each name as it is spelled on
  // disk.
  TempDir tmp;
  tmp.Write("n/DORINFO1.DEF", "x\r\n");
  tmp.Write("n/DOOR.SYS", "x\r\n");
  tmp.Write("n/door32.sys", "x\r\n");
  Rig r;
  r.door.options.DebugLogOn = true;
  const DropFileChoice got = FindDropFile(r.door, tmp / "n");
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.path, tmp / "n/DORINFO1.DEF");
  const std::string log = tmp.Read("KV_Debug.Log");
  const std::size_t chosen = log.find("DORINFO1.DEF chosen: found in the directory\r\n");
  // The '/' binds tighter than '+', so the line end is joined to the path first and the words are
  // put before the result. With the "\r\n" in the search, the path must end the line.
  const std::size_t door_sys = log.find("Also there, not read: " + tmp / "n/DOOR.SYS\r\n");
  const std::size_t door32 = log.find("Also there, not read: " + tmp / "n/door32.sys\r\n");
  // These three come before the comparisons because npos is the largest size_t: with door_sys
  // missing, chosen < door_sys would hold all the same.
  ASSERT_NE(chosen, std::string::npos) << log;
  ASSERT_NE(door_sys, std::string::npos) << log;
  ASSERT_NE(door32, std::string::npos) << log;
  // The chosen file is logged first, then the others in the order in which the names are tried,
  // DOOR.SYS before DOOR32.SYS.
  EXPECT_LT(chosen, door_sys);
  EXPECT_LT(door_sys, door32);
}

// The same when the drop file is named by its path: every other drop file
// beside it, of any node, in any case, and nothing else.
TEST(FindDropFile, TheFilesBesideOneNamedByItsPathAreOnTheDebugLog) {
  TempDir tmp;
  // Of these seven files one is chosen and four are listed; CHAIN.TXT and DOOR.SYS.BAK must stay
  // out. DOOR.SYS and door.sys are two files here, so the test needs a file system that tells case
  // apart.
  for (const char* f : {"n/DORINFO1.DEF", "n/DOOR.SYS", "n/door.sys", "n/door32.sys", "n/DORINFO2.DEF", "n/CHAIN.TXT",
                        "n/DOOR.SYS.BAK"})
    tmp.Write(f, "x\r\n");
  Rig r;
  r.door.options.DebugLogOn = true;
  const DropFileChoice got = FindDropFile(r.door, tmp / "n/DOOR.SYS");
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.path, tmp / "n/DOOR.SYS");
  const std::string log = tmp.Read("KV_Debug.Log");
  std::vector<std::string> also;
  // Collects the path from each matching line. The words searched for are 22 characters long, so
  // the path starts at at + 22 and its length is the distance to the line end less those 22.
  // Searching on from at + 1 moves past the current match.
  for (std::size_t at = log.find("Also there, not read: "); at != std::string::npos;
       at = log.find("Also there, not read: ", at + 1))
    also.push_back(log.substr(at + 22, log.find("\r\n", at) - at - 22));
  // Compared as a whole list, so the order counts too. It is byte order, capitals before small
  // letters and '.' before '3', and not the order in which names are tried in a directory.
  EXPECT_EQ(also, (std::vector<std::string>{tmp / "n/DORINFO1.DEF", tmp / "n/DORINFO2.DEF", tmp / "n/door.sys",
                                            tmp / "n/door32.sys"}))
      << log;
  // If the chosen line were missing, find would give npos and the comparison would fail, so this
  // checks its presence as well as its place.
  EXPECT_LT(log.find("DOOR.SYS chosen: given as the argument\r\n"), log.find("Also there, not read: "));

  // Alone in its directory, it is the only line.
  TempDir alone;
  // A second directory with a single drop file and a Rig of its own, so that no line from the
  // first lookup can turn up in the log read below.
  alone.Write("m/door32.sys", "x\r\n");
  Rig r2;
  r2.door.options.DebugLogOn = true;
  ASSERT_TRUE(FindDropFile(r2.door, alone / "m/door32.sys").found);
  EXPECT_EQ(alone.Read("KV_Debug.Log").find("Also there"), std::string::npos);
}

// Reading a device never ends and opening a FIFO never returns: such a
// drop file is refused before it is opened, and the next name is tried.
TEST(FindDropFile, ADropFileThatIsNotARegularFileIsRefused) {
  // Each make function returns void because the ASSERT macros leave with a plain return. A failed
  // ASSERT inside one therefore ends only that function, and the test goes on with the failure
  // noted.
  struct Case {
    const char* what;
    std::function<void(const TempDir&, const std::string&)> make;
    const char* kind;
  };
  // The device is reached through a symbolic link, yet the expected kind is a character device:
  // the type that counts is that of the link's target, not of the link. The directory comes into
  // being through the file written inside it.
  const Case kinds[] = {
      {"FIFO", [](const TempDir& t, const std::string& n) { ASSERT_EQ(mkfifo((t / n).c_str(), 0600), 0); }, "a FIFO"},
      {"character device",
       [](const TempDir& t, const std::string& n) { ASSERT_EQ(symlink("/dev/zero", (t / n).c_str()), 0); },
       "a character device"},
      {"directory", [](const TempDir& t, const std::string& n) { t.Write(n + "/x", ""); }, "a directory"},
  };
  for (const Case& k : kinds) {
    // Three kinds times two ways of giving the argument make six runs. Through the directory a
    // refusal moves on to the next name; by path there is no next name.
    for (const bool by_name : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (by_name ? " given by its path" : " in the directory"));
      TempDir tmp;
      // mkfifo and symlink do not create parent directories, so n has to exist before make runs.
      tmp.Write("n/.keep", "");
      k.make(tmp, "n/DORINFO1.DEF");
      // The file to fall back on. It is there in the by-path runs too, where it must not be
      // picked.
      tmp.Write("n/DOOR.SYS", "x\r\n");
      Rig r;
      r.door.options.DebugLogOn = true;
      DiagCapture diag;
      const DropFileChoice got = FindDropFile(r.door, by_name ? tmp / "n/DORINFO1.DEF" : tmp / "n");
      const std::string why = tmp / "n/DORINFO1.DEF" + " refused: " + k.kind + ", not a regular file";
      // The one run without a refusal: n/DORINFO1.DEF is searched as a directory and holds only x,
      // so the single line on the diagnostics is the one for nothing found.
      if (by_name && std::string(k.kind) == "a directory") {
        // A directory is an argument of its own: the names are looked for
        // inside it.
        EXPECT_FALSE(got.found);
        ASSERT_EQ(diag.lines.size(), 1u);
        EXPECT_EQ(diag.lines[0].rfind("no drop file: tried ", 0), 0u);
        continue;
      }
      ASSERT_FALSE(diag.lines.empty());
      // The refusal has to be the first line, before any line about the outcome of the whole
      // search.
      EXPECT_EQ(diag.lines[0], "drop file " + why);
      const std::string log = tmp.Read("KV_Debug.Log");
      EXPECT_NE(log.find("Refused " + tmp / "n/DORINFO1.DEF: " + k.kind + ", not a regular file\r\n"),
                std::string::npos)
          << log;
      if (by_name) {
        // The file the sysop named is the only one looked at.
        EXPECT_FALSE(got.found);
        // The refusal and one more line, as the search ends with nothing found.
        EXPECT_EQ(diag.lines.size(), 2u);
      } else {
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.path, tmp / "n/DOOR.SYS");
        // Only the refusal, because finding DOOR.SYS afterwards adds no line.
        EXPECT_EQ(diag.lines.size(), 1u);
      }
    }
  }
}

// GetDorinfo on its own refuses the same way, and ends as for a missing file.
TEST(FindDropFile, GetDorinfoAloneRefusesAFifo) {
  // One run for each format, with no FindDropFile before it: the format is set by hand and the
  // argument is empty, so the FIFO lies under the plain name in the current directory.
  for (const bool door_sys : {false, true}) {
    TempDir tmp;
    ASSERT_EQ(mkfifo((tmp / (door_sys ? "DOOR.SYS" : "DORINFO1.DEF")).c_str(), 0600), 0);
    Rig r;
    DiagCapture diag;
    r.door.options.DropFileFormat = door_sys ? DropFormat::kDoorSys : DropFormat::kDorinfo;
    // The code depends on the format, 9 for DOOR.SYS and 4 for DORINFO1.DEF. Opening a FIFO to
    // read waits for a writer and there is none here, so code that opened it first would hang at
    // this line instead of failing.
    EXPECT_EQ(r.Ends([&] { GetDorinfo(r.door, ""); }), door_sys ? 9 : 4);
    EXPECT_EQ(diag.lines.size(), 1u);
  }
}

// The drop files as each package writes them, found from the argument the
// package's recipe passes, into the call record and the caller's line.
struct PackageCase {
  // The cases below fill this struct by position, so a field added or moved here has to be added
  // or moved in every one of them.
  const char* what;
  // Keyed by path below the test's directory. Files that must not be read often hold just "x", so
  // that reading the wrong one would spoil the expected values.
  std::map<std::string, std::string> files;
  const char* arg;
  const char* chosen;  // the file's name on disk
  // Both as they stand in the call record after reading, not as in the file: "ANN SMITH" is
  // expected as "Ann Smith".
  std::string user, baud;
  int security, minutes, graphics;
  bool local;
  int port;
  std::string line;  // what FOSSIL port 0 was given by the drop file, "" for nothing
};

// 52 GAP lines with lines replaced (1-based).
std::vector<std::string> Gap52(const std::map<int, std::string>& lines) {
  // Every line not named in the map stays "0", so a case lists only the lines that matter to it.
  return change_lines(std::vector<std::string>(52, "0"), lines);
}

std::vector<PackageCase> Packages() {
  // The first name stands on both name lines, so the caller becomes "Sam Sam". The rate is kept as
  // the file has it, "57600", with nothing added.
  const std::string enigma_dorinfo1 = JoinLines(
      {"Quintle Test BBS", "N/A", "N/A", "COM1", "57600", "0", "Sam", "Sam", "Springfield", "2", "100", "546", "-1"},
      "\r\n");
  const std::string enigma_door_sys = JoinLines(Gap52({{1, "COM1:"},
                                                       {2, "57600"},
                                                       {3, "8"},
                                                       {4, "2"},
                                                       {5, "57600"},
                                                       {10, "Sam Sysop"},
                                                       {11, "Springfield"},
                                                       {15, "100"},
                                                       {18, "32760"},
                                                       {19, "546"},
                                                       {20, "GR"},
                                                       {21, "25"}}),
                                                "\r\n");
  const std::string enigma_door32 = JoinLines(
      {"2", "-1", "57600", "ENiGMA 1/2 v0.5.0-beta", "1", "Sam Sysop", "Sam", "100", "546", "1", "2"}, "\r\n");
  std::vector<PackageCase> c;
  // Type 0 with handle -1 gives port 0 no line, and yet the call is not local.
  c.push_back({"Synchronet stdio door: DOOR32.SYS, LF only",
               {{"node10/DOOR32.SYS", JoinLines({"0", "-1", "38400", "Synchronet BBS for Linux Version 3.20", "7",
                                                 "ANN SMITH", "annie", "60", "45", "1", "10"},
                                                "\n")}},
               "node10/DOOR32.SYS",
               "DOOR32.SYS",
               "Ann Smith",
               "38400 BAUD,N,8,1",
               60,
               45,
               1,
               false,
               0,
               ""});
  // Type 2 with a handle above 0 is what makes a line: handle 7 becomes "telnet:fd:7".
  c.push_back({"Synchronet socket door: lowercase door32.sys, LF only, the passthru socket",
               {{"node3/door32.sys", JoinLines({"2", "7", "38400", "Synchronet BBS for Linux Version 3.20", "7",
                                                "ANN SMITH", "annie", "60", "45", "1", "3"},
                                               "\n")}},
               "node3/door32.sys",
               "door32.sys",
               "Ann Smith",
               "38400 BAUD,N,8,1",
               60,
               45,
               1,
               false,
               0,
               "telnet:fd:7"});
  // The name comes from two lines, "ANN" and "SMITH", and the rate text is already complete in the
  // file, so it is taken over unchanged.
  c.push_back({"Synchronet node 10: DORINFOA.DEF, LF only",
               {{"node10/DORINFOA.DEF", JoinLines({"Vertrauen", "Digital", "Man", "COM1", "38400 BAUD,N,8,1", "0",
                                                   "ANN", "SMITH", "Springfield", "1", "60", "45"},
                                                  "\n")}},
               "node10/DORINFOA.DEF",
               "DORINFOA.DEF",
               "Ann Smith",
               "38400 BAUD,N,8,1",
               60,
               45,
               1,
               false,
               0,
               ""});
  c.push_back({"Synchronet lowercase names: door.sys, 52 GAP lines, LF only",
               {{"node4/door.sys", JoinLines(Gap52({{1, "COM1:"},
                                                    {2, "115200"},
                                                    {4, "4"},
                                                    {5, "38400"},
                                                    {10, "ANN SMITH"},
                                                    {11, "Springfield"},
                                                    {15, "60"},
                                                    {18, "2700"},
                                                    {19, "45"},
                                                    {20, "GR"},
                                                    {21, "24"}}),
                                             "\n")}},
               "node4/",
               "door.sys",
               "Ann Smith",
               "38400 BAUD,N,8,1",
               60,
               45,
               1,
               false,
               0,
               ""});
  c.push_back({"ENiGMA node 1: the directory without its separator, the first name twice",
               {{"drop/node1/DORINFO1.DEF", enigma_dorinfo1},
                {"drop/node1/DOOR.SYS", enigma_door_sys},
                {"drop/node1/door32.sys", enigma_door32}},
               "drop/node1",
               "DORINFO1.DEF",
               "Sam Sam",
               "57600",
               100,
               546,
               1,
               false,
               0,
               ""});
  // The rate text shows which file was read: from DOOR.SYS it gets " BAUD,N,8,1" added, while the
  // DORINFO file would have left it at "57600".
  c.push_back({"ENiGMA node 2: DORINFO2.DEF is passed over for DOOR.SYS",
               {{"drop/node2/DORINFO2.DEF", enigma_dorinfo1},
                {"drop/node2/DOOR.SYS", enigma_door_sys},
                {"drop/node2/door32.sys", enigma_door32}},
               "drop/node2",
               "DOOR.SYS",
               "Sam Sysop",
               "57600 BAUD,N,8,1",
               100,
               546,
               1,
               false,
               0,
               ""});
  c.push_back({"ENiGMA node 2: DORINFO2.DEF given by its path",
               {{"drop/node2/DORINFO2.DEF", enigma_dorinfo1}, {"drop/node2/DOOR.SYS", enigma_door_sys}},
               "drop/node2/DORINFO2.DEF",
               "DORINFO2.DEF",
               "Sam Sam",
               "57600",
               100,
               546,
               1,
               false,
               0,
               ""});
  // Handle -1 is no descriptor, so type 2 alone does not give port 0 a line.
  c.push_back({"ENiGMA door32.sys: 2 and -1 whatever the door is given",
               {{"drop/node2/door32.sys", enigma_door32}, {"drop/node2/DOOR.SYS", enigma_door_sys}},
               "drop/node2/door32.sys",
               "door32.sys",
               "Sam Sysop",
               "57600 BAUD,N,8,1",
               100,
               546,
               1,
               false,
               0,
               ""});
  // The 3600 on the minutes line has to come out as 60, while the 546 in the cases above stays
  // 546. Type 0 gives no line even though a handle of 9 stands beside it.
  c.push_back(
      {"WWIV door32.sys: comm type 0 with a handle, minutes in seconds",
       {{"temp1/door32.sys",
         JoinLines({"0", "9", "38400", "WWIV 5.9.0.3668", "12", "Ann Smith", "ANNIE", "30", "3600", "1", "1"}, "\r\n")},
        {"temp1/dorinfo1.def", "x\r\n"}},
       "temp1/door32.sys",
       "door32.sys",
       "Ann Smith",
       "38400 BAUD,N,8,1",
       30,
       60,
       1,
       false,
       0,
       ""});
  c.push_back({"WWIV door.sys by its path: COM1 without its colon, LF only, 52 lines",
               {{"temp1/door.sys", WwivDoorSys("COM1", "Ann Smith", "ANNIE", 60)},
                {"temp1/dorinfo1.def", "x\r\n"},
                {"temp1/door32.sys", "x\r\n"}},
               "temp1/door.sys",
               "door.sys",
               "Ann Smith",
               "38400 BAUD,N,8,1",
               30,
               60,
               1,
               false,
               0,
               ""});
  c.push_back({"WWIV lowercase names, the directory with its separator",
               {{"temp1/dorinfo1.def", JoinLines({"WWIV BBS", "THE", "SYSOP", "COM1", "38400", "0", "ANN", "SMITH",
                                                  "Springfield", "1", "30", "60"},
                                                 "\r\n")},
                {"temp1/door.sys", "x\r\n"}},
               "temp1/",
               "dorinfo1.def",
               "Ann Smith",
               "38400",
               30,
               60,
               1,
               false,
               0,
               ""});
  // Handle 0 with type 2 gives no line, unlike 4, 6 and 7 in the other cases, so 0 counts here
  // like -1 and not as a socket.
  c.push_back(
      {"Mystic 1.10 on Unix: comm type 2, handle 0 (its pseudo-terminal)",
       {{"temp1/DOOR32.SYS",
         JoinLines({"2", "0", "38400", "Mystic BBS v1.10", "1", "Ann Smith", "Annie", "20", "59", "1", "1"}, "\r\n")}},
       "temp1/DOOR32.SYS",
       "DOOR32.SYS",
       "Ann Smith",
       "38400 BAUD,N,8,1",
       20,
       59,
       1,
       false,
       0,
       ""});
  // The low end of several values: a rate of 0 still gets its text, "0 BAUD,N,8,1", graphics 0
  // stays 0, and a caller with a single name is kept as it is. Even so LocalMode is false.
  c.push_back(
      {"Mystic local: comm type 2, handle -1, ASCII",
       {{"temp1/DOOR32.SYS",
         JoinLines({"2", "-1", "0", "Mystic BBS v1.12 A48", "1", "Sysop", "Sysop", "255", "120", "0", "1"}, "\r\n")}},
       "temp1/DOOR32.SYS",
       "DOOR32.SYS",
       "Sysop",
       "0 BAUD,N,8,1",
       255,
       120,
       0,
       false,
       0,
       ""});
  c.push_back(
      {"Magicka: the raw telnet socket, CRLF",
       {{"node1/door32.sys",
         JoinLines({"2", "4", "38400", "MAGICKA BBS", "3", "Ann Smith", "annie", "10", "25", "1", "1"}, "\r\n")},
        {"node1/dorinfo1.def", "x\r\n"}},
       "node1/door32.sys",
       "door32.sys",
       "Ann Smith",
       "38400 BAUD,N,8,1",
       10,
       25,
       1,
       false,
       0,
       "telnet:fd:4"});
  c.push_back({"Maximus door32: the session socket preserved",
               {{"node1/door32.sys",
                 JoinLines({"2", "6", "115200", "Maximus/UNIX 3.04", "1", "Ann Smith", "Annie", "100", "40", "1", "1"},
                           "\r\n")}},
               "node1/door32.sys",
               "door32.sys",
               "Ann Smith",
               "115200 BAUD,N,8,1",
               100,
               40,
               1,
               false,
               0,
               "telnet:fd:6"});
  return c;
}

// Runs the two steps in the host's order, FindDropFile and then GetDorinfo, so a case fails if
// either the choice or the reading is wrong.
TEST(PackageDropFiles, ReadAsEachPackageWritesThem) {
  for (const PackageCase& c : Packages()) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    for (const auto& [name, content] : c.files) tmp.Write(name, content);
    Rig r;
    r.door.options.DebugLogOn = true;
    const DropFileChoice choice = FindDropFile(r.door, tmp / c.arg);
    // Has to stop the test here, since without a file found the choice holds no path worth
    // reading.
    ASSERT_TRUE(choice.found);
    EXPECT_EQ(Base(choice.path), c.chosen);
    // -1 means that the reading came back without ending the door. Any other value stops the test,
    // because the record would then be only partly filled.
    ASSERT_EQ(r.Ends([&] { ReadChosen(r.door, choice, tmp / c.arg); }), -1);
    const DoorInfo& i = r.door.info;
    EXPECT_EQ(i.UserName.str(), c.user);
    EXPECT_EQ(i.BaudText.str(), c.baud);
    EXPECT_EQ(i.Security, c.security);
    EXPECT_EQ(i.MinutesLeft, c.minutes);
    EXPECT_EQ(static_cast<int>(i.Graphics), c.graphics);
    EXPECT_EQ(i.LocalMode, c.local);
    EXPECT_EQ(i.ComPort, c.port);
    // An empty line is checked as no default set for any port, which is stricter than an empty
    // text for port 0. Otherwise the list must hold exactly one entry, for port 0.
    if (c.line.empty()) {
      EXPECT_TRUE(r.fossil.default_ports.empty());
    } else {
      EXPECT_EQ(r.fossil.default_ports, (std::vector<std::pair<int, std::string>>{{0, c.line}}));
    }
    EXPECT_NE(tmp.Read("KV_Debug.Log").find(std::string(c.chosen) + " chosen: "), std::string::npos);
  }
}

}  // namespace
