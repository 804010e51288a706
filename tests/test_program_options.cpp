// The programs' options, run for real: -h, --help and --version
// answer and end, anything else beginning with '-' is a usage error, and
// none of them touches the data directory or a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/config_record.h"
#include "game_files.h"
#include "pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* path;
  const char* usage;
};
const Program kPrograms[] = {
    {"quintle", QN_BUILD_DIR "/game/quintle",
     "usage: quintle [drop-file | drop-file-directory | -h | --help | --version]\n"},
    {"quinbull", QN_BUILD_DIR "/bulletin/quinbull", "usage: quinbull [-h | --help | --version]\n"},
    {"quincfg", QN_BUILD_DIR "/config/quincfg", "usage: quincfg [-h | --help | --version]\n"},
    {"quinleague", QN_BUILD_DIR "/league/quinleague", "usage: quinleague [-h | --help | --version]\n"},
};

// Every file of a directory with its content and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    files[e.path().filename().string()] =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" + ReadFile(e.path());
  }
  return files;
}

struct OptionCase {
  std::vector<std::string> args;
  int code;
  const char* out;  // "usage": the usage line and one line more; "version"; "" nothing
  std::string err;  // the line before the usage line on standard error; "" for none
};

TEST(ProgramOptions, AnswerOrRefuseWithoutTouchingAnything) {
  for (const Program& p : kPrograms) {
    const std::string name = p.name;
    std::vector<OptionCase> cases = {
        {{"-h"}, 0, "usage", ""},
        {{"--help"}, 0, "usage", ""},
        {{"--version"}, 0, "version", ""},
        {{"--help", "-x"}, 0, "usage", ""},
        {{"-x"}, 2, "", name + ": unknown option '-x'"},
        {{"--bogus"}, 2, "", name + ": unknown option '--bogus'"},
        {{"-"}, 2, "", name + ": unknown option '-'"},
        {{"--"}, 2, "", name + ": unknown option '--'"},
        {{"-help"}, 2, "", name + ": unknown option '-help'"},
        {{"-x", "--help"}, 2, "", name + ": unknown option '-x'"},
    };
    if (name == "quintle") {
      // The drop file comes first; an option after it still counts.
      cases.push_back({{"/bbs/node1/door.sys", "--version"}, 0, "version", ""});
      cases.push_back({{"/bbs/node1/door.sys", "-v"}, 2, "", "quintle: unknown option '-v'"});
    } else {
      // Nothing to take: the data directory given by mistake would have
      // had the program work in the wrong one.
      cases.push_back({{"/var/games/quintle"}, 2, "", name + ": takes no arguments, not '/var/games/quintle'"});
      cases.push_back({{"."}, 2, "", name + ": takes no arguments, not '.'"});
    }
    for (const OptionCase& c : cases) {
      std::string shown;
      for (const std::string& a : c.args) shown += " " + a;
      SCOPED_TRACE(name + shown);
      TempDir out;
      // Named as the sysop's console: whatever a program writes there is
      // found on its master. The slave is kept open: no hang-up.
      PseudoTerminal console({.open_slave = true});
      ASSERT_TRUE(console.ok()) << console.error();
      TempDir data;
      // A data directory a run would change: bulletins and the table from
      // quinbull, a saved configuration from quincfg, logs from quintle.
      WriteConfig(data);
      const auto before = Snapshot(data.path());
      std::string command =
          "env -u FOSSIL_PORT0 -u RASEM -u OUTBUFF KV_DEBUG=ON KV_CONSOLE=" + console.name() + " " + p.path;
      for (const std::string& a : c.args) command += " '" + a + "'";
      const int code = RunShell("{ " + command + " </dev/null >" + out / "stdout" + " 2>" + out / "stderr" + "; }");
      EXPECT_EQ(code, c.code);
      const std::string want_out = std::string(c.out) == "usage"     ? "usage"
                                   : std::string(c.out) == "version" ? name + " " QN_VERSION "\n"
                                                                     : "";
      const std::string got_out = out.Read("stdout");
      if (want_out == "usage") {
        ASSERT_EQ(got_out.rfind(p.usage, 0), 0u) << got_out;
        const std::string about = got_out.substr(std::string(p.usage).size());
        EXPECT_FALSE(about.empty());
        EXPECT_EQ(about.find('\n'), about.size() - 1) << "one line of what it does: " << about;
      } else {
        EXPECT_EQ(got_out, want_out);
      }
      EXPECT_EQ(out.Read("stderr"), c.err.empty() ? "" : c.err + "\n" + p.usage);
      EXPECT_EQ(Snapshot(data.path()), before) << "the data directory is left as it was";
      EXPECT_EQ(ReadAvailable(console.master()), "") << "the console is never opened";
    }
  }
}

// On a terminal as standard input and output: the help and nothing else,
// no screen set up and none given back.
TEST(ProgramOptions, OnATerminalTheHelpIsAllThatIsWritten) {
  for (const Program& p : kPrograms) {
    for (const char* option : {"--help", "--version", "-x"}) {
      SCOPED_TRACE(std::string(p.name) + " " + option);
      TempDir data;
      DoorLaunch l;
      l.program = p.path;
      l.args = {option};
      l.env = DoorEnvironment({"TERM=xterm", "KV_CONSOLE=none"});
      l.cwd = data.path();
      DoorProcess n;
      ASSERT_TRUE(n.StartOnTerminal(l, false));
      const int code = n.Exit();
      std::string want = std::string(option) == "--version" ? std::string(p.name) + " " QN_VERSION "\n"
                         : std::string(option) == "-x"      ? std::string(p.name) + ": unknown option '-x'\n" + p.usage
                                                            : p.usage;
      const std::string seen = n.Drain();
      EXPECT_EQ(code, std::string(option) == "-x" ? 2 : 0);
      EXPECT_EQ(seen.rfind(want, 0), 0u) << seen;
      if (std::string(option) == "--help") {
        EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 2) << seen;
      } else {
        EXPECT_EQ(seen, want);
      }
      EXPECT_TRUE(fs::is_empty(data.path()));
    }
  }
}

}  // namespace
