// DOOR32.SYS: its eleven lines into the call record, and its comm type and
// handle into the caller's line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "drop_fixtures.h"
#include "fakes.h"
#include "files.h"
#include "text.h"

namespace {

// As a board writes it for a telnet caller, with lines replaced.
std::vector<std::string> Door32Lines(const std::map<int, std::string>& change = {}) {
  // Keys in change are line numbers counted from 1, so {6, ""} blanks the real name and {2, "-1"}
  // replaces the handle.
  return change_lines({"2", "5", "38400", "Mystic BBS v1.12 A48", "12", "JOHN SMITH", "JJ", "50", "45", "1", "3"},
                      change);
}
// Every line gets eol after it, the eleventh too; the "no last line end" case relies on that when
// it cuts two characters off.
std::string Door32(const std::map<int, std::string>& change = {}, const std::string& eol = "\r\n") {
  return JoinLines(Door32Lines(change), eol);
}

struct Want {
  std::string user, baud;
  int security, minutes, graphics;
  std::string line;  // what SetDefaultPort(0, ...) was given, "" for no call
};

// What the unchanged lines must give: capitals reset in the name, a tail added to the baud, and
// comm type 2 with handle 5 turned into telnet:fd:5. Cases copy this and alter what they test, so
// a new default in Door32Lines needs a change here too.
const Want kBase{"John Smith", "38400 BAUD,N,8,1", 50, 45, 1, "telnet:fd:5"};

using Case = ReadCase<Want>;

std::vector<Case> Cases() {
  std::vector<Case> c;
  auto add = [&](std::string what, std::string content, Want w) {
    c.push_back({std::move(what), std::move(content), std::move(w)});
  };
  add("CR LF", Door32(), kBase);
  add("LF only", Door32({}, "\n"), kBase);
  add("lone CR", Door32({}, "\r"), kBase);
  add("no last line end", Door32().substr(0, Door32().size() - 2), kBase);
  add("lines after the eleventh", Door32() + "EXTRA\r\n", kBase);
  add("no real name: the alias", Door32({{6, ""}}), With(kBase, [](Want& w) { w.user = "Jj"; }));
  add("neither name", Door32({{6, ""}, {7, ""}}), With(kBase, [](Want& w) { w.user = ""; }));
  add("a real name of one blank is a name", Door32({{6, " "}}), With(kBase, [](Want& w) { w.user = " "; }));
  // A capital follows a blank or a hyphen but not an apostrophe.
  add("names in any case", Door32({{6, "mARY-jane o'BRIEN"}}),
      With(kBase, [](Want& w) { w.user = "Mary-Jane O'brien"; }));
  // The field keeps 35 characters: one capital and 34 small letters of the fifty.
  add("a name longer than its field", Door32({{6, std::string(50, 'x')}}),
      With(kBase, [](Want& w) { w.user = "X" + std::string(34, 'x'); }));
  // ESC and BEL go, but the printable [2J stays as part of the name. The word then starts with a
  // bracket, so its first letter gets no capital.
  add("control characters removed", Door32({{6, "\x1b[2JJOHN\x07 SMITH"}}),
      With(kBase, [](Want& w) { w.user = "[2jjohn Smith"; }));
  add("baud of another board", Door32({{3, "115200"}}), With(kBase, [](Want& w) { w.baud = "115200 BAUD,N,8,1"; }));
  add("no baud", Door32({{3, ""}}), With(kBase, [](Want& w) { w.baud = " BAUD,N,8,1"; }));
  for (auto [emulation, graphics] : std::vector<std::pair<std::string, int>>{
           {"0", 0}, {"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"", 0}, {" 1", 1}, {"ANSI", 0}, {"00", 0}}) {
    add("emulation '" + emulation + "'", Door32({{10, emulation}}),
        With(kBase, [g = graphics](Want& w) { w.graphics = g; }));
  }
  // One text goes into both lines because their ranges differ: security runs to 65535, while
  // minutes stop at 32767 and may be negative. So 65535 is a valid security but gives 0 minutes,
  // and -5 does the reverse. A leading blank is skipped; a trailing one makes the number 0.
  for (auto [text, security, minutes] : std::vector<std::tuple<std::string, int, int>>{
           {"65535", 65535, 0}, {"65536", 0, 0}, {"-5", 0, -5}, {"45 ", 0, 0}, {" 45", 45, 45}, {"x", 0, 0}}) {
    add("numbers '" + text + "'", Door32({{8, text}, {9, text}}),
        With(kBase, [s = security, m = minutes](Want& w) { w.security = s, w.minutes = m; }));
  }
  // WWIV writes the time left in seconds.
  for (auto [software, left, minutes] : std::vector<std::tuple<std::string, std::string, int>>{
           {"WWIV 5.9.0.3668", "3600", 60},
           {"wwiv", "3600", 60},
           {"WWIV", "3659", 60},
           {"WWIV", "59", 0},
           {"WWIV", "86400", 1440},  // more seconds than a 16-bit number holds
           {"WWIV", "3600 ", 0},
           {"WWIV", "-120", -2},
           {"WWIV", "1966080", 0},  // 32768 minutes
           {"WWI", "3600", 3600},
           {" WWIV", "3600", 3600},
           {"Synchronet WWIV-compatible", "60", 60}}) {
    add("'" + software + "' with " + left, Door32({{4, software}, {9, left}}),
        With(kBase, [m = minutes](Want& w) { w.minutes = m; }));
  }
  // Missing lines read as empty ones, yet the comm type and handle that are there still name the
  // caller's line.
  add("two lines only", "2\r\n5\r\n", {"", " BAUD,N,8,1", 0, 0, 0, "telnet:fd:5"});
  add("empty file", "", {"", " BAUD,N,8,1", 0, 0, 0, ""});
  return c;
}

void ExpectRecord(const Rig& r, const Want& w) {
  const DoorInfo& i = r.door.info;
  EXPECT_EQ(i.BoardName.str(), "BBS");
  EXPECT_EQ(i.SysopName.str(), "Sysop");
  EXPECT_EQ(i.Location.str(), "Unknown");
  EXPECT_EQ(i.UserName.str(), w.user);
  EXPECT_EQ(i.BaudText.str(), w.baud);
  EXPECT_EQ(i.Security, w.security);
  EXPECT_EQ(i.MinutesLeft, w.minutes);
  EXPECT_EQ(static_cast<int>(i.Graphics), w.graphics);
  // This holds for comm type 0 as well: such a caller is reached through FOSSIL port 0 and is not
  // a local call.
  EXPECT_FALSE(i.LocalMode);
  EXPECT_EQ(i.ComPort, 0);
  EXPECT_EQ(i.NodeId.str(), "01");
  if (w.line.empty()) {
    EXPECT_TRUE(r.fossil.default_ports.empty());
  } else {
    // Exactly one call, for port 0; a second one would fail the comparison.
    EXPECT_EQ(r.fossil.default_ports, (std::vector<std::pair<int, std::string>>{{0, w.line}}));
  }
}

TEST(Door32Sys, TableOfFiles) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("drop/door32.sys", c.content);
    Rig r;
    r.door.options.DropFileFormat = DropFormat::kDoor32Sys;
    // Ends gives -1 when the call returns, and the exit code when it ends the door, such as 9 for
    // a missing file.
    ASSERT_EQ(r.Ends([&] { GetDorinfo(r.door, dir / "drop/"); }), -1);
    ExpectRecord(r, c.want);
  }
}

// Comm type 0 local, 1 serial, 2 telnet; the handle a descriptor. Only a
// serial or telnet descriptor past standard error is a line of its own;
// everything else is FOSSIL port 0, standard input and output by default.
TEST(Door32Sys, CommTypeAndHandleNameTheCallersLine) {
  const struct {
    const char* type;
    const char* handle;
    const char* line;
  } cases[] = {
      {"0", "-1", ""},  // Synchronet's stdio door
      {"0", "7", ""},   // WWIV: comm type 0 whatever the handle
      {"0", "0", ""},
      {"2", "-1", ""},  // ENiGMA, Mystic local
      {"2", "0", ""},   // Mystic 1.10: its pseudo-terminal
      {"2", "1", ""},
      {"2", "2", ""},  // standard error is nobody's line
      {"2", "3", "telnet:fd:3"},
      {"2", "12", "telnet:fd:12"},
      {"2", " 12", "telnet:fd:12"},
      {"2", "012", "telnet:fd:12"},
      {" 2", "6", "telnet:fd:6"},
      {"1", "5", "fd:5"},
      {"1", "0", ""},
      {"1", "-1", ""},
      {"1", "2", ""},
      {"3", "5", ""},
      {"-2", "5", ""},
      {"2 ", "5", ""},
      {"2", "5 ", ""},
      {"2", "x5", ""},
      {"2", "-5", ""},
      {"2", "99999999999", ""},
      {"", "", ""},
      {"TELNET", "5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.handle);
    TempDir dir;
    dir.Write("DOOR32.SYS", Door32({{1, c.type}, {2, c.handle}}, "\n"));
    Rig r;
    r.door.options.DropFileFormat = DropFormat::kDoor32Sys;
    // An empty directory means the current one, which is the TempDir.
    ASSERT_EQ(r.Ends([&] { GetDorinfo(r.door, ""); }), -1);
    ExpectRecord(r, With(kBase, [&](Want& w) { w.line = c.line; }));
  }
}

// The drop file gives the port's line only when FOSSIL_PORT0 names none.
TEST(Door32Sys, AnExplicitFossilPort0StillWins) {
  for (const char* port0 : {"", "stdio", "fd:9"}) {
    SCOPED_TRACE(port0);
    std::map<std::string, std::string> env{{"KV_CONSOLE", "none"}};
    if (*port0) env["FOSSIL_PORT0"] = port0;
    // The pointers given out lead into env's strings, so env must stay unchanged while line and d
    // use them. Being declared before them, it is destroyed after them.
    auto getenv = [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    FakeClock clock;
    FakeWaiter waiter(clock);
    LineFossil line(clock, getenv);
    Platform sys(clock, waiter, line);
    Door d(sys, getenv);
    ReadDoor32Fields(d, Door32Lines());
    // With "stdio" the port stays on standard input and output although the lines name descriptor
    // 5. With nothing set, the drop file's descriptor replaces that default.
    EXPECT_EQ(line.PortIsStdio(0), std::string(port0) == "stdio");
  }
}

TEST(Door32Sys, DebugLogMessagesInOrder) {
  const struct {
    const char* what;
    bool file;
    bool with_dir;
    std::string content;
    int code;
    std::vector<std::string> messages;  // "@" stands for the directory with its backslash
  } cases[] = {
      {"telnet socket in a directory",
       true,
       true,
       Door32(),
       -1,
       {"Looking for @door32.sys", "Reading Door32.Sys",
        "Door32.Sys comm type 2, handle 5: the caller on telnet:fd:5 unless FOSSIL_PORT0 is set",
        "Successfully read Door32.Sys", "GetDorinfo completed successfully!"}},
      {"stdio here",
       true,
       false,
       Door32({{1, "0"}, {2, "-1"}}),
       -1,
       {"Reading Door32.Sys", "Door32.Sys comm type 0, handle -1: the caller on FOSSIL port 0 as FOSSIL_PORT0 names it",
        "Successfully read Door32.Sys", "GetDorinfo completed successfully!"}},
      {"missing", false, true, "", 9, {"Looking for @door32.sys", "Could not find @door32.sys"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // Makes the drop directory exist even in the case that writes no drop file, so that the file
    // is what is missing.
    tmp.Write("drop/.keep", "");
    const std::string dir = c.with_dir ? tmp / "drop" : "";
    if (c.file) tmp.Write(c.with_dir ? "drop/DOOR32.SYS" : "DOOR32.SYS", c.content);
    Rig r;
    EXPECT_EQ(traced_get_dorinfo(r, DropFormat::kDoor32Sys, dir), c.code);
    // The whole log is compared, so an extra message or a changed order fails. "Looking for" is
    // expected only where a directory was given.
    EXPECT_EQ(tmp.Read("KV_Debug.Log"), search_log(c.messages, dir));
  }
}

// With a DOOR.SYS beside it, DOOR32.SYS is read when it is the format chosen.
TEST(Door32Sys, TheSwitchWinsOverDoorSys) {
  TempDir dir;
  // The name and the minutes agree with DOOR32.SYS, but 2400 does not match the 38400 in kBase,
  // which tells the two files apart.
  dir.Write("DOOR.SYS", "JOHN SMITH\r\n2\r\n2400\r\n45\r\nG\r\n0\r\n");
  dir.Write("DOOR32.SYS", Door32());
  Rig r;
  r.door.options.DropFileFormat = DropFormat::kDoor32Sys;
  ASSERT_EQ(r.Ends([&] { GetDorinfo(r.door, ""); }), -1);
  ExpectRecord(r, kBase);
}

}  // namespace
