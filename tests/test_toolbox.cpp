// The sysop's toolbox: the manual pages are well-formed and true to the
// programs (the environment they read, the exit codes they return), and the
// logrotate and systemd examples are valid and work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/config_record.h"
#include "game/records.h"
#include "game_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool Installed(const std::string& tool) { return RunShell("command -v " + tool + " >/dev/null") == 0; }

std::string Page(const std::string& program) { return ReadFile(fs::path(QN_SOURCE_DIR) / "man" / (program + ".6")); }

// The lines of one .SH section of a page.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : Lines(page)) {
    if (l.rfind(".SH", 0) == 0) {
      std::string title = l.substr(3);
      title.erase(0, title.find_first_not_of(' '));
      title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
      in = title == name;
      continue;
    }
    if (in) out.push_back(l);
  }
  return out;
}

// The tags of a section's .TP paragraphs, words without roff quoting.
// ".BI FOSSIL_PORT n" is one tag, FOSSIL_PORTn; ".BR LANG \", \" LC_ALL"
// gives one tag per name.
std::vector<std::string> Tags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    const std::string& tag = section[i + 1];
    std::istringstream words(tag.substr(tag.find(' ') + 1));
    std::vector<std::string> w;
    for (std::string x; words >> x;) {
      x.erase(std::remove(x.begin(), x.end(), '"'), x.end());
      if (!x.empty() && x != ",") w.push_back(x);
    }
    if (tag.rfind(".BI ", 0) == 0 && w.size() == 2)
      tags.push_back(w[0] + w[1]);
    else if (tag.rfind(".I ", 0) == 0)
      tags.push_back(tag.substr(3));
    else
      tags.insert(tags.end(), w.begin(), w.end());
  }
  return tags;
}

bool IsVariableName(const std::string& n) {
  auto ok = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isupper(u) || std::isdigit(u) || c == '_';
  };
  return !n.empty() && std::isupper(static_cast<unsigned char>(n[0])) && std::all_of(n.begin(), n.end(), ok);
}

// Every environment variable the programs' own sources read: a getenv or
// EnvValue with a literal name, the variable a drop-file format's entry
// names its file in, the FOSSIL_PORT<n> names built from a number, and the
// locale's variables behind setlocale(LC_ALL, "").
std::set<std::string> VariablesTheCodeReads() {
  std::set<std::string> names;
  for (const char* dir : {"platform", "door", "game", "bulletin", "config"})
    for (const auto& e : fs::directory_iterator(fs::path(QN_SOURCE_DIR) / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string src = ReadFile(e.path());
      // A literal name right after the call's opening.
      for (const std::string call : {"getenv(\"", "EnvValue(d, \"", ".env_name = \""})
        for (std::size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
          const std::size_t from = at + call.size(), to = src.find('"', from);
          const std::string name = src.substr(from, to - from);
          if (IsVariableName(name)) names.insert(name);
        }
      // A literal prefix with the port's number appended.
      const std::string numbered = "\" + std::to_string(port)";
      for (std::size_t at = src.find(numbered); at != std::string::npos; at = src.find(numbered, at + 1)) {
        const std::size_t from = src.rfind('"', at - 1) + 1;
        const std::string name = src.substr(from, at - from);
        if (IsVariableName(name)) names.insert(name + "n");
      }
      if (src.find("setlocale(LC_ALL, \"\")") != std::string::npos) names.insert({"LANG", "LC_ALL", "LC_CTYPE"});
    }
  return names;
}

const char* const kPrograms[] = {"quintle", "quinbull", "quincfg"};
// Every page the package installs: the programs' and the launcher's.
const char* const kPages[] = {"quintle", "quinbull", "quincfg", "quintle-door"};
// The data directory of a system-wide install, which the examples name.
const std::string kDataDir = "/var/games/quintle";

}  // namespace

TEST(ManPages, FormatWithoutWarningsAndHaveTheUsualSections) {
  const std::vector<std::string> order = {"NAME",  "SYNOPSIS",    "DESCRIPTION", "ENVIRONMENT",
                                          "FILES", "EXIT STATUS", "EXAMPLES",    "SEE ALSO"};
  for (const char* program : kPages) {
    SCOPED_TRACE(program);
    const std::string page = Page(program);
    ASSERT_FALSE(page.empty());
    std::string upper = program;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(page.rfind(".TH " + upper + " 6 ", 0), 0u) << "section 6, games";
    std::vector<std::string> titles;
    for (const std::string& l : Lines(page))
      if (l.rfind(".SH ", 0) == 0) {
        std::string t = l.substr(4);
        t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
        titles.push_back(t);
      }
    EXPECT_EQ(titles, order);
    const std::vector<std::string> name = Section(page, "NAME");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0].rfind(std::string(program) + " \\- ", 0), 0u) << name[0];
  }
  if (!Installed("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* program : kPages) {
    std::string out;
    const std::string path = std::string(QN_SOURCE_DIR) + "/man/" + program + ".6";
    EXPECT_EQ(RunShell("groff -ww -man -z " + path, &out), 0) << out;
    EXPECT_EQ(out, "") << program;
  }
}

TEST(ManPages, EnvironmentIsWhatTheCodeReads) {
  const std::set<std::string> code = VariablesTheCodeReads();
  // The scan itself finds what is known to be read.
  for (const char* v : {"FOSSIL_PORTn", "KV_CONSOLE", "OUTBUFF", "RASEM", "KV_DEBUG", "TERM", "LC_ALL", "BBSDEV_DRP"})
    EXPECT_TRUE(code.count(v)) << v;

  std::map<std::string, std::set<std::string>> documented;
  for (const char* program : kPrograms) {
    const std::vector<std::string> tags = Tags(Section(Page(program), "ENVIRONMENT"));
    documented[program] = {tags.begin(), tags.end()};
    EXPECT_EQ(documented[program].size(), tags.size()) << program << ": a variable listed twice";
  }
  // quintle's page has every variable any program reads, and the
  // launcher's, which the launcher does read.
  std::set<std::string> quintle = code;
  quintle.insert("QUINTLE");
  EXPECT_EQ(documented["quintle"], quintle);
  EXPECT_NE(ReadFile(fs::path(QN_SOURCE_DIR) / "examples/quintle-door.sh").find("${QUINTLE"), std::string::npos);
  // The other pages document only variables that are read, and at least
  // those every program's console reads.
  for (const char* program : {"quinbull", "quincfg"}) {
    for (const std::string& v : documented[program]) EXPECT_TRUE(code.count(v)) << program << ": " << v;
    for (const char* v : {"KV_CONSOLE", "TERM", "LANG", "LC_ALL", "LC_CTYPE"})
      EXPECT_TRUE(documented[program].count(v)) << program << ": " << v;
  }
  // quincfg has no caller's line and no door start-up.
  for (const char* v : {"FOSSIL_PORTn", "OUTBUFF", "RASEM", "KV_DEBUG"})
    EXPECT_FALSE(documented["quincfg"].count(v)) << v;
}

// Each exit code a page lists, produced by its program: the set of codes
// documented is the set shown here, and a run-time error's number comes
// out as the process's exit code.
TEST(ManPages, ExitStatusIsWhatTheProgramsReturn) {
  const std::string config = config_bytes();
  const std::string remote = std::string(QN_SOURCE_DIR) + "/examples/remote/";
  struct Case {
    const char* program;
    int code;  // -1: a run-time error, its number expected to be 100
    const char* what;
    std::string cfg;
    std::string command;  // run in the data directory, its input given
  };
  const std::string quintle = QN_BUILD_DIR "/game/quintle", quinbull = QN_BUILD_DIR "/bulletin/quinbull",
                    quincfg = QN_BUILD_DIR "/config/quincfg";
  const Case cases[] = {
      {"quintle", 0, "the line cannot be opened", config,
       "FOSSIL_PORT0=/nonexistent/line " + quintle + " " + remote + " </dev/null"},
      {"quintle", 6, "RASEM names no directory", config,
       "RASEM=/nonexistent " + quintle + " " + remote + " </dev/null"},
      {"quintle", 9, "no drop file", config, quintle + " ./nowhere/ </dev/null"},
      {"quintle", -1, "a damaged configuration", config.substr(0, 100), quintle + " " + remote + " </dev/null"},
      {"quintle", 2, "an unknown option", config, quintle + " -x </dev/null"},
      {"quinbull", 2, "an argument", config, quinbull + " . </dev/null"},
      {"quincfg", 2, "an argument", config, quincfg + " . </dev/null"},
      {"quinbull", 0, "the bulletins written", config, quinbull + " </dev/null"},
      {"quinbull", 1, "a bulletin cannot be written", config, "mkdir Quinhigh.ans && " + quinbull + " </dev/null"},
      {"quinbull", 6, "RASEM names no directory", config, "RASEM=/nonexistent " + quinbull + " </dev/null"},
      {"quinbull", -1, "a damaged configuration", config.substr(0, 100), quinbull + " </dev/null"},
      {"quincfg", 0, "left with Esc", config, "printf '\\033' | " + quincfg},
      {"quincfg", 1, "the input ends", config, quincfg + " </dev/null"},
      {"quincfg", -1, "a damaged configuration", config.substr(0, 100), quincfg + " </dev/null"},
  };
  std::map<std::string, std::set<std::string>> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    TempDir dir;
    dir.Write("quintle.cfg", c.cfg);
    std::string out;
    // Only what the case sets: nothing from the caller's environment.
    const int code =
        RunShell("cd " + dir.path() + " && env -u FOSSIL_PORT0 -u RASEM -u KV_DEBUG -u OUTBUFF KV_CONSOLE=none " +
                     c.command + " >/dev/null",
                 &out);
    EXPECT_EQ(code, c.code < 0 ? 100 : c.code) << out;
    shown[c.program].insert(c.code < 0 ? "run-time error" : std::to_string(c.code));
  }
  for (const char* program : kPrograms) {
    const std::vector<std::string> tags = Tags(Section(Page(program), "EXIT STATUS"));
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), shown[program]) << program;
  }
}

// root's PATH has no /usr/games: an example that runs an installed program
// names it by its whole path.
TEST(ManPages, ExamplesNameTheInstalledProgramsByTheirPath) {
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const std::vector<std::string> examples = Section(Page(page), "EXAMPLES");
    int commands = 0;
    for (const std::string& l : examples) {
      if (l.empty() || l[0] == '.') continue;
      // The words in a command's place: first on the line or after a
      // shell operator, past any VAR=value in front.
      std::istringstream words(l);
      bool command_place = true;
      for (std::string w; words >> w;) {
        w.erase(std::remove(w.begin(), w.end(), '\\'), w.end());  // roff's \- is a hyphen
        if (w == "&&" || w == "||" || w == "|" || w == ";") {
          command_place = true;
          continue;
        }
        if (command_place && w.find('=') != std::string::npos && w.find('=') < w.find('/')) continue;
        const bool program = std::count(std::begin(kPages), std::end(kPages), w.substr(w.rfind('/') + 1)) > 0;
        if (command_place && program) {
          EXPECT_EQ(w.rfind("/usr/games/", 0), 0u) << l;
          ++commands;
        }
        command_place = false;
      }
    }
    EXPECT_GT(commands, 0) << "an example runs the program";
  }
}

// The launcher's page: the variables the script reads, and the exit codes
// it returns itself; any other code is the door's, which it becomes.
TEST(ManPages, LauncherPageIsWhatTheLauncherDoes) {
  const std::string script = ReadFile(fs::path(QN_SOURCE_DIR) / "examples/quintle-door.sh");
  std::set<std::string> read;
  for (std::size_t at = script.find("${"); at != std::string::npos; at = script.find("${", at + 1)) {
    std::size_t to = at + 2;
    while (to < script.size() && (std::isalnum(static_cast<unsigned char>(script[to])) || script[to] == '_')) ++to;
    std::string name = script.substr(at + 2, to - at - 2);
    if (!IsVariableName(name)) continue;
    if (name.rfind("FOSSIL_PORT", 0) == 0) name = "FOSSIL_PORTn";
    read.insert(name);
  }
  EXPECT_EQ(read, (std::set<std::string>{"BBSDEV_DRP", "FOSSIL_PORTn", "PATH", "QUINTLE"}));
  const std::vector<std::string> env = Tags(Section(Page("quintle-door"), "ENVIRONMENT"));
  EXPECT_EQ(std::set<std::string>(env.begin(), env.end()), read);

  // The launcher alone in a directory: no quintle next to it.
  TempDir dir;
  const std::string launcher = dir / "quintle-door";
  ASSERT_EQ(RunShell("cp " QN_SOURCE_DIR "/examples/quintle-door.sh " + launcher), 0);
  dir.Write("data/quintle.cfg", config_bytes());
  const std::string door = "QUINTLE=" QN_BUILD_DIR "/game/quintle ";
  const struct {
    const char* what;
    std::string command;
    int code;
  } cases[] = {
      {"no quintle to start", "env -u QUINTLE " + launcher + " data nowhere/", 1},
      {"one argument", door + launcher + " data", 2},
      {"a data directory that cannot be entered", door + launcher + " nowhere nowhere/", 2},
      {"the door's own code: no drop file", door + launcher + " data nowhere/", 9},
  };
  std::set<std::string> shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(
        RunShell("cd " + dir.path() + " && env -u FOSSIL_PORT0 KV_CONSOLE=none " + c.command + " </dev/null >/dev/null",
                 &out),
        c.code)
        << out;
    shown.insert(c.code == 9 ? "quintle's status" : std::to_string(c.code));
  }
  const std::vector<std::string> codes = Tags(Section(Page("quintle-door"), "EXIT STATUS"));
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()), shown);
}

TEST(Examples, SystemdUnitsServeTheDoorOnLocalTelnet) {
  const fs::path dir = fs::path(QN_SOURCE_DIR) / "examples/systemd";
  const std::string socket = ReadFile(dir / "quintle.socket"), service = ReadFile(dir / "quintle@.service");
  // Our own check of the files' form: sections, and key=value lines with
  // keys each section knows.
  const std::map<std::string, std::set<std::string>> known = {
      {"Unit", {"Description", "Documentation"}},
      {"Socket", {"ListenStream", "Accept", "MaxConnections"}},
      {"Install", {"WantedBy"}},
      {"Service",
       {"ExecStart", "StandardInput", "StandardOutput", "StandardError", "User", "Group", "UMask", "WorkingDirectory",
        "RuntimeDirectory", "Environment", "NoNewPrivileges", "PrivateTmp", "ProtectSystem", "ProtectHome"}},
  };
  std::map<std::string, std::map<std::string, std::string>> values;
  for (const auto& [name, text] : {std::pair{"socket", socket}, std::pair{"service", service}}) {
    std::string section;
    for (const std::string& l : Lines(text)) {
      if (l.empty() || l[0] == '#') continue;
      if (l.front() == '[') {
        ASSERT_EQ(l.back(), ']') << name << ": " << l;
        section = l.substr(1, l.size() - 2);
        ASSERT_TRUE(known.count(section)) << name << ": " << l;
        continue;
      }
      const auto eq = l.find('=');
      ASSERT_NE(eq, std::string::npos) << name << ": " << l;
      ASSERT_FALSE(section.empty()) << name << ": a key before any section";
      EXPECT_TRUE(known.at(section).count(l.substr(0, eq))) << name << ": " << l;
      values[section][l.substr(0, eq)] = l.substr(eq + 1);
    }
  }
  EXPECT_EQ(values["Socket"]["ListenStream"], "127.0.0.1:2323");
  EXPECT_EQ(values["Socket"]["Accept"], "yes");
  EXPECT_EQ(values["Service"]["StandardInput"], "socket");
  EXPECT_EQ(values["Service"]["ExecStart"], "/usr/share/quintle/quintle-session");
  EXPECT_EQ(values["Service"]["WorkingDirectory"], kDataDir);
  // Group-writable files, so every BBS user of the group can save.
  EXPECT_EQ(values["Service"]["UMask"], "0002");
  EXPECT_EQ(RunShell("sh -n " + (dir / "quintle-session").string()), 0);

  if (!Installed("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed: own check only";
  TempDir units;
  std::string fixed = service;
  fixed.replace(fixed.find("/usr/share/quintle/quintle-session"), 34, (dir / "quintle-session").string());
  units.Write("quintle@.service", fixed);
  units.Write("quintle.socket", socket);
  std::string out;
  EXPECT_EQ(RunShell("systemd-analyze verify --man=no " + units.path() + "/quintle.socket " + units.path() +
                         "/quintle@.service",
                     &out),
            0)
      << out;
  EXPECT_EQ(out, "");
}

// The session launcher as systemd starts it: the drop file for this
// connection goes to the runtime directory, the caller is on the telnet
// stream on standard input and output; a caller who is gone at once is a
// lost carrier, and the drop file's guest is the player.
TEST(Examples, SessionLauncherWritesTheDropFileAndStartsTheDoor) {
  TempDir data;
  TempDir run;
  WriteConfig(data);
  std::string out;
  const int code = RunShell("cd " + data.path() + " && RUNTIME_DIRECTORY=" + run.path() +
                                " QUINTLE=" QN_BUILD_DIR
                                "/game/quintle KV_CONSOLE=none REMOTE_ADDR=192.0.2.7 "
                                "QUINTLE_MINUTES=25 " QN_SOURCE_DIR "/examples/systemd/quintle-session </dev/null",
                            &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(run.Read("DORINFO1.DEF"),
            "Quintle Trial\r\nSysop\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nTelnet\r\nGuest\r\n192.0.2.7\r\n1\r\n"
            "100\r\n25\r\n");
  EXPECT_NE(data.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos) << data.Read("PROG_ERR.LOG");
  const std::string players = data.Read("Quintle.Usr");
  ASSERT_EQ(players.size(), PlayerRecord::kSize);
  EXPECT_EQ(PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data())).Name.str(), "Telnet Guest");
  EXPECT_FALSE(data.Has("DORINFO1.DEF"));

  // Without its runtime directory it refuses, before any door starts.
  EXPECT_EQ(RunShell("cd " + data.path() +
                         " && env -u RUNTIME_DIRECTORY " QN_SOURCE_DIR "/examples/systemd/quintle-session </dev/null",
                     &out),
            1)
      << out;
}

// A plain telnet client on the trial's connection. The launcher's first
// bytes offer to echo and to suppress go-ahead, which puts the client in
// character mode; the door's probe of the terminal follows. The client's
// answers, sent before the terminal's cursor report and again at a prompt,
// are telnet commands: the probe still reads the report (a UTF-8 terminal
// gets UTF-8) and none of them is a key.
TEST(Examples, SessionLauncherPutsATelnetClientInCharacterMode) {
  TempDir data;
  TempDir run;
  WriteConfig(data);
  DoorProcess n;
  const DoorLaunch launch{
      QN_SOURCE_DIR "/examples/systemd/quintle-session",
      {},
      DoorEnvironment({"RUNTIME_DIRECTORY=" + run.path(), "QUINTLE=" QN_BUILD_DIR "/game/quintle", "KV_CONSOLE=none"}),
      data.path()};
  ASSERT_TRUE(n.StartOnSocket(launch, 0));  // the socket as standard input and output, as systemd gives it
  const std::string will_echo = "\xff\xfb\x01", will_sga = "\xff\xfb\x03";
  const std::string probe = "\r\xc3\xa9\x1b[6n";
  ASSERT_TRUE(n.WaitFor(probe)) << n.seen();
  EXPECT_EQ(n.seen(), will_echo + will_sga + probe) << "the offers first, then the door's probe";
  // What a telnet client answers to the offers, a window size it volunteers
  // (a subnegotiation), then the terminal's report: column 2 after "é".
  const std::string answers = "\xff\xfd\x01\xff\xfd\x03";
  const std::string window = std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 12);
  n.Send(answers + window + "\x1b[1;2R");
  ASSERT_TRUE(n.WaitFor("\xe2\x96\x8c to continue")) << "the welcome screen in UTF-8: " << n.seen();
  // Answers again at the welcome screen, which takes any key: were one of
  // them a key, the Enter after them would roll the dice and the Q be lost.
  n.Send(answers + "\r" + "Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)")) << n.seen();
  EXPECT_EQ(n.seen().find(" Select Dice to Keep"), std::string::npos) << "a telnet answer was taken for a key";
  n.HangUp();
  EXPECT_EQ(n.Exit(), 0);
  EXPECT_NE(data.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos) << data.Read("PROG_ERR.LOG");
}

TEST(Examples, LogrotateRotatesBothLogsInPlace) {
  const std::string path = std::string(QN_SOURCE_DIR) + "/examples/logrotate/quintle";
  const std::string text = ReadFile(path);
  // Our own check: one block for exactly the two logs in the data
  // directory, its directives ones logrotate knows, copied and truncated
  // because nodes keep appending.
  const std::set<std::string> directives = {"monthly",   "rotate",     "maxsize",      "compress", "delaycompress",
                                            "missingok", "notifempty", "copytruncate", "su"};
  std::vector<std::string> files, seen;
  int open = 0, blocks = 0;
  for (std::string l : Lines(text)) {
    l.erase(0, l.find_first_not_of(" \t"));
    if (l.empty() || l[0] == '#') continue;
    if (l == "}") {
      ASSERT_EQ(open, 1);
      open = 0;
      continue;
    }
    if (l.back() == '{') {
      ASSERT_EQ(open, 0);
      open = 1;
      ++blocks;
      std::istringstream w(l.substr(0, l.size() - 1));
      for (std::string f; w >> f;) files.push_back(f);
      continue;
    }
    ASSERT_EQ(open, 1) << "a directive outside the block: " << l;
    const std::string word = l.substr(0, l.find(' '));
    EXPECT_TRUE(directives.count(word)) << l;
    seen.push_back(word);
  }
  EXPECT_EQ(open, 0);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(files, (std::vector<std::string>{kDataDir + "/PROG_ERR.LOG", kDataDir + "/KV_Debug.Log"}));
  for (const char* must : {"copytruncate", "missingok"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), must), seen.end()) << must;

  if (!Installed("logrotate")) GTEST_SKIP() << "logrotate is not installed: own check only";
  TempDir state;
  std::string out;
  EXPECT_EQ(RunShell("logrotate -d -s " + state.path() + "/status " + path, &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
}
