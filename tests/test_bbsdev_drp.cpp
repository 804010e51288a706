// BBSDEV.DRP: the files as ENiGMA and an older door kit write them, into the
// call record, the caller's line and its character set; every rule of the
// format and its refusal; where the file is found, the environment
// variable against the argument; the real door on a refused file and on a
// serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "diag_capture.h"
#include "door/door_api.h"
#include "door/door_start.h"
#include "door_process.h"
#include "drop_fixtures.h"
#include "fakes.h"
#include "files.h"
#include "game/config_record.h"
#include "game_files.h"
#include "text.h"

namespace {

// The rig's clock: 2026-12-22 10:30:00 UTC.
constexpr const char* kIn45Minutes = "2026-12-22T11:15:00Z";

std::vector<std::string> Enigma(const std::map<int, std::string>& change = {}) {
  return change_lines(EnigmaBbsdevLines("stdio", "Sam Sysop", kIn45Minutes, "UTF-8"), change);
}
std::vector<std::string> Kit(const std::map<int, std::string>& change = {}) {
  return change_lines(KitBbsdevLines("socket", "5", "ANN SMITH", "2026-12-22T10:40:30Z", "IBM437"), change);
}

struct Want {
  std::string user, board, sysop;
  int security, minutes, graphics;
  bool local;
  std::string node;
  int width, height;
  std::string line;  // what SetDefaultPort(0, ...) was given, "" for no call
  PortSpec::Charset charset;
  bool no_line = false;  // RefuseDefaultPort(0, ...) was called
};

const Want kEnigma{"Sam Sysop", "Quintle Test BBS", "Sam Sysop", 30, 45, 1, false, "01", 80, 25, "", PortSpec::kUtf8};
const Want kKit{"Ann Smith", "The Dice Den", "Jane Doe",      20, 10, 1, false, "02", 80,
                24,          "telnet:fd:5",  PortSpec::kCp437};

using Case = ReadCase<Want>;

std::vector<Case> Cases() {
  std::vector<Case> c;
  auto add = [&](std::string what, const std::vector<std::string>& lines, Want w, const std::string& eol = "\r\n") {
    c.push_back({std::move(what), JoinLines(lines, eol), std::move(w)});
  };
  add("ENiGMA, stdio, UTF-8", Enigma(), kEnigma);
  add("ENiGMA, stdio, a door of encoding cp437", Enigma({{12, "IBM437"}}),
      With(kEnigma, [](Want& w) { w.charset = PortSpec::kCp437; }));
  add("ENiGMA, the sysop at the console", Enigma({{2, "local"}}), With(kEnigma, [](Want& w) { w.local = true; }));
  add("ENiGMA, LF only", Enigma(), kEnigma, "\n");
  add("the older kit, socket 5, IBM437, LF only", Kit(), kKit, "\n");
  add("the older kit, CR LF", Kit(), kKit);
  add("the older kit, lone CR", Kit(), kKit, "\r");
  add("the older kit, stdio, CP437", Kit({{2, "stdio"}, {3, ""}, {12, "CP437"}}),
      With(kKit, [](Want& w) { w.line = ""; }));
  add("the older kit, a UTF-8 caller on the socket", Kit({{12, "UTF-8"}}),
      With(kKit, [](Want& w) { w.charset = PortSpec::kUtf8; }));
  add("a descriptor of standard input is taken as it is", Kit({{3, "0"}}),
      With(kKit, [](Want& w) { w.line = "telnet:fd:0"; }));
  add("a descriptor with leading zeros", Kit({{3, "007"}}), With(kKit, [](Want& w) { w.line = "telnet:fd:7"; }));
  add("a newer minor version's further lines are not read",
      change_lines(Enigma({{1, "1.3"}}), {{20, "EXTRA"}, {21, "x"}}), kEnigma);
  add("version 1.10", Enigma({{1, "1.10"}}), kEnigma);
  for (auto [name, cs] : std::vector<std::pair<std::string, PortSpec::Charset>>{{"utf-8", PortSpec::kUtf8},
                                                                                {"csUTF8", PortSpec::kUtf8},
                                                                                {"ibm437", PortSpec::kCp437},
                                                                                {"437", PortSpec::kCp437},
                                                                                {"csPC8CodePage437", PortSpec::kCp437},
                                                                                {"windows-1252", PortSpec::kAuto},
                                                                                {"IBM850", PortSpec::kAuto},
                                                                                {"ISO-8859-1", PortSpec::kAuto},
                                                                                {"UTF-16", PortSpec::kAuto}}) {
    add("character set " + name, Enigma({{12, name}}), With(kEnigma, [cs = cs](Want& w) { w.charset = cs; }));
  }
  add("UTF-8 texts become code page 437", Enigma({{4, "zoë ångström"}, {15, "Café Dé"}, {16, "jOSÉ"}}),
      With(kEnigma, [](Want& w) {
        w.user = "Zo\x89 \x86ngstr\x94m";
        w.board = "Caf\x82 D\x82";
        w.sysop = "Jos\x90";
      }));
  add("a character code page 437 has not is a question mark", Enigma({{4, "Łukasz"}, {15, "Dice ☃ Den"}}),
      With(kEnigma, [](Want& w) {
        w.user = "?ukasz";
        w.board = "Dice ? Den";
      }));
  add("a character whose code page 437 byte is a control is a question mark", Enigma({{4, "Sam ☺"}, {15, "↑ Up"}}),
      With(kEnigma, [](Want& w) {
        w.user = "Sam ?";
        w.board = "? Up";
      }));
  add("control characters are removed", Enigma({{4, "Sam\x1b[2J\x07 Sysop"}}),
      With(kEnigma, [](Want& w) { w.user = "Sam[2j Sysop"; }));
  add("an alias longer than the name's field", Enigma({{4, std::string(300, 'a')}}),
      With(kEnigma, [](Want& w) { w.user = "A" + std::string(34, 'a'); }));
  add("a character the 255-byte cut splits is dropped", Enigma({{4, std::string(254, 'b') + "é"}}),
      With(kEnigma, [](Want& w) { w.user = "B" + std::string(34, 'b'); }));
  add("no sysop named", Enigma({{16, ""}}), With(kEnigma, [](Want& w) { w.sysop = "Sysop"; }));
  add("ANSI N is plain text", Enigma({{8, "N"}}), With(kEnigma, [](Want& w) { w.graphics = 0; }));
  add("the screen's size is kept", Enigma({{6, "132"}, {7, "50"}}), With(kEnigma, [](Want& w) {
        w.width = 132;
        w.height = 50;
      }));
  add("the least and the most screen", Enigma({{6, "1"}, {7, "65535"}}), With(kEnigma, [](Want& w) {
        w.width = 1;
        w.height = 65535;
      }));
  add("RIP Y, a CTerm version, no language", Enigma({{9, "Y"}, {10, "1.332"}, {13, ""}}), kEnigma);
  add("language zh-Hant-TW", Enigma({{13, "zh-Hant-TW"}}), kEnigma);
  add("operator display Y", Enigma({{19, "Y"}}), kEnigma);
  for (auto [level, security] : std::vector<std::pair<std::string, int>>{
           {"sysop", 255}, {"cosysop", 250}, {"0", 0}, {"65535", 65535}, {"0100", 100}}) {
    add("access level " + level, Enigma({{17, level}}), With(kEnigma, [s = security](Want& w) { w.security = s; }));
  }
  for (auto [node, id] : std::vector<std::pair<std::string, std::string>>{
           {"0", "00"}, {"7", "07"}, {"12", "12"}, {"007", "07"}, {"123", "12"}}) {
    add("node " + node, Enigma({{18, node}}), With(kEnigma, [id = id](Want& w) { w.node = id; }));
  }
  for (auto [logoff, minutes] :
       std::vector<std::pair<std::string, int>>{{"", 9999},                    // no forced logoff
                                                {"2026-12-22T11:00:00Z", 30},  // whole minutes
                                                {"2026-12-22T11:00:59Z", 30},  // rounded down: the door is gone by then
                                                {"2026-12-22T10:30:30Z", 1},   // at least one
                                                {"2026-12-22T10:30:00Z", 1},   // this very second is not past
                                                {"2026-12-23T10:30:00Z", 1440},  // a day
                                                {"2027-01-22T10:30:00Z", 9999},  // further than the status line shows
                                                {"2026-12-22T23:59:60Z", 810},   // a leap second
                                                {"2028-02-29T00:00:00Z", 9999}}) {  // a leap day
    add("logoff " + (logoff.empty() ? std::string("none") : logoff), Enigma({{11, logoff}}),
        With(kEnigma, [m = minutes](Want& w) { w.minutes = m; }));
  }
  // The serial kinds name no line of the door's own.
  for (const char* type : {"serial", "winserial", "uart", "fossil"}) {
    add(std::string("comm type ") + type, Kit({{2, type}, {3, "COM1"}}), With(kKit, [](Want& w) {
          w.line = "";
          w.no_line = true;
        }));
  }
  add("a serial line without a parameter", Kit({{2, "serial"}, {3, ""}}), With(kKit, [](Want& w) {
        w.line = "";
        w.no_line = true;
      }));
  return c;
}

void ExpectRecord(const Rig& r, const Want& w) {
  const DoorInfo& i = r.door.info;
  EXPECT_EQ(i.UserName.str(), w.user);
  EXPECT_EQ(i.BoardName.str(), w.board);
  EXPECT_EQ(i.SysopName.str(), w.sysop);
  EXPECT_EQ(i.Location.str(), "Unknown");
  EXPECT_EQ(i.BaudText.str(), "");
  EXPECT_EQ(i.Security, w.security);
  EXPECT_EQ(i.MinutesLeft, w.minutes);
  EXPECT_EQ(static_cast<int>(i.Graphics), w.graphics);
  EXPECT_EQ(i.LocalMode, w.local);
  EXPECT_EQ(i.ComPort, 0);
  EXPECT_EQ(i.NodeId.str(), w.node);
  EXPECT_EQ(i.ScreenWidth, w.width);
  EXPECT_EQ(i.ScreenHeight, w.height);
  if (w.line.empty()) {
    EXPECT_TRUE(r.fossil.default_ports.empty());
  } else {
    EXPECT_EQ(r.fossil.default_ports, (std::vector<std::pair<int, std::string>>{{0, w.line}}));
  }
  EXPECT_EQ(r.fossil.default_charsets, (std::vector<std::pair<int, PortSpec::Charset>>{{0, w.charset}}));
  ASSERT_EQ(r.fossil.refused_ports.size(), w.no_line ? 1u : 0u);
  if (w.no_line) {
    EXPECT_EQ(r.fossil.refused_ports[0].port, 0);
    EXPECT_NE(r.fossil.refused_ports[0].why.find("FOSSIL_PORT0"), std::string::npos) << r.fossil.refused_ports[0].why;
  }
}

TEST(BbsdevDrp, FilesAsTheyAreWritten) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("drop/BBSDEV.DRP", c.content);
    Rig r;
    r.door.options.DropFileFormat = DropFormat::kBbsdevDrp;
    DiagCapture diag;
    ASSERT_EQ(r.Ends([&] { GetDorinfo(r.door, dir / "drop/"); }), -1) << diag.All();
    EXPECT_TRUE(diag.lines.empty()) << diag.All();
    ExpectRecord(r, c.want);
    ++n;
  }
  EXPECT_GT(n, 50);
}

struct Refusal {
  std::string what;
  std::string content;
  std::string why;  // the reason after "refused: "
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> c;
  auto add = [&](std::string what, const std::vector<std::string>& lines, std::string why,
                 const std::string& eol = "\r\n") {
    c.push_back({std::move(what), JoinLines(lines, eol), std::move(why)});
  };
  const std::vector<std::string> ok = Enigma();
  add("a byte-order mark",
      Enigma({{1,
               "\xEF\xBB\xBF"
               "1.0"}}),
      "line 1: begins with a byte-order mark, which the format has not");
  add("another major version", Enigma({{1, "2.0"}}),
      "line 1: version 2.0 is not of major version 1, the one read here");
  add("major version 0", Enigma({{1, "0.9"}}), "line 1: version 0.9 is not of major version 1, the one read here");
  for (const char* v : {"1", "1.", ".0", "1.0.0", "v1.0", "1.0 ", "", "one.zero"})
    add(std::string("version '") + v + "'", Enigma({{1, v}}),
        "line 1: \"" + std::string(v) + "\" is no version MAJOR.MINOR");
  add("an empty file", {}, "line 1: \"\" is no version MAJOR.MINOR", "");
  add("eighteen lines", {ok.begin(), ok.begin() + 18},
      "line 19: missing: the file has 18 of the 19 lines of version 1");
  add("eighteen lines, LF only", {ok.begin(), ok.begin() + 18},
      "line 19: missing: the file has 18 of the 19 lines of version 1", "\n");
  add("the version line alone", {"1.0"}, "line 2: missing: the file has 1 of the 19 lines of version 1");
  for (auto [text, line] : std::vector<std::pair<std::string, int>>{{"\xC3(", 4},
                                                                    {"\xC0\xAF", 15},         // an overlong slash
                                                                    {"\xED\xA0\x80", 16},     // a surrogate
                                                                    {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
                                                                    {"\xFF", 14},
                                                                    {"caf\xE9", 16},      // Latin-1, not UTF-8
                                                                    {"\xE2\x82", 15}}) {  // cut short mid-line
    add("not UTF-8 on line " + std::to_string(line), Enigma({{line, text}}),
        "line " + std::to_string(line) + ": not UTF-8");
  }
  for (const char* type : {"telnet", "STDIO", "Socket", "", "ssh", "stdio "})
    add(std::string("comm type '") + type + "'", Enigma({{2, type}}),
        "line 2: \"" + std::string(type) +
            "\" is no communications type (local, stdio, socket, serial, winserial, uart, fossil)");
  add("a parameter for stdio", Enigma({{3, "0"}}), "line 3: \"0\" for comm type stdio, which takes none");
  add("a parameter for local", Enigma({{2, "local"}, {3, "-1"}}),
      "line 3: \"-1\" for comm type local, which takes none");
  for (const char* p : {"", "-1", "x5", "5 ", " 5", "65536", "99999999999"})
    add(std::string("socket '") + p + "'", Kit({{3, p}}),
        "line 3: \"" + std::string(p) + "\" is no descriptor number 0-65535 for comm type socket");
  add("no alias", Enigma({{4, ""}}), "line 4: the caller's alias is empty");
  add("an alias of blanks", Enigma({{4, "   "}}), "line 4: the caller's alias is empty");
  add("an alias of control characters only", Enigma({{4, "\x1b\x07"}}), "line 4: the caller's alias is empty");
  add("no user key", Enigma({{5, ""}}), "line 5: the user key is empty");
  for (const char* w : {"0", "65536", "", "80 ", "-80", "eighty"})
    add(std::string("width '") + w + "'", Enigma({{6, w}}),
        "line 6: the screen width \"" + std::string(w) + "\" is not 1-65535");
  add("height 0", Enigma({{7, "0"}}), "line 7: the screen height \"0\" is not 1-65535");
  for (const char* a : {"y", "n", "", "YES", "1"})
    add(std::string("ANSI '") + a + "'", Enigma({{8, a}}),
        "line 8: ANSI \"" + std::string(a) + "\" is neither Y nor N");
  add("RIP y", Enigma({{9, "y"}}), "line 9: RIP \"y\" is neither Y nor N");
  for (const char* v : {"SyncTERM", "1", "1.332.1", "1.332 "})
    add(std::string("CTerm '") + v + "'", Enigma({{10, v}}),
        "line 10: the CTerm version \"" + std::string(v) + "\" is neither empty nor a version such as 1.332");
  for (const char* t :
       {"2026-12-22 11:00:00Z", "2026-12-22T11:00:00", "2026-12-22T11:00:00+00:00", "2026-12-22t11:00:00z",
        "2026-02-29T11:00:00Z", "2026-04-31T11:00:00Z", "2026-13-01T00:00:00Z", "2026-12-00T00:00:00Z",
        "2026-12-22T24:00:00Z", "2026-12-22T11:60:00Z", "2026-12-22T11:00:61Z", "tomorrow"})
    add(std::string("logoff '") + t + "'", Enigma({{11, t}}),
        "line 11: the logoff time \"" + std::string(t) + "\" is no time YYYY-MM-DDTHH:MM:SSZ");
  add("a logoff time a second past", Enigma({{11, "2026-12-22T10:29:59Z"}}),
      "line 11: the logoff time 2026-12-22T10:29:59Z is past (it is 2026-12-22T10:30:00Z): the caller's time is "
      "up, or the file is an earlier call's");
  add("a logoff time of yesterday", Enigma({{11, "2026-12-21T11:15:00Z"}}),
      "line 11: the logoff time 2026-12-21T11:15:00Z is past (it is 2026-12-22T10:30:00Z): the caller's time is "
      "up, or the file is an earlier call's");
  add("no character set", Enigma({{12, ""}}), "line 12: the character set is empty");
  for (const char* l : {"en_US", "123", "en-", "-US", "toolonglang", "en--US", "en US"})
    add(std::string("language '") + l + "'", Enigma({{13, l}}),
        "line 13: the language \"" + std::string(l) + "\" is no language tag such as en-US");
  add("no board name", Enigma({{15, ""}}), "line 15: the board name is empty");
  add("a board name of blanks", Enigma({{15, " "}}), "line 15: the board name is empty");
  for (const char* a : {"admin", "Sysop", "-1", "65536", "", "30 "})
    add(std::string("access '") + a + "'", Enigma({{17, a}}),
        "line 17: the access level \"" + std::string(a) + "\" is neither a number 0-65535 nor sysop or cosysop");
  for (const char* n : {"-1", "x", "", "1 ", "2147483648"})
    add(std::string("node '") + n + "'", Enigma({{18, n}}),
        "line 18: the node \"" + std::string(n) + "\" is not a number 0 or more");
  add("operator display empty", Enigma({{19, ""}}), "line 19: operator display \"\" is neither Y nor N");
  // The first rule broken, in the order of the lines, is the one told.
  add("two rules broken", Enigma({{17, "admin"}, {6, "0"}}), "line 6: the screen width \"0\" is not 1-65535");
  return c;
}

// GetDorinfo refuses such a file as the search does: the debug log and the
// sysop get the line and the reason, and the program ends with code 9.
TEST(BbsdevDrp, EachRuleBrokenIsRefusedWithItsLineAndReason) {
  int n = 0;
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("drop/BBSDEV.DRP", c.content);
    const std::string path = dir / "drop/BBSDEV.DRP";
    {
      Rig r;
      r.door.options.DropFileFormat = DropFormat::kBbsdevDrp;
      r.door.options.DebugLogOn = true;
      DiagCapture diag;
      EXPECT_EQ(r.Ends([&] { GetDorinfo(r.door, dir / "drop/"); }), 9);
      EXPECT_EQ(diag.lines, std::vector<std::string>{"drop file " + path + " refused: " + c.why});
      const std::string log = dir.Read("KV_Debug.Log");
      EXPECT_NE(log.find("Refused " + path + ": " + c.why + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(log.find("GetDorinfo completed"), std::string::npos);
      EXPECT_TRUE(r.fossil.default_ports.empty() && r.fossil.default_charsets.empty() && r.fossil.refused_ports.empty())
          << "nothing of a refused file is used";
    }
    // Named by its path, the file is the only one looked at.
    dir.Write("drop/DOOR.SYS", "JOHN SMITH\r\n2\r\n2400\r\n45\r\nG\r\n0\r\n");
    Rig r;
    DiagCapture diag;
    const DropFileChoice got = FindDropFile(r.door, path);
    EXPECT_FALSE(got.found);
    ASSERT_EQ(diag.lines.size(), 2u);
    EXPECT_EQ(diag.lines[0], "drop file " + path + " refused: " + c.why);
    EXPECT_EQ(diag.lines[1].rfind("no drop file: tried " + path, 0), 0u) << diag.lines[1];
    ++n;
  }
  EXPECT_GT(n, 80);
}

TEST(BbsdevDrp, DebugLogMessagesInOrder) {
  const struct {
    const char* what;
    std::string content;
    int code;
    std::vector<std::string> messages;  // "@" stands for the directory with its backslash
  } cases[] = {
      {"the older kit's socket",
       JoinLines(Kit(), "\n"),
       -1,
       {"Looking for @bbsdev.drp", "Reading Bbsdev.Drp",
        "Bbsdev.Drp comm type socket 5: the caller on telnet:fd:5 unless FOSSIL_PORT0 is set",
        "Bbsdev.Drp screen 80 x 24, kept; the door's screens are 80 x 25",
        "Bbsdev.Drp logoff at 2026-12-22T10:40:30Z: 10 minutes left",
        "Bbsdev.Drp character set IBM437: code page 437 as it is unless FOSSIL_PORT0 has utf8: or auto:",
        "Successfully read Bbsdev.Drp", "GetDorinfo completed successfully!"}},
      {"ENiGMA's stdio, no logoff time",
       JoinLines(Enigma({{11, ""}}), "\r\n"),
       -1,
       {"Looking for @bbsdev.drp", "Reading Bbsdev.Drp",
        "Bbsdev.Drp comm type stdio: the caller on FOSSIL port 0 as FOSSIL_PORT0 names it",
        "Bbsdev.Drp screen 80 x 25, kept; the door's screens are 80 x 25",
        "Bbsdev.Drp without a logoff time: 9999 minutes left",
        "Bbsdev.Drp character set UTF-8: utf8: on the caller's line unless FOSSIL_PORT0 has utf8: or auto:",
        "Successfully read Bbsdev.Drp", "GetDorinfo completed successfully!"}},
      {"a local login, another character set",
       JoinLines(Enigma({{2, "local"}, {12, "windows-1252"}}), "\r\n"),
       -1,
       {"Looking for @bbsdev.drp", "Reading Bbsdev.Drp", "Bbsdev.Drp comm type local: a local login",
        "Bbsdev.Drp screen 80 x 25, kept; the door's screens are 80 x 25",
        "Bbsdev.Drp logoff at 2026-12-22T11:15:00Z: 45 minutes left",
        "Bbsdev.Drp character set windows-1252: auto: on the caller's line, the terminal asked unless FOSSIL_PORT0 "
        "has utf8: or auto:",
        "Successfully read Bbsdev.Drp", "GetDorinfo completed successfully!"}},
      {"a serial line",
       JoinLines(Kit({{2, "serial"}, {3, "/dev/ttyS0"}}), "\n"),
       -1,
       {"Looking for @bbsdev.drp", "Reading Bbsdev.Drp",
        "Bbsdev.Drp comm type serial /dev/ttyS0: no line of the door's own unless FOSSIL_PORT0 names one",
        "Bbsdev.Drp screen 80 x 24, kept; the door's screens are 80 x 25",
        "Bbsdev.Drp logoff at 2026-12-22T10:40:30Z: 10 minutes left",
        "Bbsdev.Drp character set IBM437: code page 437 as it is unless FOSSIL_PORT0 has utf8: or auto:",
        "Successfully read Bbsdev.Drp", "GetDorinfo completed successfully!"}},
      {"refused",
       JoinLines(Enigma({{1, "2.0"}}), "\r\n"),
       9,
       {"Looking for @bbsdev.drp", "Reading Bbsdev.Drp",
        // The file as the directory holds it is named by its path on disk.
        "Refused %BBSDEV.DRP: line 1: version 2.0 is not of major version 1, the one read here"}},
      {"missing", "", 9, {"Looking for @bbsdev.drp", "Could not find @bbsdev.drp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    tmp.Write("drop/.keep", "");
    if (!c.content.empty()) tmp.Write("drop/BBSDEV.DRP", c.content);
    const std::string dir = tmp / "drop";
    Rig r;
    EXPECT_EQ(traced_get_dorinfo(r, DropFormat::kBbsdevDrp, dir), c.code);
    EXPECT_EQ(tmp.Read("KV_Debug.Log"), search_log(c.messages, dir));
  }
}

// Where BBSDEV.DRP is found: the variable the BBS names it in before any
// search the argument leads to, the argument itself when it names a drop
// file, and a directory search after the other three formats.
TEST(BbsdevDrp, TheEnvironmentVariableAgainstTheArgument) {
  const std::string good = JoinLines(Enigma(), "\r\n");
  const std::string stale = JoinLines(Enigma({{11, "2026-12-21T11:15:00Z"}}), "\r\n");
  const struct {
    const char* what;
    std::map<std::string, std::string> files;  // "/" ends a directory
    const char* env;                           // relative to the test's directory; nullptr: not set
    const char* arg;
    const char* chosen;  // nullptr: none
    DropFormat format;
    const char* why;                // the reason on the debug log
    std::vector<std::string> diag;  // fragments, one per diagnostic line
  } cases[] = {
      {"the variable before the argument's directory",
       {{"n/DOOR.SYS", "x\r\n"}, {"drop/BBSDEV.DRP", good}},
       "drop/BBSDEV.DRP",
       "n",
       "drop/BBSDEV.DRP",
       DropFormat::kBbsdevDrp,
       "named by BBSDEV_DRP",
       {}},
      {"the variable before the current directory",
       {{"DORINFO1.DEF", "x\r\n"}, {"drop/bbsdev.drp", good}},
       "drop/bbsdev.drp",
       "",
       "drop/bbsdev.drp",
       DropFormat::kBbsdevDrp,
       "named by BBSDEV_DRP",
       {}},
      {"the variable before the argument as a prefix",
       {{"n/DOOR32.SYS", "x\r\n"}, {"drop/BBSDEV.DRP", good}},
       "drop/BBSDEV.DRP",
       "n/",
       "drop/BBSDEV.DRP",
       DropFormat::kBbsdevDrp,
       "named by BBSDEV_DRP",
       {}},
      {"the variable's file need not be called so",
       {{"n/DOOR.SYS", "x\r\n"}, {"drop/call-4711.tmp", good}},
       "drop/call-4711.tmp",
       "n",
       "drop/call-4711.tmp",
       DropFormat::kBbsdevDrp,
       "named by BBSDEV_DRP",
       {}},
      {"an argument that names a drop file wins over the variable",
       {{"n/DOOR32.SYS", "x\r\n"}, {"drop/BBSDEV.DRP", good}},
       "drop/BBSDEV.DRP",
       "n/DOOR32.SYS",
       "n/DOOR32.SYS",
       DropFormat::kDoor32Sys,
       "given as the argument",
       {}},
      {"the variable and the argument the same file",
       {{"drop/BBSDEV.DRP", good}},
       "drop/BBSDEV.DRP",
       "drop/BBSDEV.DRP",
       "drop/BBSDEV.DRP",
       DropFormat::kBbsdevDrp,
       "given as the argument",
       {}},
      {"the argument BBSDEV.DRP in another case",
       {{"n/bbsdev.drp", good}, {"n/DOOR.SYS", "x\r\n"}},
       nullptr,
       "n/BBSDEV.DRP",
       "n/bbsdev.drp",
       DropFormat::kBbsdevDrp,
       "given as the argument",
       {}},
      {"the variable's file not there: the argument's search",
       {{"n/DOOR.SYS", "x\r\n"}},
       "gone/BBSDEV.DRP",
       "n",
       "n/DOOR.SYS",
       DropFormat::kDoorSys,
       "found in the directory",
       {"gone/BBSDEV.DRP named by BBSDEV_DRP: No such file or directory"}},
      {"the variable's file refused: the argument's search",
       {{"n/DOOR.SYS", "x\r\n"}, {"drop/BBSDEV.DRP", stale}},
       "drop/BBSDEV.DRP",
       "n",
       "n/DOOR.SYS",
       DropFormat::kDoorSys,
       "found in the directory",
       {"drop/BBSDEV.DRP refused: line 11: the logoff time"}},
      {"the variable naming a directory",
       {{"n/DOOR.SYS", "x\r\n"}, {"drop/.keep", ""}},
       "drop",
       "n",
       "n/DOOR.SYS",
       DropFormat::kDoorSys,
       "found in the directory",
       {"drop refused: a directory, not a regular file"}},
      {"the variable empty",
       {{"n/DOOR.SYS", "x\r\n"}},
       "",
       "n",
       "n/DOOR.SYS",
       DropFormat::kDoorSys,
       "found in the directory",
       {}},
      {"the directory search after the other three",
       {{"n/BBSDEV.DRP", good}, {"n/door32.sys", "x\r\n"}},
       nullptr,
       "n",
       "n/door32.sys",
       DropFormat::kDoor32Sys,
       "found in the directory",
       {}},
      {"BBSDEV.DRP alone in the directory",
       {{"n/BBSDEV.DRP", good}},
       nullptr,
       "n/",
       "n/BBSDEV.DRP",
       DropFormat::kBbsdevDrp,
       "found in the directory",
       {}},
      {"a refused BBSDEV.DRP alone: nothing is usable",
       {{"n/BBSDEV.DRP", stale}},
       nullptr,
       "n",
       nullptr,
       DropFormat::kDorinfo,
       "",
       {"n/BBSDEV.DRP refused: line 11: the logoff time", "no drop file: tried "}},
      {"the variable's file refused and nothing else",
       {{"drop/BBSDEV.DRP", stale}, {"n/.keep", ""}},
       "drop/BBSDEV.DRP",
       "n",
       nullptr,
       DropFormat::kDorinfo,
       "",
       {"drop/BBSDEV.DRP refused: line 11", "no drop file: tried "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    for (const auto& [name, content] : c.files) tmp.Write(name, content);
    Rig r;
    r.door.options.DebugLogOn = true;
    if (c.env) r.env["BBSDEV_DRP"] = *c.env ? tmp / c.env : "";
    DiagCapture diag;
    const DropFileChoice got = FindDropFile(r.door, *c.arg ? tmp / c.arg : "");
    const std::string log = tmp.Read("KV_Debug.Log");
    ASSERT_EQ(diag.lines.size(), c.diag.size()) << diag.All();
    for (std::size_t i = 0; i < c.diag.size(); ++i)
      EXPECT_NE(diag.lines[i].find(c.diag[i]), std::string::npos) << diag.lines[i];
    if (!c.chosen) {
      EXPECT_FALSE(got.found);
      continue;
    }
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.path, tmp / c.chosen);
    EXPECT_EQ(got.format, c.format);
    const std::string base = std::string(c.chosen).substr(std::string(c.chosen).find('/') + 1);
    EXPECT_NE(log.find(base + " chosen: " + c.why), std::string::npos) << log;
  }
}

// A drop file left from an earlier call beside the one read is named on
// the debug log, BBSDEV.DRP as the others.
TEST(BbsdevDrp, ABbsdevDrpLeftAsideIsOnTheDebugLog) {
  TempDir tmp;
  tmp.Write("n/DOOR.SYS", "x\r\n");
  tmp.Write("n/BBSDEV.DRP", JoinLines(Enigma(), "\r\n"));
  Rig r;
  r.door.options.DebugLogOn = true;
  ASSERT_TRUE(FindDropFile(r.door, tmp / "n").found);
  EXPECT_NE(tmp.Read("KV_Debug.Log").find("Also there, not read: " + tmp / "n/BBSDEV.DRP\r\n"), std::string::npos);
}

// The host's choice read as the game reads it: the variable's file into
// the record, the caller's line and its character set.
TEST(BbsdevDrp, TheVariablesFileIsReadIntoTheRecord) {
  TempDir tmp;
  tmp.Write("bbs/node2/BBSDEV.DRP", JoinLines(Kit(), "\r\n"));
  tmp.Write("data/.keep", "");
  Rig r;
  r.env["BBSDEV_DRP"] = tmp / "bbs/node2/BBSDEV.DRP";
  const DropFileChoice c = FindDropFile(r.door, "");
  ASSERT_TRUE(c.found);
  r.door.options.DropFileFormat = c.format;
  r.door.options.DropFilePath = c.path;
  ASSERT_EQ(r.Ends([&] { GetDorinfo(r.door, ""); }), -1);
  ExpectRecord(r, kKit);
}

// ------------------------------------------------ the real door

const std::string kQuintle = QN_BUILD_DIR "/game/quintle";

// Standard error of the door, read once it has ended.
struct ErrPipe {
  int fd[2] = {-1, -1};
  ErrPipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~ErrPipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  std::string Text() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
    fcntl(fd[0], F_SETFL, O_NONBLOCK);
    return read_to_end(fd[0]);
  }
};

// A file that breaks a rule, with nothing else to read: the door ends with
// code 9 and tells the sysop the line and the reason. A serial line: the
// door ends as without a FOSSIL, the reason told.
TEST(BbsdevDrpDoor, ARefusedFileAndASerialLine) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int code;
    std::string told;
  } cases[] = {
      {"a version of another major", Enigma({{1, "2.0"}, {11, ""}}), 9,
       "refused: line 1: version 2.0 is not of major version 1, the one read here"},
      {"a logoff time past", Enigma({{11, "2020-01-01T00:00:00Z"}}), 9,
       "refused: line 11: the logoff time 2020-01-01T00:00:00Z is past"},
      {"a serial line", Kit({{2, "serial"}, {3, "/dev/ttyS0"}, {11, ""}}), 0,
       "FOSSIL_PORT0 not set, the drop file's line serial /dev/ttyS0: BBSDEV.DRP comm type serial is a line the "
       "door cannot open from the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("data/quintle.cfg", config_bytes());
    dir.Write("node1/BBSDEV.DRP", JoinLines(c.lines, "\r\n"));
    ErrPipe err;
    DoorProcess n;
    n.Redirect(2, err.fd[1]);
    ASSERT_TRUE(n.StartWithoutLine({kQuintle,
                                    {dir / "node1"},
                                    DoorEnvironment({"KV_CONSOLE=none", "BBSDEV_DRP=" + dir / "node1/BBSDEV.DRP"}),
                                    dir / "data"},
                                   false));
    EXPECT_EQ(n.Exit(), c.code);
    const std::string text = err.Text();
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
  }
}

}  // namespace
