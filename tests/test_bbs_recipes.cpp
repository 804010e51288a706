// The door entries of doc/bbs.md, one per BBS package, run as the package runs
// them: the launcher with the package's arguments, the drop files as the
// package writes them (names, case, line ends, the fields it fills oddly)
// and the caller's line as the package hands it over. Each visit goes
// from the welcome screen through a roll to a quit; then the player file
// must carry the caller's name and the debug log the drop file read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "drop_fixtures.h"
#include "files.h"
#include "game/config_record.h"
#include "game/records.h"
#include "game_files.h"
#include "text.h"

namespace {

const std::string kLauncher = QN_SOURCE_DIR "/examples/quintle-door.sh";
const std::string kMagicka = QN_SOURCE_DIR "/examples/quintle-magicka.sh";
const std::string kQuintle = "QUINTLE=" QN_BUILD_DIR "/game/quintle";

// A 52-line DOOR.SYS of the GAP style: `first21` gives lines 1-21,
// the rest are as a BBS writes them when it has nothing to say.
std::string GapDoorSys(const std::vector<std::string>& first21, const char* eol) {
  std::vector<std::string> l = first21;
  while (l.size() < 52) l.push_back(l.size() % 2 ? "0" : "");
  return JoinLines(l, eol);
}

std::string Door32Sys(const std::string& type, const std::string& handle, const std::string& bbs,
                      const std::string& real, const std::string& alias, const std::string& time_left,
                      const char* eol) {
  return JoinLines({type, handle, "38400", bbs, "7", real, alias, "100", time_left, "1", "1"}, eol);
}

// ENiGMA's drop file of the door's type for a node, as seen written for
// "Sam Sysop": its DORINFO carries his first name twice and is named after
// the node; the time left is a placeholder.
void EnigmaFile(const TempDir& dir, const std::string& node_dir, int node, const std::string& type) {
  const std::string n = std::to_string(node);
  if (type == "DOOR")
    dir.Write(node_dir + "/DOOR.SYS", GapDoorSys({"COM1:",
                                                  "57600",
                                                  "8",
                                                  n,
                                                  "57600",
                                                  "Y",
                                                  "N",
                                                  "Y",
                                                  "Y",
                                                  "Sam Sysop",
                                                  "Springfield",
                                                  "000-000-0000",
                                                  "000-000-0000",
                                                  "",
                                                  "100",
                                                  "12",
                                                  "12/22/26",
                                                  "32760",
                                                  "546",
                                                  "GR",
                                                  "25"},
                                                 "\r\n"));
  if (type == "DOOR32")
    dir.Write(node_dir + "/door32.sys",
              Door32Sys("2", "-1", "ENiGMA-BBS 0.5.0-beta", "Sam Sysop", "Sam", "546", "\r\n"));
  if (type == "DORINFO")
    dir.Write(node_dir + "/DORINFO" + n + ".DEF", JoinLines({"Quintle Test BBS", "N/A", "N/A", "COM1", "57600", "0",
                                                             "Sam", "Sam", "Springfield", "2", "100", "546", "-1"},
                                                            "\r\n"));
}

// The moment `minutes` from now, as BBSDEV.DRP gives a logoff time.
std::string LogoffIn(int minutes) { return UtcStamp(static_cast<std::int64_t>(time(nullptr)) + minutes * 60); }

enum class Line {
  kTerminal,        // the caller on the door's standard input and output, a raw terminal
  kCookedTerminal,  // the same on a terminal left with its fresh settings
  kSocket,          // a socket the door inherits as descriptor `fd`
  kTcp,             // a port on 127.0.0.1 the door connects to
  kUnix,            // a Unix socket the door connects to
};

struct Recipe {
  const char* name = "";
  std::function<void(const TempDir&)> files;  // what the BBS writes
  std::string program;                        // the door command
  // The command's arguments; "@" begins the test directory, "{port}" and
  // "{path}" are the listener's port and path.
  std::vector<std::string> args;
  Line line = Line::kTerminal;
  int fd = -1;                   // kSocket: the descriptor the door inherits
  bool telnet = false;           // the line carries raw telnet
  bool own_env = false;          // the BBS replaces the door's whole environment
  bool stdio_terminal = false;   // a terminal the caller is not on as standard input and output
  std::vector<std::string> env;  // what the door entry adds to the environment
  std::string player;            // the name the call record must carry
  std::string chosen;            // the debug log's line on the drop file read
  std::string on_screen;         // bytes the caller must see besides the game's texts
  bool utf8 = false;             // the door speaks UTF-8: the dice pointer is its arrow, never byte 24
  std::string cwd = "/";         // where the BBS starts the door, "@" as in args
};

Recipe Make(const char* name, std::function<void(const TempDir&)> files, const std::string& program,
            std::vector<std::string> args, Line line, int fd = -1) {
  Recipe r;
  r.name = name;
  r.files = std::move(files);
  r.program = program;
  r.args = std::move(args);
  r.line = line;
  r.fd = fd;
  return r;
}

std::vector<Recipe> Recipes() {
  std::vector<Recipe> r;
  r.push_back(Make(
      "SynchronetStdio",
      [](const TempDir& d) {
        // Native doors get LF-only files, here with lowercase names.
        d.Write("sbbs/node1/door.sys", GapDoorSys({"COM1:", "115200", "8",         "1",           "38400", "Y",  "Y",
                                                   "Y",     "Y",      "Ann Smith", "Springfield", "",      "",   "",
                                                   "50",    "3",      "12/21/26",  "3600",        "60",    "GR", "24"},
                                                  "\n"));
      },
      kLauncher, {"@/data", "@/sbbs/node1/"}, Line::kCookedTerminal));
  r.back().player = "Ann Smith";
  r.back().chosen = "door.sys chosen: found in the directory";

  r.push_back(Make(
      "SynchronetSocket",
      [](const TempDir& d) {
        d.Write("sbbs/node2/DOOR32.SYS", Door32Sys("2", "4", "Synchronet 3.20", "Ann Smith", "Annie", "60", "\n"));
      },
      kLauncher, {"@/data", "@/sbbs/node2/", "fd:4"}, Line::kSocket, 4));
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: found in the directory";

  r.push_back(Make(
      "EnigmaStdioOnNode2", [](const TempDir& d) { EnigmaFile(d, "drop/node2", 2, "DOOR"); }, kLauncher,
      {"@/data", "@/drop/node2/DOOR.SYS", "utf8:stdio"}, Line::kTerminal));
  r.back().own_env = true;
  r.back().utf8 = true;  // with the door's encoding set to utf8
  r.back().player = "Sam Sysop";
  r.back().chosen = "DOOR.SYS chosen: given as the argument";

  r.push_back(Make(
      "EnigmaDorinfoOnNode2", [](const TempDir& d) { EnigmaFile(d, "drop/node2", 2, "DORINFO"); }, kLauncher,
      {"@/data", "@/drop/node2/DORINFO2.DEF", "utf8:stdio"}, Line::kTerminal));
  r.back().own_env = true;
  r.back().utf8 = true;
  r.back().player = "Sam Sam";  // what that DORINFO says
  r.back().chosen = "DORINFO2.DEF chosen: given as the argument";

  r.push_back(Make(
      "EnigmaDoor32", [](const TempDir& d) { EnigmaFile(d, "drop/node3", 3, "DOOR32"); }, kLauncher,
      {"@/data", "@/drop/node3/door32.sys", "utf8:stdio"}, Line::kTerminal));
  r.back().own_env = true;
  r.back().utf8 = true;
  r.back().player = "Sam Sysop";
  r.back().chosen = "door32.sys chosen: given as the argument";

  r.push_back(Make(
      "EnigmaSocketWithAStaleDorinfo",
      [](const TempDir& d) {
        EnigmaFile(d, "drop/node1", 1, "DOOR");
        // Left behind by a call the BBS lost in a crash.
        d.Write("drop/node1/DORINFO1.DEF", JoinLines({"Quintle Test BBS", "N/A", "N/A", "COM1", "57600", "0", "Zed",
                                                      "Zed", "Elsewhere", "2", "10", "546", "-1"},
                                                     "\r\n"));
      },
      kLauncher, {"@/data", "@/drop/node1/DOOR.SYS", "utf8:tcp:127.0.0.1:{port}"}, Line::kTcp));
  r.back().own_env = true;
  r.back().utf8 = true;
  r.back().stdio_terminal = true;      // node-pty runs socket doors on a terminal too
  r.back().env = {"KV_CONSOLE=none"};  // that terminal is no sysop's screen
  r.back().player = "Sam Sysop";
  r.back().chosen = "DOOR.SYS chosen: given as the argument";

  r.push_back(Make(
      "Mystic",
      [](const TempDir& d) {
        // All four files every time; DOOR32.SYS names standard input.
        d.Write("mystic/temp1/DOOR32.SYS", Door32Sys("2", "0", "Mystic 1.10", "Ann Smith", "Annie", "60", "\r\n"));
        d.Write("mystic/temp1/DOOR.SYS", GapDoorSys({"COM1:", "38400", "8",         "1",           "38400", "Y",  "Y",
                                                     "Y",     "Y",     "Ann Smith", "Springfield", "",      "",   "",
                                                     "20",    "3",     "12/21/26",  "3600",        "60",    "GR", "24"},
                                                    "\r\n"));
        d.Write("mystic/temp1/DORINFO1.DEF", JoinLines({"Mystic BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0",
                                                        "Ann", "Smith", "Springfield", "1", "20", "60"},
                                                       "\r\n"));
        d.Write("mystic/temp1/CHAIN.TXT", "1\r\nAnnie\r\nAnn Smith\r\n");
      },
      kLauncher, {"@/data", "@/mystic/temp1/door32.sys"}, Line::kTerminal));
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: given as the argument";

  r.push_back(Make(
      "WwivDoor32Socket",
      [](const TempDir& d) {
        // Lowercase names; comm type 0 on Linux and the time left in seconds.
        d.Write("wwiv/e/1/temp/door32.sys",
                Door32Sys("0", "6", "WWIV 5.9.0.4000", "Ann Smith", "ANNIE", "3600", "\r\n"));
        d.Write("wwiv/e/1/temp/chain.txt", "1\r\nANNIE\r\nAnn Smith\r\n");
      },
      kLauncher, {"@/data", "e/1/temp/door32.sys", "6"}, Line::kSocket, 6));
  r.back().telnet = true;
  r.back().cwd = "@/wwiv";  // WWIV's temp directories are relative to its own
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  // A cooked terminal of a fixed size; the socket stays named in DOOR32.SYS.
  r.push_back(Make(
      "WwivStdio",
      [](const TempDir& d) {
        d.Write("wwiv/e/3/temp/door32.sys",
                Door32Sys("0", "6", "WWIV 5.9.0.4000", "Ann Smith", "ANNIE", "3600", "\r\n"));
      },
      kLauncher, {"@/data", "e/3/temp/door32.sys"}, Line::kCookedTerminal));
  r.back().cwd = "@/wwiv";
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  // %R, WWIV's DOOR.SYS, in place of %E: its line 1 has no colon.
  r.push_back(Make(
      "WwivStdioWithDoorSys",
      [](const TempDir& d) {
        d.Write("wwiv/e/5/temp/door.sys", WwivDoorSys("COM1", "Ann Smith", "ANNIE", 60));
        d.Write("wwiv/e/5/temp/door32.sys",
                Door32Sys("0", "6", "WWIV 5.9.0.4000", "Ann Smith", "ANNIE", "3600", "\r\n"));
      },
      kLauncher, {"@/data", "e/5/temp/door.sys"}, Line::kCookedTerminal));
  r.back().cwd = "@/wwiv";
  r.back().player = "Ann Smith";
  r.back().chosen = "door.sys chosen: given as the argument";

  r.push_back(Make(
      "WwivListenSocketPort",
      [](const TempDir& d) {
        d.Write("wwiv/e/4/temp/door32.sys",
                Door32Sys("0", "6", "WWIV 5.9.0.4000", "Ann Smith", "ANNIE", "3600", "\r\n"));
      },
      kLauncher, {"@/data", "e/4/temp/door32.sys", "telnet:tcp:127.0.0.1:{port}"}, Line::kTcp));
  r.back().cwd = "@/wwiv";
  r.back().telnet = true;
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  r.push_back(Make(
      "WwivUnixSocket",
      [](const TempDir& d) {
        d.Write("wwiv/e/2/temp/door32.sys",
                Door32Sys("0", "7", "WWIV 5.9.0.4000", "Ann Smith", "ANNIE", "3600", "\r\n"));
      },
      kLauncher, {"@/data", "@/wwiv/e/2/temp/door32.sys", "telnet:{path}"}, Line::kUnix));
  r.back().telnet = true;
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  r.push_back(Make(
      "Magicka",
      [](const TempDir& d) {
        d.Write("magicka/node3/door32.sys", Door32Sys("2", "5", "Magicka BBS", "Ann Smith", "annie", "45", "\r\n"));
        d.Write("magicka/node3/dorinfo1.def", JoinLines({"Magicka BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0",
                                                         "ANNIE", "", "Somewhere", "1", "20", "45"},
                                                        "\r\n"));
      },
      kMagicka, {"3", "5"}, Line::kSocket, 5));
  r.back().telnet = true;
  r.back().env = {"QUINTLE_DATA=@/data", "MAGICKA_NODES=@/magicka"};
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  r.push_back(Make(
      "MaximusDoor32",
      [](const TempDir& d) {
        d.Write("max/node01/DOOR32.SYS", Door32Sys("2", "9", "Maximus 4.0", "Ann Smith", "Annie", "30", "\r\n"));
        d.Write("max/node01/DORINFO1.DEF", JoinLines({"Maximus", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "Ann",
                                                      "Smith", "Springfield", "1", "20", "30"},
                                                     "\r\n"));
      },
      kLauncher, {"@/data", "@/max/node01/DOOR32.SYS"}, Line::kSocket, 9));
  r.back().telnet = true;
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: given as the argument";
  // A door flagged as speaking UTF-8, so that the BBS does not convert.
  r.push_back(Make(
      "SynchronetUtf8Terminal",
      [](const TempDir& d) {
        d.Write("sbbs/node3/DOOR32.SYS", Door32Sys("0", "-1", "Synchronet 3.20", "Ann Smith", "Annie", "60", "\n"));
      },
      kLauncher, {"@/data", "@/sbbs/node3", "utf8:stdio"}, Line::kTerminal));
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: found in the directory";
  r.back().on_screen = "\xe2\x95\x90";  // the double rule under the welcome, as UTF-8
  r.back().utf8 = true;

  r.push_back(Make(
      "MagickaStdio",
      [](const TempDir& d) {
        // The socket is named even when the door runs on the terminal.
        d.Write("magicka/node2/door32.sys", Door32Sys("2", "5", "Magicka BBS", "Ann Smith", "annie", "45", "\r\n"));
      },
      kMagicka, {"2", "5"}, Line::kTerminal));
  r.back().env = {"QUINTLE_DATA=@/data", "MAGICKA_NODES=@/magicka", "QUINTLE_IO=stdio"};
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  // A caller over SSH: Magicka names standard output as the socket.
  r.push_back(Make(
      "MagickaSsh",
      [](const TempDir& d) {
        d.Write("magicka/node4/door32.sys", Door32Sys("2", "1", "Magicka BBS", "Ann Smith", "annie", "45", "\r\n"));
      },
      kMagicka, {"4", "1"}, Line::kSocket, 1));
  r.back().env = {"QUINTLE_DATA=@/data", "MAGICKA_NODES=@/magicka"};
  r.back().player = "Ann Smith";
  r.back().chosen = "door32.sys chosen: given as the argument";

  // A DOOR.SYS of the RemoteAccess style names FOSSIL port 1 (COM2).
  r.push_back(Make(
      "RemoteAccessDoorSysOnPort1",
      [](const TempDir& d) {
        d.Write("ra/node1/DOOR.SYS", JoinLines({"Ann Smith", "1", "38400", "60", "G", "0"}, "\r\n"));
      },
      kLauncher, {"@/data", "@/ra/node1", "8"}, Line::kSocket, 8));
  r.back().telnet = true;
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR.SYS chosen: found in the directory";
  // The door on a terminal of Maximus's; the socket is still named.
  r.push_back(Make(
      "MaximusXternRun",
      [](const TempDir& d) {
        d.Write("max/node03/DOOR32.SYS", Door32Sys("2", "9", "Maximus 4.0", "Ann Smith", "Annie", "30", "\r\n"));
      },
      kLauncher, {"@/data", "@/max/node03/DOOR32.SYS", "stdio"}, Line::kTerminal));
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: given as the argument";

  // The remote trial of doc/bbs.md: socat's raw terminal, a telnet client in a
  // UTF-8 terminal, the example drop file.
  r.push_back(Make(
      "ReadmeRemoteTrial", [](const TempDir&) {}, kLauncher, {"@/data", QN_SOURCE_DIR "/examples/remote"},
      Line::kTerminal));
  r.back().telnet = true;
  r.back().env = {"FOSSIL_PORT0=utf8:telnet:stdio"};
  r.back().player = "Local Player";
  r.back().chosen = "DORINFO1.DEF chosen: found in the directory";
  r.back().on_screen = "\xe2\x95\x90";
  r.back().utf8 = true;

  // ENiGMA's dropFileType BBSDEV with the door's encoding utf8: it names
  // the file in BBSDEV_DRP and says UTF-8 on line 12, so no line is given.
  r.push_back(Make(
      "EnigmaBbsdevStdio",
      [](const TempDir& d) {
        d.Write("drop/node1/BBSDEV.DRP",
                JoinLines(EnigmaBbsdevLines("stdio", "Sam Sysop", LogoffIn(60), "UTF-8"), "\r\n"));
        // Left behind by a call the BBS lost in a crash.
        EnigmaFile(d, "drop/node1", 1, "DOOR");
      },
      kLauncher, {"@/data", "@/drop/node1/BBSDEV.DRP"}, Line::kTerminal));
  r.back().own_env = true;
  r.back().env = {"BBSDEV_DRP=@/drop/node1/BBSDEV.DRP"};
  r.back().utf8 = true;
  r.back().on_screen = "\xe2\x95\x90";
  r.back().player = "Sam Sysop";
  r.back().chosen = "BBSDEV.DRP chosen: given as the argument";

  // An older door kit's BBSDEV.DRP naming the raw telnet socket, found by
  // the variable (relative to where the BBS starts the door) before the
  // directory given, which holds an older caller's DOOR.SYS.
  r.push_back(Make(
      "BbsdevSocketByTheVariable",
      [](const TempDir& d) {
        d.Write("kit/node2/BBSDEV.DRP",
                JoinLines(KitBbsdevLines("socket", "5", "ANN SMITH", LogoffIn(30), "IBM437"), "\n"));
        d.Write("kit/node2/DOOR.SYS", JoinLines({"ZED OLDCALLER", "1", "38400", "60", "G", "0"}, "\r\n"));
      },
      kLauncher, {"@/data", "kit/node2"}, Line::kSocket, 5));
  r.back().cwd = "@";
  r.back().env = {"BBSDEV_DRP=kit/node2/BBSDEV.DRP"};
  r.back().telnet = true;
  r.back().on_screen = "\xCD\xCD\xCD";  // the double rule in code page 437, as it is
  r.back().player = "Ann Smith";
  r.back().chosen = "BBSDEV.DRP chosen: named by BBSDEV_DRP";

  // The same kit on standard input and output, found by a directory search.
  r.push_back(Make(
      "BbsdevStdioInTheDirectory",
      [](const TempDir& d) {
        d.Write("kit/node3/bbsdev.drp",
                JoinLines(KitBbsdevLines("stdio", "", "Ann Smith", LogoffIn(30), "CP437"), "\r\n"));
      },
      kLauncher, {"@/data", "@/kit/node3/"}, Line::kCookedTerminal));
  r.back().on_screen = "\xCD\xCD\xCD";
  r.back().player = "Ann Smith";
  r.back().chosen = "bbsdev.drp chosen: found in the directory";

  // A line the sysop set in the door's environment is not overridden.
  r.push_back(Make(
      "AFossilPortInTheEnvironmentWins",
      [](const TempDir& d) {
        d.Write("max/node02/DOOR32.SYS", Door32Sys("2", "-1", "Maximus 4.0", "Ann Smith", "Annie", "30", "\r\n"));
      },
      kLauncher, {"@/data", "@/max/node02/DOOR32.SYS", "stdio"}, Line::kSocket, 9));
  r.back().telnet = true;
  r.back().env = {"FOSSIL_PORT0=telnet:fd:9"};
  r.back().player = "Ann Smith";
  r.back().chosen = "DOOR32.SYS chosen: given as the argument";
  return r;
}

std::string Expand(std::string s, const std::string& root, const std::string& port, const std::string& path) {
  if (!s.empty() && s[0] == '@') s = root + s.substr(1);
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{port}", port}, {"{path}", path}}) {
    const std::size_t at = s.find(key);
    if (at != std::string::npos) s.replace(at, key.size(), value);
  }
  const std::size_t at = s.find("=@");
  if (at != std::string::npos) s.replace(at + 1, 1, root);
  return s;
}

// A listener of the test on 127.0.0.1 or on a Unix path: its descriptor.
int ListenTcp(std::string& port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  port = std::to_string(ntohs(a.sin_port));
  return s;
}
int ListenUnix(const std::string& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return -1;
  path.copy(a.sun_path, path.size());
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) return -1;
  return s;
}

// For gtest's messages: the package and its door mode, not the bytes.
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

class BbsRecipe : public testing::TestWithParam<Recipe> {};

TEST_P(BbsRecipe, AVisitFromWelcomeToQuit) {
  const Recipe& r = GetParam();
  TempDir dir;
  dir.Write("data/quintle.cfg", config_bytes());
  r.files(dir);

  std::string port;
  const std::string sock_path = dir / "door.sock";
  int listener = -1;
  if (r.line == Line::kTcp) listener = ListenTcp(port);
  if (r.line == Line::kUnix) listener = ListenUnix(sock_path);
  if (r.line == Line::kTcp || r.line == Line::kUnix) {
    ASSERT_GE(listener, 0);
  }

  DoorLaunch l;
  l.program = r.program;
  for (const std::string& a : r.args) l.args.push_back(Expand(a, dir.path(), port, sock_path));
  std::vector<std::string> env = {kQuintle, "KV_DEBUG=ON"};
  for (const std::string& e : r.env) env.push_back(Expand(e, dir.path(), port, sock_path));
  if (!r.own_env) env.push_back("KV_CONSOLE=none");
  l.env = r.own_env ? env : DoorEnvironment(env);
  l.cwd = Expand(r.cwd, dir.path(), port, sock_path);

  DoorProcess n;
  switch (r.line) {
    case Line::kTerminal:
    case Line::kCookedTerminal:
      ASSERT_TRUE(n.StartOnTerminal(l, r.line == Line::kCookedTerminal));
      break;
    case Line::kSocket:
      ASSERT_TRUE(n.StartOnSocket(l, r.fd, r.stdio_terminal));
      break;
    case Line::kTcp:
    case Line::kUnix:
      ASSERT_TRUE(n.StartWithoutLine(l, r.stdio_terminal));
      ASSERT_TRUE(n.Adopt(listener)) << "the door connects to the BBS's listener";
      close(listener);
      break;
  }

  ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
  if (!r.on_screen.empty()) {
    ASSERT_TRUE(n.WaitFor(r.on_screen)) << n.seen();
  }
  // Telnet clients end a line with CR NUL and negotiate as they please.
  n.Send(r.telnet ? "\xff\xfb\x18\r" + std::string(1, '\0') : "\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  if (r.telnet) {
    // A subnegotiation holding a Q is no key: the Enter after it rolls.
    n.Send("\xff\xfa\x18Q\xff\xf0\r");
  } else {
    // The line is already free of telnet: 255 is a key of its own, and
    // the Enter after it is not taken for part of a command.
    n.Send("\xff\r");
  }
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll")) << n.seen();
  if (r.utf8) {
    ASSERT_TRUE(n.WaitFor("\xE2\x86\x91")) << "the dice pointer as UTF-8: " << n.seen();
  }
  n.Send(" \r");
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Choose Your Score - Enter To Select")) << n.seen();
  n.Send("2\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)")) << n.seen();
  n.Send("N");
  ASSERT_TRUE(n.WaitFor("Quintle Hall Of Fame")) << n.seen();
  n.Send(" ");
  EXPECT_EQ(n.Exit(), 0) << n.seen();
  if (r.utf8) {
    EXPECT_EQ(n.seen().find('\x18'), std::string::npos) << "byte 24 reaches the BBS as a control";
  }
  if (r.stdio_terminal) {
    EXPECT_EQ(n.TerminalOutput().find("Welcome"), std::string::npos) << "the game goes to the caller's line only";
  }

  const std::string players = dir.Read("data/Quintle.Usr");
  ASSERT_EQ(players.size(), PlayerRecord::kSize) << players;
  const PlayerRecord p = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data()));
  EXPECT_EQ(p.Name.str(), r.player);
  const std::string log = dir.Read("data/KV_Debug.Log");
  EXPECT_NE(log.find(r.chosen), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Packages, BbsRecipe, testing::ValuesIn(Recipes()),
                         [](const testing::TestParamInfo<Recipe>& i) { return std::string(i.param.name); });

}  // namespace
