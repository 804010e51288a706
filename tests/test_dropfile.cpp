// Drop files as BBS software leaves them: DORINFO1.DEF and the two styles of
// DOOR.SYS, their line ends, blanks, odd ports and numbers, where they are
// found, the debug trace, and junk that must never hurt.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "drop_fixtures.h"
#include "fakes.h"
#include "files.h"
#include "platform/dos_file.h"
#include "text.h"

namespace {

// DORINFO1.DEF as a QuickBBS-style board writes it, with lines replaced.
std::vector<std::string> DorinfoLines(const std::map<int, std::string>& change = {}) {
  return change_lines({"DICE DEN BBS", "JANE", "DOE", "COM2", "2400 BAUD,N,8,1", " 0", "JOHN", "SMITH",
                       "Springfield, IL", "1", "100", "45"},
                      change);
}
std::string Dorinfo(const std::map<int, std::string>& change = {}, const std::string& eol = "\r\n") {
  return JoinLines(DorinfoLines(change), eol);
}

// DOOR.SYS of the GAP/PCBoard style: 52 lines, the door reads 21.
std::vector<std::string> GapLines(const std::map<int, std::string>& change = {}) {
  std::vector<std::string> l = {"COM1:",
                                "2400",
                                "8",
                                "1",
                                "19200",
                                "Y",
                                "Y",
                                "Y",
                                "Y",
                                "JOHN SMITH",
                                "SPRINGFIELD, IL",
                                "555 555-1234",
                                "555 555-4321",
                                "SECRET",
                                "100",
                                "5",
                                "12-21-26",
                                "3600",
                                "60",
                                "GR",
                                "23"};
  for (int i = 22; i <= 52; ++i) l.push_back(i % 2 ? "Y" : "0");
  return change_lines(l, change);
}
std::string Gap(const std::map<int, std::string>& change = {}, const std::string& eol = "\r\n") {
  return JoinLines(GapLines(change), eol);
}

// DOOR.SYS of the RemoteAccess style.
std::string Ra(const std::map<int, std::string>& change = {}, const std::string& eol = "\r\n") {
  // The lines are caller, port number, speed, minutes and graphics; the sixth has no part in the
  // wanted record, as the five-line case shows.
  return JoinLines(change_lines({"JOHN SMITH", "2", "2400", "45", "G", "0"}, change), eol);
}

// The format a DOOR.SYS switch of the cases stands for.
DropFormat DoorSysOr(bool door_sys) { return door_sys ? DropFormat::kDoorSys : DropFormat::kDorinfo; }

// What GetDorinfo must leave in DoorInfo, in plain types. `port` counts from 0 for COM names, so
// COM1 is 0 and COM2 is 1; `graphics` is 0 or 1.
struct Want {
  std::string board, sysop, user, location, baud;
  int security, minutes, graphics;
  bool local;
  int port;
};

// Sysop and caller are joined from two lines each and put in proper case, while the location keeps
// its capitals.
const Want kDorinfo{"DICE DEN BBS", "Jane Doe", "John Smith", "Springfield, IL", "2400 BAUD,N,8,1", 100, 45, 1,
                    false,          1};
const Want kGap{"BBS", "Sysop", "John Smith", "SPRINGFIELD, IL", "19200 BAUD,N,8,1", 100, 60, 1, false, 0};
// The port number is taken as written: "2" stays 2, where the name COM2 would give 1. Location and
// security have no line here and become "Unknown" and 0.
const Want kRa{"BBS", "Sysop", "John Smith", "Unknown", "2400 BAUD,N,8,1", 0, 45, 1, false, 2};
const Want kWwiv{"BBS", "Sysop", "Ann Smith", "Springfield, IL", "38400 BAUD,N,8,1", 30, 60, 1, false, 0};
// GapLines() read in the RemoteAccess style, line 1 being `name`.
Want RaOfGapLines(const std::string& name) {
  return {"BBS", "Sysop", name, "Unknown", "8 BAUD,N,8,1", 0, 1, 0, false, 2400 & 0xFF};
}

// One file and the record it must give. `door_sys` sets the option, while `file` only names the
// file on disk, so the two must agree in kind.
struct DropCase {
  std::string what;
  std::string file;  // the name on disk
  std::string content;
  bool door_sys;
  Want want;
};

// Each case starts from a good file, changes as few lines as it can, and states the result as a
// base record altered by With. A failure therefore points at the changed line.
std::vector<DropCase> Cases() {
  std::vector<DropCase> c;
  auto dor = [&](std::string what, std::string content, Want w, std::string file = "DORINFO1.DEF") {
    c.push_back({std::move(what), std::move(file), std::move(content), false, std::move(w)});
  };
  auto sys = [&](std::string what, std::string content, Want w, std::string file = "DOOR.SYS") {
    c.push_back({std::move(what), std::move(file), std::move(content), true, std::move(w)});
  };

  dor("CR LF", Dorinfo(), kDorinfo);
  dor("LF only", Dorinfo({}, "\n"), kDorinfo);
  dor("lone CR", Dorinfo({}, "\r"), kDorinfo);
  dor("lower-case name on disk", Dorinfo(), kDorinfo, "dorinfo1.def");
  dor("mixed-case name on disk", Dorinfo(), kDorinfo, "Dorinfo1.Def");
  // Blanks go from both ends of a line. The board name also turns to capitals, "Dice Den bbs" to
  // "DICE DEN BBS", and "jane" becomes "Jane".
  dor("blanks around every line",
      Dorinfo({{1, "  Dice Den bbs   "},
               {2, " jane "},
               {7, "  JOHN"},
               {9, " Springfield, IL  "},
               {11, " 100 "},
               {12, "  45  "},
               {4, "  COM2  "}}),
      kDorinfo);
  const std::vector<std::string> all = DorinfoLines();
  dor("ten lines only", JoinLines({all.begin(), all.begin() + 10}, "\r\n"),
      With(kDorinfo, [](Want& w) { w.security = 0, w.minutes = 0; }));
  dor("lines after the twelfth", Dorinfo() + "EXTRA\r\n-1\r\n", kDorinfo);
  // An empty last name must not leave the joining blank behind: "Jane", not "Jane ".
  dor("no last names", Dorinfo({{3, ""}, {8, ""}}), With(kDorinfo, [](Want& w) { w.sysop = "Jane", w.user = "John"; }));
  // A hyphen starts a new capital but an apostrophe does not, hence "Mary-Jane" beside "O'brien".
  dor("names in any case", Dorinfo({{7, "mARY-jane"}, {8, "o'BRIEN"}}),
      With(kDorinfo, [](Want& w) { w.user = "Mary-Jane O'brien"; }));
  // The port is looked for anywhere in the line, lowest number first, and in capitals only. So
  // COM10 holds COM1 and gives 0, COM25 holds COM2 and gives 1, and "COM9 COM5" gives 4 although
  // COM9 stands first. COM0, or no name found, means local mode with port 0.
  for (auto [port, local, num] : std::vector<std::tuple<std::string, bool, int>>{{"COM0", true, 0},
                                                                                 {"COM1", false, 0},
                                                                                 {"COM2", false, 1},
                                                                                 {"COM3", false, 2},
                                                                                 {"COM4", false, 3},
                                                                                 {"COM10", false, 0},
                                                                                 {"COM5", false, 4},
                                                                                 {"COM6", false, 5},
                                                                                 {"COM7", false, 6},
                                                                                 {"COM8", false, 7},
                                                                                 {"COM9", false, 8},
                                                                                 {"COM25", false, 1},
                                                                                 {"COM9 COM5", false, 4},
                                                                                 {"", true, 0},
                                                                                 {"LOCAL", true, 0},
                                                                                 {"com2", true, 0},
                                                                                 {"FOSSIL COM3 38400", false, 2},
                                                                                 {"COM4 COM0", true, 0}}) {
    dor("port " + port, Dorinfo({{4, port}}), With(kDorinfo, [&](Want& w) { w.local = local, w.port = num; }));
  }
  // Only a line that is exactly "0" once trimmed turns graphics off; an empty line, "00" and the
  // letter O all leave them on.
  for (auto [gr, g] : std::vector<std::pair<std::string, int>>{
           {"0", 0}, {"1", 1}, {"2", 1}, {"", 1}, {" 0 ", 0}, {"00", 1}, {"O", 1}}) {
    dor("graphics '" + gr + "'", Dorinfo({{10, gr}}), With(kDorinfo, [g = g](Want& w) { w.graphics = g; }));
  }
  // The same text goes into both number lines to show their different ranges: security holds 0 to
  // 65535, minutes -32768 to 32767. What is out of range or no whole number gives 0, not a clipped
  // value, so "32768" is 32768 for security and 0 for minutes.
  for (auto [text, sec, min] : std::vector<std::tuple<std::string, int, int>>{{"99999999999", 0, 0},
                                                                              {"-5", 0, -5},
                                                                              {"65535", 65535, 0},
                                                                              {"65536", 0, 0},
                                                                              {"32767", 32767, 32767},
                                                                              {"32768", 32768, 0},
                                                                              {"-32768", 0, -32768},
                                                                              {"1e3", 0, 0},
                                                                              {"12 34", 0, 0},
                                                                              {"+20", 20, 20}}) {
    dor("number " + text, Dorinfo({{11, text}, {12, text}}),
        With(kDorinfo, [sec = sec, min = min](Want& w) { w.security = sec, w.minutes = min; }));
  }
  // The length 5 is needed, since a plain literal would end at the NUL. Only the control bytes
  // themselves go: the escape leaves "[2J" behind, and the tab vanishes without a blank, giving
  // "Springfield".
  dor("control characters and NULs are removed",
      Dorinfo({{7, std::string("JO\0HN", 5)}, {8, "\x1b[2JSMITH\x07"}, {9, "Spring\tfield\x7f"}}),
      With(kDorinfo, [](Want& w) { w.user = "John [2jsmith", w.location = "Springfield"; }));
  dor("a line of 10,000 characters", Dorinfo({{1, std::string(10000, 'A')}, {9, std::string(10000, 'z')}}),
      With(kDorinfo, [](Want& w) { w.board = std::string(255, 'A'), w.location = std::string(255, 'z'); }));
  // The joined name is cut at 35 characters, so 40 letters of first name leave no room for
  // "Smith".
  dor("names longer than their fields", Dorinfo({{7, std::string(40, 'a')}, {5, std::string(50, '9')}}),
      With(kDorinfo, [](Want& w) { w.user = "A" + std::string(34, 'a'), w.baud = std::string(35, '9'); }));
  // A last line without an end still counts. The missing rest reads as empty lines: no port means
  // local, and an empty graphics line is not "0", so graphics stay 1.
  dor("no line ends at all", "DICE DEN BBS", {"DICE DEN BBS", "", "", "", "", 0, 0, 1, true, 0});
  dor("empty file", "", {"", "", "", "", "", 0, 0, 1, true, 0});
  dor("Ctrl-Z ends the file",
      JoinLines({all.begin(), all.begin() + 5}, "\r\n") + "\x1a" + JoinLines({all.begin() + 5, all.end()}, "\r\n"),
      {"DICE DEN BBS", "Jane Doe", "", "", "2400 BAUD,N,8,1", 0, 0, 1, false, 1});

  const std::vector<std::string> gap = GapLines();
  sys("GAP style", Gap(), kGap);
  sys("GAP style, LF only", Gap({}, "\n"), kGap);
  sys("GAP style, lower-case name on disk", Gap(), kGap, "door.sys");
  // Here graphics need a line that begins with "GR" in capitals. A leading blank or small letters
  // turn them off, and text after the two letters does no harm.
  sys("GAP style, NG", Gap({{20, "NG"}}), With(kGap, [](Want& w) { w.graphics = 0; }));
  sys("GAP style, blank before GR", Gap({{20, " GR"}}), With(kGap, [](Want& w) { w.graphics = 0; }));
  sys("GAP style, gr", Gap({{20, "gr"}}), With(kGap, [](Want& w) { w.graphics = 0; }));
  sys("GAP style, GRAPHICS", Gap({{20, "GRAPHICS"}}), kGap);
  // Unlike in DORINFO1.DEF, a trailing blank spoils a number and gives 0, while leading blanks are
  // allowed, as the next case shows.
  sys("GAP style, minutes with a trailing blank", Gap({{19, "60 "}}), With(kGap, [](Want& w) { w.minutes = 0; }));
  sys("GAP style, leading blanks", Gap({{15, "  100"}, {19, " 60"}}), kGap);
  sys("GAP style, COM0:", Gap({{1, "COM0:"}}), With(kGap, [](Want& w) { w.local = true; }));
  sys("GAP style, COM2:", Gap({{1, "COM2:"}}), With(kGap, [](Want& w) { w.port = 1; }));
  sys("GAP style, COM4: then text", Gap({{1, "COM4:38400"}}), With(kGap, [](Want& w) { w.port = 3; }));
  sys("GAP style, COM5:", Gap({{1, "COM5:"}}), With(kGap, [](Want& w) { w.port = 4; }));
  sys("GAP style, COM9:", Gap({{1, "COM9:"}}), With(kGap, [](Want& w) { w.port = 8; }));
  // COM5: wins over COM9: although it stands later, because the search goes by number and not by
  // place in the line.
  sys("GAP style, names searched from COM0:", Gap({{1, "COM9:COM5:"}}), With(kGap, [](Want& w) { w.port = 4; }));
  sys("GAP style, caller's name kept in case rules", Gap({{10, "JEAN-PAUL D'ARCY"}}),
      With(kGap, [](Want& w) { w.user = "Jean-Paul D'arcy"; }));
  sys("GAP style, 19 lines only", JoinLines({gap.begin(), gap.begin() + 19}, "\r\n"),
      With(kGap, [](Want& w) { w.graphics = 0; }));
  // WWIV leaves the colon out of line 1; the file's length tells the port
  // from a caller of that name.
  sys("WWIV's door.sys", WwivDoorSys("COM1", "Ann Smith", "ANNIE", 60), kWwiv, "door.sys");
  sys("WWIV's door.sys, a local login", WwivDoorSys("COM0", "Ann Smith", "ANNIE", 60),
      With(kWwiv, [](Want& w) { w.local = true; }), "door.sys");
  sys("long style without the colon, CR LF", Gap({{1, "COM2"}}), With(kGap, [](Want& w) { w.port = 1; }));
  // The search stops at COM1 within COM10, so the port is 0, as in DORINFO1.DEF.
  sys("long style without the colon, COM10 is COM1", Gap({{1, "COM10"}}), kGap);
  sys("long style, COM10: with its colon", Gap({{1, "COM10:"}}), kGap);
  // 21 lines is the shortest file in which a port without its colon is still taken for one; the
  // 20-line case below is the other side of that limit.
  sys("long style without the colon, 21 lines", JoinLines({gap.begin(), gap.begin() + 21}, "\n"), kGap);
  std::vector<std::string> com1 = gap;
  com1[0] = "COM1";
  sys("COM1 without the colon in 20 lines is a name", JoinLines({com1.begin(), com1.begin() + 20}, "\n"),
      RaOfGapLines("Com1"));
  for (const char* line1 : {"COM", "COMX", "com1", "COM1 ", " COM1", "COM1X"}) {
    sys("line 1 '" + std::string(line1) + "' of 52 is a name", Gap({{1, line1}}), RaOfGapLines(ProperName(line1)));
  }
  sys("RemoteAccess style", Ra(), kRa);
  sys("RemoteAccess style, LF only", Ra({}, "\n"), kRa);
  sys("RemoteAccess style, port 0", Ra({{2, "0"}}), With(kRa, [](Want& w) { w.local = true, w.port = 0; }));
  sys("RemoteAccess style, port 1", Ra({{2, "1"}}), With(kRa, [](Want& w) { w.port = 1; }));
  // 300 - 256 = 44: the port is kept in one byte.
  sys("RemoteAccess style, port 300 keeps its low byte", Ra({{2, "300"}}), With(kRa, [](Want& w) { w.port = 44; }));
  // Text that is no number reads as port 0, and port 0 means local.
  sys("RemoteAccess style, port not a number", Ra({{2, "COM2"}}),
      With(kRa, [](Want& w) { w.local = true, w.port = 0; }));
  sys("RemoteAccess style, NG", Ra({{5, "NG"}}), With(kRa, [](Want& w) { w.graphics = 0; }));
  sys("RemoteAccess style, GR", Ra({{5, "GR"}}), kRa);
  sys("RemoteAccess style, minutes with a trailing blank", Ra({{4, "45 "}}), With(kRa, [](Want& w) { w.minutes = 0; }));
  sys("RemoteAccess style, COM1 without colon is a name", Ra({{1, "COM1"}}),
      With(kRa, [](Want& w) { w.user = "Com1"; }));
  sys("RemoteAccess style, five lines", JoinLines({"JOHN SMITH", "2", "2400", "45", "G"}, "\r\n"), kRa);
  // The missing speed leaves just the fixed tail, with its leading blank. Missing graphics count
  // as off here, while an empty DORINFO1.DEF line counts as on.
  sys("DOOR.SYS with two lines", "JOHN SMITH\r\n2\r\n",
      {"BBS", "Sysop", "John Smith", "Unknown", " BAUD,N,8,1", 0, 0, 0, false, 2});
  sys("empty DOOR.SYS", "", {"BBS", "Sysop", "", "Unknown", " BAUD,N,8,1", 0, 0, 0, true, 0});
  return c;
}

TEST(DoorSysStyle, LineOneAndTheLinesThereDecide) {
  const struct {
    const char* line1;
    int lines;
    bool gap;
  } cases[] = {
      {"COM1:", 1, true},  {"COM1:", 52, true},  {"COM0:", 21, true},   {"COM4:38400", 2, true},   {"NAME:", 6, true},
      {"COM1", 52, true},  {"COM1", 21, true},   {"COM1", 20, false},   {"COM1", 6, false},        {"COM0", 52, true},
      {"COM12", 31, true}, {"COM10:", 52, true}, {"COM10:", 20, false}, {"COM", 52, false},        {"COM:", 52, false},
      {"com1", 52, false}, {"COM1 ", 52, false}, {"COMA", 52, false},   {"JOHN SMITH", 52, false}, {"", 52, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DoorSysIsGap(c.line1, c.lines), c.gap) << "'" << c.line1 << "' in " << c.lines << " lines";
}

// Gives each test its own directory and rig. Tests that need a second read build another Rig, so
// that no value of the first record can pass for a result of the second.
class DropFile : public ::testing::Test {
 protected:
  // Runs GetDorinfo; the exit code it ended with, or -1.
  int Get(const std::string& dir, bool door_sys) {
    d.options.DropFileFormat = DoorSysOr(door_sys);
    return r.Ends([&] { GetDorinfo(d, dir); });
  }

  TempDir tmp;
  Rig r;
  // Must stay below `r`, since members are set up in the order they are declared and this refers
  // into it.
  Door& d = r.door;
};

// Compares each field on its own with EXPECT, so one bad file shows all its wrong fields at once.
// NodeId is the same for every file and has no place in Want.
void ExpectRecord(const DoorInfo& i, const Want& w) {
  EXPECT_EQ(i.BoardName.str(), w.board);
  EXPECT_EQ(i.SysopName.str(), w.sysop);
  EXPECT_EQ(i.UserName.str(), w.user);
  EXPECT_EQ(i.Location.str(), w.location);
  EXPECT_EQ(i.BaudText.str(), w.baud);
  EXPECT_EQ(i.Security, w.security);
  EXPECT_EQ(i.MinutesLeft, w.minutes);
  EXPECT_EQ(static_cast<int>(i.Graphics), w.graphics);
  EXPECT_EQ(i.LocalMode, w.local);
  EXPECT_EQ(i.ComPort, w.port);
  EXPECT_EQ(i.NodeId.str(), "01");
}

TEST_F(DropFile, TableOfFilesAsBoardsWriteThem) {
  int n = 0;
  for (const DropCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A fresh directory and rig for each case, so neither an earlier file nor an earlier record
    // can make a case pass.
    TempDir dir;
    Rig rig;
    dir.Write("drop/" + c.file, c.content);
    rig.door.options.DropFileFormat = DoorSysOr(c.door_sys);
    ASSERT_EQ(rig.Ends([&] { GetDorinfo(rig.door, dir / "drop/"); }), -1);
    ExpectRecord(rig.door.info, c.want);
    ++n;
  }
  // Guards against a table that has lost its cases, which would otherwise pass without testing
  // anything.
  EXPECT_GT(n, 60);
}

TEST_F(DropFile, TheDirectoryMayEndInEitherSeparatorOrNone) {
  tmp.Write("drop/DORINFO1.DEF", Dorinfo());
  tmp.Write("drop/DOOR.SYS", Gap());
  for (bool door_sys : {false, true}) {
    // The last three names are relative and rely on the temporary directory being the current one.
    for (const std::string& dir : {tmp / "drop", tmp / "drop/", tmp / "drop\\", std::string("drop"),
                                   std::string("drop\\"), std::string("./drop/")}) {
      SCOPED_TRACE(dir + (door_sys ? " DOOR.SYS" : " DORINFO1.DEF"));
      Rig rig;
      rig.door.options.DropFileFormat = DoorSysOr(door_sys);
      ASSERT_EQ(rig.Ends([&] { GetDorinfo(rig.door, dir); }), -1);
      ExpectRecord(rig.door.info, door_sys ? kGap : kDorinfo);
    }
  }
}

TEST_F(DropFile, AnEmptyDirectoryMeansTheCurrentOne) {
  tmp.Write("dorinfo1.def", Dorinfo());
  tmp.Write("Door.Sys", Ra());
  EXPECT_EQ(Get("", false), -1);
  ExpectRecord(d.info, kDorinfo);
  Rig rig;
  rig.door.options.DropFileFormat = DropFormat::kDoorSys;
  EXPECT_EQ(rig.Ends([&] { GetDorinfo(rig.door, ""); }), -1);
  ExpectRecord(rig.door.info, kRa);
}

TEST_F(DropFile, WithBothFilesTheSwitchDecides) {
  tmp.Write("DORINFO1.DEF", Dorinfo());
  tmp.Write("DOOR.SYS", Gap());
  EXPECT_EQ(Get(tmp.path(), false), -1);
  ExpectRecord(d.info, kDorinfo);
  Rig rig;
  rig.door.options.DropFileFormat = DropFormat::kDoorSys;
  EXPECT_EQ(rig.Ends([&] { GetDorinfo(rig.door, tmp.path()); }), -1);
  ExpectRecord(rig.door.info, kGap);
}

// The codes differ by format: 4 for DORINFO1.DEF, 9 for DOOR.SYS. The other format's file lies in
// the directory each time, to show that it is never taken instead.
TEST_F(DropFile, AMissingFileEndsTheProgram) {
  tmp.Write("drop/DOOR.SYS", Gap());
  EXPECT_EQ(Get(tmp / "drop", false), 4);
  tmp.Write("other/DORINFO1.DEF", Dorinfo());
  Rig rig;
  rig.door.options.DropFileFormat = DropFormat::kDoorSys;
  EXPECT_EQ(rig.Ends([&] { GetDorinfo(rig.door, tmp / "other"); }), 9);
  Rig here;
  here.door.options.DropFileFormat = DropFormat::kDoorSys;
  EXPECT_EQ(here.Ends([&] { GetDorinfo(here.door, ""); }), 9);
}

TEST_F(DropFile, AnUnreachableDirectoryShowsTheMessageAndEndsWithCode6) {
  for (bool door_sys : {false, true}) {
    SCOPED_TRACE(door_sys);
    Rig rig;
    rig.door.info.MinutesLeft = 100;
    rig.door.options.DropFileFormat = DoorSysOr(door_sys);
    const std::string dir = tmp / "no/such/dir";
    // A backslash is added to the name here, but row 2 must show the directory without it,
    // followed by a blank.
    EXPECT_EQ(rig.Ends([&] { GetDorinfo(rig.door, dir + "\\"); }), 6);
    EXPECT_EQ(rig.Row(1).substr(0, 54), "A Directory Change error has occured trying to locate ");
    EXPECT_EQ(rig.Row(2).substr(0, dir.size() + 1), dir + " ");
    EXPECT_EQ(rig.sys.video.cursor_row, 3);
  }
  // A file is no directory either.
  tmp.Write("plain", "x");
  EXPECT_EQ(Get(tmp / "plain", false), 6);
}

TEST_F(DropFile, CheckDirectoryGivesTheDirectoryWithABackslash) {
  tmp.Write("drop/x", "");
  // All three spellings end in exactly one backslash, which replaces a slash already there. An
  // empty name gives the backslash alone.
  EXPECT_EQ(CheckDirectory(d, tmp / "drop"), tmp / "drop\\");
  EXPECT_EQ(CheckDirectory(d, tmp / "drop/"), tmp / "drop\\");
  EXPECT_EQ(CheckDirectory(d, tmp / "drop\\"), tmp / "drop\\");
  EXPECT_EQ(CheckDirectory(d, ""), "\\");
  // The directory is only visited.
  char cwd[4096];
  // Relative names depend on the working directory, so CheckDirectory must return to where it
  // started after its visit.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), tmp.path());
}

TEST_F(DropFile, CheckDirectoryTakesADriveAloneAsTheCurrentDirectory) {
  // "C:" is the current directory of drive C; drives name no place here.
  EXPECT_EQ(r.Ends([&] { EXPECT_EQ(CheckDirectory(d, "C:\\"), "C:\\"); }), -1);
  // The drive letter keeps its case. The blank row 1 below shows that no directory error was
  // reported.
  EXPECT_EQ(r.Ends([&] { EXPECT_EQ(CheckDirectory(d, "c:"), "c:\\"); }), -1);
  EXPECT_EQ(r.Row(1), std::string(80, ' '));
}

TEST(CheckDirectoryGone, ACurrentDirectoryThatCannotBeReadEndsWithCode6AndNoMessage) {
  TempDir outer;
  outer.Write("drop/.keep", "");
  outer.Write("gone/.keep", "");
  // POSIX lets a directory be removed while it is the current one, after which its name can no
  // longer be read. It must be empty first, hence the unlink before the rmdir.
  ASSERT_EQ(chdir((outer / "gone").c_str()), 0);
  ASSERT_EQ(unlink((outer / "gone/.keep").c_str()), 0);
  ASSERT_EQ(rmdir((outer / "gone").c_str()), 0);
  Rig r;
  // "drop" exists, so the code 6 can only come from the lost current directory.
  EXPECT_EQ(r.Ends([&] { CheckDirectory(r.door, outer / "drop"); }), 6);
  EXPECT_EQ(r.Row(1), std::string(80, ' '));
  // The working directory belongs to the whole process, so it must be a real one again before
  // other tests run.
  ASSERT_EQ(chdir(outer.path().c_str()), 0);
}

TEST_F(DropFile, DoorFileExistsFindsFilesDirectoriesAndWildcards) {
  tmp.Write("drop/DORINFO1.DEF", "");
  tmp.Write("drop/sub/.keep", "");
  // Case is ignored in directory names as well as file names, "?" matches one character, and a
  // directory counts as found.
  for (const std::string& yes :
       {tmp / "drop/dorinfo1.def", tmp / "drop\\Dorinfo1.Def", tmp / "DROP/DORINFO1.DEF", tmp / "drop/DORINFO?.DEF",
        tmp / "drop/*.DEF", tmp / "drop/*.*", tmp / "drop/sub", tmp / "drop"})
    EXPECT_TRUE(DoorFileExists(d, yes)) << yes;
  for (const std::string& no : {tmp / "drop/DOOR.SYS", tmp / "drop/*.SYS", tmp / "nodir/DORINFO1.DEF",
                                tmp / "drop/DORINFO1.DEF/x", std::string()})
    EXPECT_FALSE(DoorFileExists(d, no)) << no;
}

TEST_F(DropFile, ADropFileThatCannotBeReadIsARunTimeError) {
  // A directory where the file should be is no drop file: never opened.
  tmp.Write("a/DORINFO1.DEF/x", "");
  // The same code as for a missing file, although DoorFileExists by itself counts directories as
  // found.
  EXPECT_EQ(Get(tmp / "a", false), 4);

  // A file another node holds with deny-all sharing.
  tmp.Write("b/DOOR.SYS", Gap());
  // Must stay in scope until GetDorinfo has run, since the open handle is what keeps the file
  // locked.
  DosFile other;
  ASSERT_EQ(other.Create(d.dos, tmp / "b/DOOR.SYS", dosmode::kReadWriteDenyAll, false), 0);
  Rig rig;
  rig.door.options.DropFileFormat = DropFormat::kDoorSys;
  // Run-time errors end with 1000 plus the DOS error, and 5 is access denied.
  EXPECT_EQ(rig.Ends([&] { GetDorinfo(rig.door, tmp / "b"); }), 1000 + 5);
}

TEST_F(DropFile, TheStatusLineIsDrawnAndItsPagesBuilt) {
  tmp.Write("DORINFO1.DEF", Dorinfo());
  // Set before the read, because GetDorinfo itself builds the pages and draws the line.
  d.StatusLineVisible = true;
  d.info.ProgramName = "Quintle v1.00";
  ASSERT_EQ(Get(tmp.path(), false), -1);
  // The status page puts the location in proper case, "Il", although the record keeps "IL".
  EXPECT_EQ(d.page_top[0].str().substr(0, 33), "John Smith of Springfield, Il at ");
  EXPECT_EQ(d.page_top[1].str(), "BBS Name:   Dice Den Bbs");
  EXPECT_EQ(d.page_bottom[1].str(), "Sysop Name: Jane Doe");
  EXPECT_EQ(r.sys.video.Get(40, 24).attr, 0x70);
  EXPECT_TRUE(r.fossil.calls.empty()) << "reading the drop file sends nothing";
}

struct TraceCase {
  std::string what;
  std::map<std::string, std::string> files;
  bool door_sys;
  bool with_dir;
  int code;
  std::vector<std::string> messages;  // "@" stands for the directory with its backslash
};

// The whole log is compared, so wording, spelling and order all count. DORINFO1.DEF logs its
// search with or without a directory; DOOR.SYS logs "Looking for" only when a directory is given.
TEST(DropFileTrace, DebugLogMessagesInOrder) {
  const TraceCase cases[] = {
      {"DORINFO1.DEF in a directory",
       {{"DORINFO1.DEF", Dorinfo()}},
       false,
       true,
       -1,
       {"Searching For @dorinfo1.def", "Reading Dorinfo", "Assigning Online Message Name for RA 1.xx",
        "Message name = ", "GetDorinfo completed successfully!"}},
      {"DORINFO1.DEF here",
       {{"DORINFO1.DEF", Dorinfo()}},
       false,
       false,
       -1,
       {"Searching For dorinfo1.def", "Reading Dorinfo", "Assigning Online Message Name for RA 1.xx",
        "Message name = ", "GetDorinfo completed successfully!"}},
      {"DOOR.SYS GAP in a directory",
       {{"DOOR.SYS", Gap()}},
       true,
       true,
       -1,
       {"Looking for @door.sys", "Door.Sys is a GAP/PCBoard Style", "Succesfully read Door.Sys",
        "GetDorinfo completed successfully!"}},
      {"WWIV's door.sys in a directory",
       {{"door.sys", WwivDoorSys("COM1", "Ann Smith", "ANNIE", 60)}},
       true,
       true,
       -1,
       {"Looking for @door.sys", "Door.Sys is a GAP/PCBoard Style", "Succesfully read Door.Sys",
        "GetDorinfo completed successfully!"}},
      {"DOOR.SYS RemoteAccess here",
       {{"door.sys", Ra()}},
       true,
       false,
       -1,
       {"Door.Sys is RemoteAccess Style", "Succesfully read Door.Sys", "GetDorinfo completed successfully!"}},
      {"DORINFO1.DEF missing",
       {{"DOOR.SYS", Gap()}},
       false,
       true,
       4,
       {"Searching For @dorinfo1.def", "Could not find @dorinfo1.def"}},
      {"DOOR.SYS missing",
       {{"DORINFO1.DEF", Dorinfo()}},
       true,
       true,
       9,
       {"Looking for @door.sys", "Could not find @door.sys"}},
      {"DOOR.SYS missing here", {}, true, false, 9, {"Could not find door.sys"}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // An empty name makes GetDorinfo look in the current directory, and the messages then carry no
    // path.
    const std::string dir = c.with_dir ? tmp / "drop" : "";
    for (const auto& [name, content] : c.files) tmp.Write(c.with_dir ? "drop/" + name : name, content);
    if (c.with_dir) tmp.Write("drop/.keep", "");
    Rig r;
    EXPECT_EQ(traced_get_dorinfo(r, DoorSysOr(c.door_sys), dir), c.code);
    // The log is expected in the temporary directory itself, even when the drop file lies in
    // "drop".
    EXPECT_EQ(tmp.Read("KV_Debug.Log"), search_log(c.messages, dir));
  }
}

TEST_F(DropFile, WithoutTheSwitchNothingIsTraced) {
  tmp.Write("DORINFO1.DEF", Dorinfo());
  ASSERT_EQ(Get("", false), -1);
  EXPECT_FALSE(tmp.Has("KV_Debug.Log"));
}

// Random bytes as both drop files: never a crash, never a field past its
// capacity, never a control character in a text.
TEST_F(DropFile, RandomBytesNeverHurt) {
  // Made of the pieces the readers react to: COM, digits, colon, the letters of GR and NG, line
  // ends, Ctrl-Z and escape. Line ends stand in it twice so that lines stay short enough to reach
  // the later fields.
  const std::string alphabet = "COM0123456789:GRNG \r\n\r\n\x1a\x1b~-'abcXYZ";
  auto clean = [](std::string_view s) {
    for (char ch : s) {
      // A char may be signed, and bytes from 128 up would then be negative and wrongly count as
      // control characters.
      const auto b = static_cast<std::uint8_t>(ch);
      if (b < 32 || b == 127) return false;
    }
    return true;
  };
  for (unsigned seed = 1; seed <= 400; ++seed) {
    // Seeded by the loop number, so the seed shown in a failure brings back the same bytes.
    std::mt19937 rng(seed);
    // Every seventh seed may reach 11,999 bytes and the others 899, so both cut-off files and
    // overlong lines turn up.
    const std::size_t len = rng() % (seed % 7 == 0 ? 12000 : 900);
    std::string junk;
    for (std::size_t i = 0; i < len; ++i)
      junk.push_back(rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256));
    for (bool door_sys : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (door_sys ? " DOOR.SYS" : " DORINFO1.DEF"));
      TempDir dir;
      dir.Write(door_sys ? "DOOR.SYS" : "DORINFO1.DEF", junk);
      Rig rig;
      rig.door.options.DropFileFormat = DoorSysOr(door_sys);
      // Even seeds draw the status line during the read, and odd ones read without it.
      rig.door.StatusLineVisible = seed % 2 == 0;
      ASSERT_EQ(rig.Ends([&] { GetDorinfo(rig.door, dir.path()); }), -1);
      const DoorInfo& i = rig.door.info;
      EXPECT_LE(i.BoardName.size(), 255u);
      EXPECT_LE(i.SysopName.size(), 35u);
      EXPECT_LE(i.UserName.size(), 35u);
      EXPECT_LE(i.Location.size(), 255u);
      EXPECT_LE(i.BaudText.size(), 35u);
      for (std::string_view s :
           {i.BoardName.view(), i.SysopName.view(), i.UserName.view(), i.Location.view(), i.BaudText.view()})
        EXPECT_TRUE(clean(s));
      EXPECT_TRUE(i.Graphics == GraphicsMode::kPlain || i.Graphics == GraphicsMode::kAnsi);
      // Only DORINFO1.DEF limits the port to COM1 to COM9, that is 0 to 8. A short-style DOOR.SYS
      // can give any byte, such as 44 from "300".
      if (!door_sys) {
        EXPECT_TRUE(i.LocalMode || i.ComPort <= 8);
        for (char ch : i.BoardName.view()) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
      }
      for (int p = 0; p < 10; ++p) {
        EXPECT_LE(rig.door.page_top[static_cast<std::size_t>(p)].size(), 78u);
        EXPECT_LE(rig.door.page_bottom[static_cast<std::size_t>(p)].size(), 78u);
      }
      // Page changes must still work on a record made of junk, since the pages show its texts.
      rig.door.info.MinutesLeft = 100;
      SelectStatusPage(rig.door, 1);
      SelectStatusPage(rig.door, 2);
      EXPECT_EQ(rig.sys.video.Get(1, 24).attr, 0x70);
    }
  }
}

}  // namespace
