// The real quintle against data files and logs that are not what they
// should be: a FIFO in place of each, a save that waits on another node's
// lock when the caller leaves, a data directory that cannot be listed.
// Every node ends promptly, says why in the system log, and keeps what the
// caller earned wherever the player file can be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "config_record.h"
#include "door_process.h"
#include "fakes.h"
#include "records.h"

namespace {

// No wait of a node may outlast the caller's leaving by more than a second;
// this leaves a slow (sanitized, loaded) machine half a second more.
constexpr std::int64_t kPromptMs = 1500;

const char* const kDorinfo =
    "THE DICE PALACE\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nANN\r\nSMITH\r\nSpringfield\r\n1\r\n"
    "100\r\n60\r\n";

// The system log of one child: a datagram socket of the test's that the
// child, in a mount namespace of its own, finds at /dev/log.
class SysopLog {
 public:
  SysopLog() {
    char tmpl[] = "/tmp/qn_log_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);  // a child may run as another user
    path_ = dir_ + "/log";
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd_ < 0 || path_.size() >= sizeof a.sun_path) return;
    path_.copy(a.sun_path, path_.size());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    chmod(path_.c_str(), 0666);
    bound_ = Possible();
  }
  ~SysopLog() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  SysopLog(const SysopLog&) = delete;
  SysopLog& operator=(const SysopLog&) = delete;

  // Whether a child can have it here: a mount namespace needs privilege.
  bool usable() const { return bound_; }
  // For DoorProcess::SetChildSetup: the child's /dev holds this log alone
  // (its line and standard descriptors are open already).
  std::function<void()> ChildSetup() const {
    if (!bound_) return [] {};
    const std::string socket_path = path_;
    return [socket_path] {
      if (!Private()) _exit(123);
      const int f = open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
      if (f < 0) _exit(123);
      close(f);
      if (mount(socket_path.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) _exit(123);
    };
  }
  // Every message so far, one a line.
  const std::string& Messages() {
    char buf[2048];
    for (ssize_t n; fd_ >= 0 && (n = recv(fd_, buf, sizeof buf, 0)) > 0;) {
      text_.append(buf, static_cast<std::size_t>(n));
      text_ += '\n';
    }
    return text_;
  }
  bool Has(std::initializer_list<std::string> parts) {
    const std::string& all = Messages();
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
  // A mount namespace whose /dev is an empty one of its own.
  static bool Private() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755,size=64k") == 0;
  }
  static bool Possible() {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(Private() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string dir_, path_, text_;
  int fd_ = -1;
  bool bound_ = false;
};

// A data directory with a configuration, and a node directory beside it
// with the drop file, given to the node by its path.
struct Board {
  TempDir dir;
  std::string data = dir.path();
  Board() {
    const auto cfg = ConfigDefaults().Store();
    dir.Write("quintle.cfg", std::string(cfg.begin(), cfg.end()));
    dir.Write("node1/DORINFO1.DEF", kDorinfo);
  }
  DoorLaunch Launch(std::vector<std::string> env = {}) const {
    env.push_back("KV_CONSOLE=none");
    env.push_back("FOSSIL_PORT0=fd:5");
    return {QN_BUILD_DIR "/game/quintle", {dir / "node1/DORINFO1.DEF"}, DoorEnvironment(env), data};
  }
  // The caller's record, or games -1 when the file holds none.
  int GamesOf(const std::string& file = "Quintle.Usr") const {
    const std::string players = dir.Read(file);
    if (players.size() != PlayerRecord::kSize) return -1;
    return PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data())).GamesPlayed;
  }
};

// One game quit at once: what the caller has earned is that one game.
void PlayOneGame(DoorProcess& n) {
  ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)")) << n.seen();
}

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
    unlink((b.dir / k.name).c_str());
    ASSERT_EQ(mkfifo((b.dir / k.name).c_str(), 0644), 0);
    SysopLog log;
    DoorProcess n;
    n.SetChildSetup(log.ChildSetup());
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
    if (log.usable()) {
      EXPECT_TRUE(log.Has({b.dir / k.name, "a FIFO, not a regular file"})) << log.Messages();
    }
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
      ASSERT_EQ(mkfifo((b.dir / k.name).c_str(), 0644), 0);
      SysopLog log;
      DoorProcess n;
      n.SetChildSetup(log.ChildSetup());
      ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
      PlayOneGame(n);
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
      if (log.usable()) {
      EXPECT_TRUE(log.Has({b.dir / k.name, "a FIFO, not a regular file"})) << log.Messages();
    }
    }
  }
}

// The caller leaves while another node holds the player file: the save
// tries within the grace after the hang-up only, then the node ends, and
// what could not be saved is named in the system log. (A game saved
// before the end is in the file already; one that is not must be named.)
TEST(NodeFiles, ASaveWaitingOnALockEndsWithinTheGraceOfAHangUp) {
  for (const Leaving& leaving : kLeavings) {
    SCOPED_TRACE(leaving.what);
    Board b;
    SysopLog log;
    DoorProcess n;
    n.SetChildSetup(log.ChildSetup());
    ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
    PlayOneGame(n);
    // Held here, not by a child: a child would keep our end of the line
    // open, and the hang-up would never reach the node.
    FakeClock clock;
    ShareSettings share;
    DosFiles dos(share, clock);
    DosFile other;
    ASSERT_EQ(other.Open(dos, "Quintle.Usr", dosmode::kReadWriteDenyAll), 0);
    const auto start = Wall::now();
    leaving.act(n);
    EXPECT_EQ(n.Exit(), 0);
    const std::int64_t took = MsSince(start);
    other.Close();
    RecordProperty(std::string("locked_save_") + leaving.what + "_to_exit_ms", static_cast<int>(took));
    std::printf("save on a locked file, %s: ended %lld ms after it\n", leaving.what, static_cast<long long>(took));
    EXPECT_LT(took, kPromptMs);
    EXPECT_NE(b.dir.Read("PROG_ERR.LOG").find("\r\nCarrier Lost\r\n"), std::string::npos);
    if (log.usable() && b.GamesOf() != 1) {
      EXPECT_TRUE(log.Has({"Quintle.Usr", "Ann Smith", "no longer waited for as the caller has hung up",
                           "1 game and 0 points are lost"}))
          << log.Messages();
    }
  }
}

// A data directory that may be searched but not listed (mode 0300): the
// save used to look for "QUINTLE.USR" by listing it, found nothing and
// lost the visit. It opens the file where the visit found it now.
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
    n.SetChildSetup([user] {
      if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(124);
    });
    ASSERT_TRUE(n.StartOnSocket(b.Launch(), 5));
    PlayOneGame(n);
    n.HangUp();
    EXPECT_EQ(n.Exit(), 0);
  }
  ASSERT_EQ(chmod(b.data.c_str(), 0755), 0);
  EXPECT_EQ(b.GamesOf("data/Quintle.Usr"), 2) << "both visits' games are saved";
  const std::string entries = b.dir.Read("data/PROG_ERR.LOG");
  EXPECT_EQ(entries.find("Run-time error"), std::string::npos) << entries;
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
    unlink((b.dir / k.name).c_str());
    ASSERT_EQ(mkfifo((b.dir / k.name).c_str(), 0644), 0);
    SysopLog log;
    DoorProcess p;
    p.SetChildSetup(log.ChildSetup());
    const auto start = Wall::now();
    ASSERT_TRUE(p.StartWithoutLine({QN_BUILD_DIR "/bulletin/quinbull", {}, DoorEnvironment({}), b.data}, false));
    EXPECT_EQ(p.Exit(), k.code);
    const std::int64_t took = MsSince(start);
    std::printf("quinbull, FIFO at %s: ended %lld ms after its start\n", k.name, static_cast<long long>(took));
    EXPECT_LT(took, kPromptMs);
    EXPECT_FALSE(b.dir.Has("Quinhigh.asc")) << "no bulletin from a table never read";
    if (log.usable()) {
      EXPECT_TRUE(log.Has({"quinbull", b.dir / k.name, "a FIFO, not a regular file"})) << log.Messages();
    }
  }
}
