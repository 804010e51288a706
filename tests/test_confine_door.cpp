// The door confined: the places quintle and quinbull give themselves, tried
// in a forked child through the game's own file code, and the real
// programs seen from outside while they run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "confined_child.h"
#include "door/door_api.h"
#include "door/door_start.h"
#include "door_process.h"
#include "fakes.h"
#include "files.h"
#include "game/config_record.h"
#include "game/game_data.h"
#include "game/records.h"
#include "game_files.h"
#include "platform/confine_dos.h"

namespace {

namespace fs = std::filesystem;

// A file of the BBS's, its directories made on the way.
void WriteAll(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, content);
}

int KernelAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// What the debug log says once a program has confined itself here.
std::string ExpectedSummary() {
  const int abi = KernelAbi();
  return abi > 0 ? "Confined: Landlock ABI " + std::to_string(abi) : "Confined: no Landlock";
}

// A node's data directory (the current one, as a BBS starts the door) and,
// outside it, the places the sysop links it to: the ANSI bulletin in the
// BBS's text directory, PROG_ERR.LOG in a log directory, the player file in
// a shared directory where it is not made yet; the plain bulletin named by
// a path whose directory is spelt in another case. And the BBS's own
// files, which the door must never reach.
class ConfinedNode : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qn_bbs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    bbs_ = tmpl;
    WriteAll(bbs_ + "/text/Hall.Ans", "old ansi bulletin");
    WriteAll(bbs_ + "/plain/hall.asc", "old plain bulletin");
    WriteAll(bbs_ + "/logs/PROG_ERR.LOG", "an older entry\r\n");
    WriteAll(bbs_ + "/users/USERS.DAT", "the BBS's callers");
    WriteAll(bbs_ + "/own/State.Dat", "a program's own file");
    fs::create_directories(bbs_ + "/shared");
    ConfigRecord c = ConfigDefaults();
    c.AnsiBulletinName = "Quinhigh.ans";
    c.AsciiBulletinName = bbs_ + "/PLAIN/HALL.ASC";
    data_.Write("quintle.cfg", config_bytes(c));
    ASSERT_EQ(symlink((bbs_ + "/text/Hall.Ans").c_str(), (data_ / "Quinhigh.ans").c_str()), 0);
    ASSERT_EQ(symlink((bbs_ + "/logs/PROG_ERR.LOG").c_str(), (data_ / "PROG_ERR.LOG").c_str()), 0);
    ASSERT_EQ(symlink((bbs_ + "/shared/Quintle.Usr").c_str(), (data_ / "Quintle.Usr").c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(bbs_, ec);
  }

  // The bulletins and the log as the sysop finds them after a game of
  // `player` entered the table.
  void ExpectWrittenThroughTheLinks(const std::string& player) {
    const std::string ansi = ReadFile(bbs_ + "/text/Hall.Ans");
    EXPECT_NE(ansi.find(player), std::string::npos) << ansi;
    EXPECT_NE(ansi.find("\x1b[2J"), std::string::npos) << "the ANSI bulletin";
    EXPECT_TRUE(fs::is_symlink(data_ / "Quinhigh.ans")) << "the BBS's link is kept";
    const std::string plain = ReadFile(bbs_ + "/plain/hall.asc");
    EXPECT_NE(plain.find(player), std::string::npos) << plain;
    EXPECT_FALSE(fs::exists(bbs_ + "/PLAIN")) << "the directory was found regardless of case";
  }

  TempDir data_;
  std::string bbs_;
};

// The door's places, given by the game's own code in a child; then the
// game's file operations, and what must be out of reach.
TEST_F(ConfinedNode, TheDoorReachesItsFilesAndNothingElse) {
  LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  Rig rig;
  Door& d = rig.door;
  GameData g;
  const PlayerRecord caller = Player("Ann Smith", 120, 1, 120);
  // Each step's outcome: 0, or 1000 + a run-time error, or 2000 + an end.
  auto step = [&](const std::function<void()>& body) {
    try {
      body();
      return 0;
    } catch (const RunTimeError& e) {
      return 1000 + e.number;
    } catch (const ProgramEnd& e) {
      return 2000 + e.code;
    }
  };
  const std::vector<Check> checks = {
      {"player.add", [&] { return step([&] { FindOrAddPlayer(d, g, "Ann Smith"); }); }},
      {"player.save",
       [&] {
         g.player = caller;
         return step([&] { SavePlayerData(d, g); });
       }},
      {"table.load", [&] { return step([&] { LoadHighScores(d, g); }); }},
      {"table.record", [&] { return step([&] { (void)RecordHighScore(d, g, caller, 120); }); }},
      {"bulletins", [&] { return static_cast<int>(WriteBulletins(d, g, g.table).size()); }},
      {"log.append", [&] { return step([&] { AppendErrorLog(d, {"a new entry"}, true); }); }},
      {"debug.append", [&] { return step([&] { WriteDebugLog(d, "after confinement"); }); }},
      {"own.write", [&] { return OpenAndClose(bbs_ + "/own/State.Dat", O_RDWR); }},
      {"own.sibling", [&] { return OpenAndClose(bbs_ + "/own/Other.Dat", O_RDWR | O_CREAT); }},
      {"bbs.read", [&] { return OpenAndClose(bbs_ + "/users/USERS.DAT", O_RDONLY); }},
      {"bbs.plant", [&] { return OpenAndClose(bbs_ + "/users/Planted", O_WRONLY | O_CREAT); }},
      {"home.read", [] { return OpenAndClose("/etc/hostname", O_RDONLY); }},
      {"exec", [] { return Exec("/bin/true"); }},
      {"tcp.connect",
       [&] {
         const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         if (s < 0) return errno;
         const int e = ConnectTo(s, listener.port());
         close(s);
         return e;
       }},
  };
  const ChildOutcome out = InConfinedChild(
      [&] {
        d.options.Confine = true;
        d.options.DebugLogOn = true;
        ReadConfig(d, g);
      },
      [&] {
        // A program's own file beside the game's, as a program of the data
        // layer gives it.
        Confinement own;
        AllowDosFile(own, bbs_ + "/own/State.Dat");
        ConfineToDataFiles(d, g, std::move(own));
        return ConfineReport{};  // the door's own report is in its debug log
      },
      checks);
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
  const int abi = KernelAbi();
  const struct {
    const char* name;
    int expected;
  } rows[] = {
      {"player.add", 0},
      {"player.save", 0},
      {"table.load", 0},
      {"table.record", 0},
      {"bulletins", 0},  // none left unwritten
      {"log.append", 0},
      {"debug.append", 0},
      {"own.write", 0},
      {"own.sibling", abi >= 1 ? EACCES : 0},
      {"bbs.read", abi >= 1 ? EACCES : 0},
      {"bbs.plant", abi >= 1 ? EACCES : 0},
      {"home.read", abi >= 1 ? EACCES : 0},
      {"exec", EPERM},
      {"tcp.connect", EPERM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(out.result.count(row.name));
    EXPECT_EQ(out.result.at(row.name), row.expected);
  }
  const std::string players = ReadFile(bbs_ + "/shared/Quintle.Usr");
  ASSERT_EQ(players.size(), PlayerRecord::kSize) << "made through the link";
  EXPECT_EQ(PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data())).Name.str(), "Ann Smith");
  ExpectWrittenThroughTheLinks("Ann Smith");
  const std::string log = ReadFile(bbs_ + "/logs/PROG_ERR.LOG");
  EXPECT_EQ(log.rfind("an older entry\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("a new entry\r\n"), std::string::npos) << log;
  const std::string debug = data_.Read("KV_Debug.Log");
  EXPECT_NE(debug.find(ExpectedSummary()), std::string::npos) << debug;
  EXPECT_EQ(debug.find("Confinement:"), std::string::npos) << "every place could be given: " << debug;
  EXPECT_NE(debug.find("after confinement"), std::string::npos) << debug;
  EXPECT_FALSE(fs::exists(bbs_ + "/users/Planted"));
}

// The fields of /proc/<pid>/status that tell a confined process.
std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) {
      std::string v = line.substr(field.size() + 1);
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  return "";
}

// The real door on a socket, as a BBS starts it, confined unless the
// sysop turned it off: while it runs its status shows it; it plays a turn,
// saves the caller through the link, writes the bulletins through theirs
// and appends its reason to the log when the caller hangs up.
TEST_F(ConfinedNode, TheRunningDoorIsConfinedAndStillPlays) {
  data_.Write("DORINFO1.DEF", remote_dorinfo());
  const struct {
    const char* what;
    std::vector<std::string> env;
    const char* no_new_privs;
    const char* seccomp;
    std::string debug;
  } cases[] = {
      {"confined", {}, "1", "2", ExpectedSummary()},
      {"turned off", {"QUINTLE_NO_CONFINE=1"}, "0", "0", "Not confined: QUINTLE_NO_CONFINE is set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(bbs_ + "/text/Hall.Ans", "old ansi bulletin");
    WriteAll(bbs_ + "/plain/hall.asc", "old plain bulletin");
    WriteAll(bbs_ + "/logs/PROG_ERR.LOG", "an older entry\r\n");
    std::vector<std::string> env{"KV_CONSOLE=none", "KV_DEBUG=ON", "FOSSIL_PORT0=fd:5"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    DoorProcess n;
    ASSERT_TRUE(
        n.StartOnSocket({QN_BUILD_DIR "/game/quintle", {data_.path() + "/"}, DoorEnvironment(env), data_.path()}, 5));
    ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
    EXPECT_EQ(StatusField(n.pid(), "NoNewPrivs"), c.no_new_privs);
    EXPECT_EQ(StatusField(n.pid(), "Seccomp"), c.seccomp);
    n.Send("\r");
    ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
    n.Send("\r");
    ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll"));
    n.Send("\r");
    ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll"));
    n.Send("\r");
    ASSERT_TRUE(n.WaitFor(" Choose Your Score - Enter To Select")) << n.seen();
    n.Send("\r");  // the row it suggests, never worth nothing on a fresh card
    ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit"));
    n.Send("Q");
    ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)"));
    n.HangUp();
    EXPECT_EQ(n.Exit(), 0);

    const std::string players = ReadFile(bbs_ + "/shared/Quintle.Usr");
    ASSERT_EQ(players.size(), PlayerRecord::kSize);
    EXPECT_GE(PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data())).GamesPlayed, 1);
    ExpectWrittenThroughTheLinks("Ann Smith");
    const std::string log = ReadFile(bbs_ + "/logs/PROG_ERR.LOG");
    EXPECT_EQ(log.rfind("an older entry\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nCarrier Lost\r\n"), std::string::npos) << log;
    const std::string debug = data_.Read("KV_Debug.Log");
    EXPECT_NE(debug.find(c.debug), std::string::npos) << debug;
    EXPECT_EQ(debug.find("Confinement:"), std::string::npos) << debug;
    fs::remove(data_ / "KV_Debug.Log");
  }
}

// quinbull confines itself the same way and still writes both bulletins
// through their links.
TEST_F(ConfinedNode, QuinbullIsConfinedAndWritesTheBulletins) {
  DoorProcess n;
  ASSERT_TRUE(n.StartOnSocket(
      {QN_BUILD_DIR "/bulletin/quinbull", {}, DoorEnvironment({"KV_CONSOLE=none", "KV_DEBUG=ON"}), data_.path()}, 0));
  EXPECT_EQ(n.Exit(), 0);
  // No table yet: quinbull makes an empty one, so the bulletins list nobody.
  EXPECT_NE(ReadFile(bbs_ + "/text/Hall.Ans"), "old ansi bulletin");
  EXPECT_NE(ReadFile(bbs_ + "/plain/hall.asc"), "old plain bulletin");
  EXPECT_TRUE(fs::is_symlink(data_ / "Quinhigh.ans"));
  const std::string debug = data_.Read("KV_Debug.Log");
  EXPECT_NE(debug.find(ExpectedSummary()), std::string::npos) << debug;
  EXPECT_EQ(debug.find("Confinement:"), std::string::npos) << debug;
}

// quincfg confines itself once its terminal is open, and still saves the
// configuration through its link.
TEST_F(ConfinedNode, QuincfgIsConfinedAndSavesThroughItsLink) {
  fs::remove(data_ / "quintle.cfg");
  fs::create_directories(bbs_ + "/conf");  // the file is not there yet
  ASSERT_EQ(symlink((bbs_ + "/conf/quintle.cfg").c_str(), (data_ / "quintle.cfg").c_str()), 0);
  DoorProcess n;
  ASSERT_TRUE(
      n.StartOnTerminal({QN_BUILD_DIR "/config/quincfg", {}, DoorEnvironment({"TERM=vt100"}), data_.path()}, false));
  ASSERT_TRUE(n.WaitFor("Save Configuration")) << n.seen();
  EXPECT_EQ(StatusField(n.pid(), "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(n.pid(), "Seccomp"), "2");
  n.Send("6");
  EXPECT_EQ(n.Exit(), 0);
  EXPECT_EQ(ReadFile(bbs_ + "/conf/quintle.cfg").size(), config_bytes().size());
  EXPECT_TRUE(fs::is_symlink(data_ / "quintle.cfg"));
}

}  // namespace
