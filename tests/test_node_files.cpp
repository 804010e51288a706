// The real quintle against data files and logs that are not what they
// should be: a FIFO in place of each, a save that waits on another node's
// lock when the caller leaves, a data directory that cannot be listed.
// Every node ends promptly, tells the sysop why (read here from its
// standard error), and keeps what the caller earned wherever the player
// file can be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/config_record.h"
#include "game/records.h"
#include "game_files.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform_fakes.h"

namespace {

// No wait of a node may outlast the caller's leaving by more than a second;
// this leaves a slow (sanitized, loaded) machine half a second more.
constexpr std::int64_t kPromptMs = 1500;

// What a program tells the sysop, read from its standard error: a file of
// the test's, so never the caller's line.
class SysopLines {
 public:
  SysopLines() {
    char tmpl[] = "/tmp/qn_diag_XXXXXX";
    fd_ = mkstemp(tmpl);
    if (fd_ >= 0) unlink(tmpl);
  }
  ~SysopLines() {
    if (fd_ >= 0) close(fd_);
  }
  SysopLines(const SysopLines&) = delete;
  SysopLines& operator=(const SysopLines&) = delete;

  void Attach(DoorProcess& p) const { p.Redirect(2, fd_); }
  std::string Text() const {
    std::string s;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
  // Whether one line holds every part.
  bool Has(std::initializer_list<std::string> parts) const {
    const std::string all = Text();
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      bool every = true;
      for (const std::string& p : parts) every &= line.find(p) != std::string::npos;
      if (every) return true;
      start = end + 1;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

// A data directory with a configuration, and a node directory beside it
// with the drop file, given to the node by its path.
struct Board {
  TempDir dir;
  std::string data = dir.path();
  Board() {
    WriteConfig(dir);
    dir.Write("node1/DORINFO1.DEF", remote_dorinfo());
  }
  DoorLaunch Launch(std::vector<std::string> env = {}) const {
    env.push_back("KV_CONSOLE=none");
    env.push_back("FOSSIL_PORT0=fd:5");
    return {QN_BUILD_DIR "/game/quintle", {dir / "node1/DORINFO1.DEF"}, DoorEnvironment(env), data};
  }
  // A FIFO in place of the data directory's file `name`.
  bool fifo_at(const std::string& name) const {
    unlink((dir / name).c_str());
    return mkfifo((dir / name).c_str(), 0644) == 0;
  }
  // The caller's record, or games -1 when the file holds none.
  int GamesOf(const std::string& file = "Quintle.Usr") const {
    const std::string players = dir.Read(file);
    if (players.size() != PlayerRecord::kSize) return -1;
    return PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data())).GamesPlayed;
  }
};

using Wall = std::chrono::steady_clock;

std::int64_t MsSince(Wall::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Wall::now() - t).count();
}

// The ways a caller leaves.
struct Leaving {
  const char* what;
  std::function<void(DoorProcess&)> act;
};
const Leaving kLeavings[] = {
    {"SIGTERM", [](DoorProcess& n) { kill(n.pid(), SIGTERM); }},
    {"SIGHUP", [](DoorProcess& n) { kill(n.pid(), SIGHUP); }},
    {"hang-up", [](DoorProcess& n) { n.HangUp(); }},
};

}  // namespace

// With a FIFO in place of the configuration or the debug log, the node
// used to wait in the open for a writer for ever, deaf to every signal. The
// open is refused at once now: the configuration's end ("Error Reading
// Quintle.Cfg", code 0), or the debug log's run-time error 5.
TEST(NodeFiles, AFifoAtTheConfigurationOrTheDebugLogEndsTheNodeAtOnce) {
  const struct {
    const char* name;
    std::vector<std::string> env;
    int code;
    const char* logged;  // in PROG_ERR.LOG, or nullptr for none
  } cases[] = {
      {"quintle.cfg", {}, 0, nullptr},
      {"KV_Debug.Log", {"KV_DEBUG=ON"}, 5, "\r\nExitcode = 5\r\nDOS ERROR      :File access denied\r\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Board b;
    ASSERT_TRUE(b.fifo_at(k.name));
    SysopLines log;
    DoorProcess n;
    log.Attach(n);
    const auto start = Wall::now();
    ASSERT_TRUE(n.StartOnSocket(b.Launch(k.env), 5));
    EXPECT_EQ(n.Exit(), k.code);
    const std::int64_t took = MsSince(start);
    RecordProperty(std::string(k.name) + "_start_to_exit_ms", static_cast<int>(took));
    std::printf("FIFO at %s: ended %lld ms after its start\n", k.name, static_cast<long long>(took));
    EXPECT_LT(took, kPromptMs);
    if (k.logged) {
      EXPECT_NE(b.dir.Read("PROG_ERR.LOG").find(k.logged), std::string::npos) << b.dir.Read("PROG_ERR.LOG");
    } else {
      EXPECT_FALSE(b.dir.Has("PROG_ERR.LOG"));
    }
    struct stat st {};
    ASSERT_EQ(lstat((b.dir / k.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
    EXPECT_TRUE(log.Has({b.dir / k.name, "a FIFO"})) << log.Text();
  }
}

// With a FIFO in place of the high-score table or the error log, the node
// plays without them and ends as promptly as any other when the caller
// leaves; the game is saved, and the log's refusal is the run-time error
// the node ends with.
TEST(NodeFiles, AFifoAtTheTableOrTheErrorLogHoldsNoEndOfAVisit) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"QuinHigh.Usr", 0}, {"PROG_ERR.LOG", 5}};
  for (const auto& k : cases) {
    for (const Leaving& leaving : kLeavings) {
      SCOPED_TRACE(std::string(k.name) + ", " + leaving.what);
      Board b;
      ASSERT_TRUE(b.fifo_at(k.name));
      SysopLines log;
      DoorProcess n;
      log.Attach(n);
      ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
      ASSERT_NO_FATAL_FAILURE(quit_the_first_game(n));  // the caller has earned that one game
      const auto start = Wall::now();
      leaving.act(n);
      EXPECT_EQ(n.Exit(), k.code);
      const std::int64_t took = MsSince(start);
      RecordProperty(std::string(k.name) + "_" + leaving.what + "_to_exit_ms", static_cast<int>(took));
      std::printf("FIFO at %s, %s: ended %lld ms after it\n", k.name, leaving.what, static_cast<long long>(took));
      EXPECT_LT(took, kPromptMs);
      EXPECT_EQ(b.GamesOf(), 1) << "the visit's game is saved";
      if (k.code == 0) {
        EXPECT_NE(b.dir.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos);
      }
      struct stat st {};
      ASSERT_EQ(lstat((b.dir / k.name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
      EXPECT_TRUE(log.Has({b.dir / k.name, "a FIFO"})) << log.Text();
    }
  }
}

// The caller leaves while the save after a game waits for the player file
// another node holds: the save goes on trying within the grace after the
// hang-up only, so does the save at the end of the visit, and the node
// ends; what could not be saved is named.
TEST(NodeFiles, ASaveWaitingOnALockEndsWithinTheGraceOfAHangUp) {
  for (const Leaving& leaving : kLeavings) {
    SCOPED_TRACE(leaving.what);
    Board b;
    SysopLines log;
    DoorProcess n;
    log.Attach(n);
    ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
    ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
    // Held here, not by a child: a child would keep our end of the line
    // open, and the hang-up would never reach the node.
    FakeClock clock;
    ShareSettings share;
    DosFiles dos(share, clock);
    DosFile other;
    ASSERT_EQ(other.Open(dos, "Quintle.Usr", dosmode::kReadWriteDenyAll), 0);
    n.Send("\r");
    ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
    n.Send("Q");
    // The game is over and its save waits for the file (for 10 s, were the
    // caller there).
    usleep(300 * 1000);
    const auto start = Wall::now();
    leaving.act(n);
    EXPECT_EQ(n.Exit(), 0);
    const std::int64_t took = MsSince(start);
    other.Close();
    RecordProperty(std::string("locked_save_") + leaving.what + "_to_exit_ms", static_cast<int>(took));
    std::printf("save on a locked file, %s: ended %lld ms after it\n", leaving.what, static_cast<long long>(took));
    EXPECT_LT(took, kPromptMs);
    EXPECT_NE(b.dir.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos);
    EXPECT_EQ(b.GamesOf(), 0) << "never had the file";
    EXPECT_TRUE(log.Has({"Quintle.Usr", "Ann Smith", "another node holds it",
                         "no longer waited for as the caller has hung up", "1 game and 0 points are lost"}))
        << log.Text();
  }
}

// A data directory that may be searched but not listed (mode 0300), from
// the first visit on: the save used to look for "QUINTLE.USR" by listing
// it, found nothing and lost the visit. It opens the file where the visit
// found it now, and the files are made and found by their own spellings.
TEST(NodeFiles, AVisitInADataDirectoryThatCannotBeListedIsSaved) {
  Board b;
  // Root lists anything: the node runs as an ordinary user then.
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  b.data = b.dir / "data";
  ASSERT_EQ(chmod(b.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(b.data.c_str(), 0755), 0);
  ASSERT_EQ(rename((b.dir / "quintle.cfg").c_str(), (b.data + "/quintle.cfg").c_str()), 0);
  for (const std::string& p : {b.data, b.data + "/quintle.cfg", b.dir / "node1", b.dir / "node1/DORINFO1.DEF"})
    ASSERT_EQ(chown(p.c_str(), user, user), 0) << p;
  ASSERT_EQ(chmod(b.data.c_str(), 0300), 0);
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    DoorProcess n;
    if (geteuid() == 0) n.RunAs(user, user);
    ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
    ASSERT_NO_FATAL_FAILURE(quit_the_first_game(n));  // the caller has earned that one game
    n.HangUp();
    EXPECT_EQ(n.Exit(), 0);
  }
  ASSERT_EQ(chmod(b.data.c_str(), 0755), 0);
  EXPECT_EQ(b.GamesOf("data/Quintle.Usr"), 2) << "both visits' games are saved";
  const std::string entries = b.dir.Read("data/PROG_ERR.LOG");
  EXPECT_EQ(entries.find("Run-time error"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("Data file error"), std::string::npos) << "the table too is made and kept: " << entries;
  EXPECT_NE(entries.find("\r\nCarrier Lost\r\n"), entries.rfind("\r\nCarrier Lost\r\n")) << "two visits: " << entries;
}

// quinbull reads the same files: a FIFO in place of one is refused at once,
// with the end that file's failure has.
TEST(NodeFiles, QuinbullRefusesAFifoAtOnce) {
  const struct {
    const char* name;
    int code;  // "Error Reading Quintle.Cfg" ends with 0, "Error Reading QuinHigh.Usr" with 1
  } cases[] = {{"quintle.cfg", 0}, {"QuinHigh.Usr", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Board b;
    ASSERT_TRUE(b.fifo_at(k.name));
    SysopLines log;
    DoorProcess p;
    log.Attach(p);
    const auto start = Wall::now();
    ASSERT_TRUE(p.StartWithoutLine({QN_BUILD_DIR "/bulletin/quinbull", {}, DoorEnvironment({}), b.data}, false));
    EXPECT_EQ(p.Exit(), k.code);
    const std::int64_t took = MsSince(start);
    std::printf("quinbull, FIFO at %s: ended %lld ms after its start\n", k.name, static_cast<long long>(took));
    EXPECT_LT(took, kPromptMs);
    EXPECT_FALSE(b.dir.Has("Quinhigh.asc")) << "no bulletin from a table never read";
    EXPECT_TRUE(log.Has({"quinbull", b.dir / k.name, "a FIFO"})) << log.Text();
  }
}
