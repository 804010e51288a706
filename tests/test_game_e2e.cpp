// The real quintle binary started as a BBS starts a door: the caller on a
// pseudo-terminal as standard input and output, or on an inherited socket;
// a turn played over the line; then the caller hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "config_record.h"
#include "fakes.h"
#include "records.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 10000;  // a bound, not a pause: every wait ends on what it waits for

const char* const kDorinfo =
    "THE DICE PALACE\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nANN\r\nSMITH\r\nSpringfield\r\n1\r\n"
    "100\r\n60\r\n";

// The files a BBS and a sysop leave in the door's directory.
void WriteDoorFiles(const TempDir& dir) {
  const auto cfg = ConfigDefaults().Store();
  dir.Write("quintle.cfg", std::string(cfg.begin(), cfg.end()));
  dir.Write("DORINFO1.DEF", kDorinfo);
}

// A running quintle and our end of its caller's line.
class Node {
 public:
  ~Node() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The caller on a pseudo-terminal that is the child's controlling
  // terminal and its standard input, output and error.
  bool StartOnTerminal(const std::string& dir, const std::vector<std::string>& extra_env = {"KV_CONSOLE=none"}) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
    const std::string slave = ptsname(fd_);
    return Spawn(dir, extra_env, [&] {
      setsid();
      int s = open(slave.c_str(), O_RDWR);
      if (s < 0) _exit(120);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      if (s > 2) close(s);
    });
  }

  // The caller on a socket the child inherits as descriptor 5; the line
  // named by FOSSIL_PORT0, or by the drop file when `port0` is empty.
  bool StartOnSocket(const std::string& dir, const std::string& port0 = "fd:5") {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    fd_ = sv[0];
    const int theirs = sv[1];
    std::vector<std::string> env{"KV_CONSOLE=none"};
    if (!port0.empty()) env.push_back("FOSSIL_PORT0=" + port0);
    const bool ok = Spawn(dir, env, [&] {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // Descriptor 5 without close-on-exec, wherever the socket was.
      if (theirs == 5)
        fcntl(5, F_SETFD, 0);
      else
        dup2(theirs, 5);
    });
    close(theirs);
    return ok;
  }

  // Reads until `text` arrives after what was already matched.
  bool WaitFor(const std::string& text) {
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      const std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& keys) {
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }
  // The exit code, or -1 when the process is still there at the bound.
  int Exit() {
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      usleep(2000);
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }
  // Whatever the line has within a short while; nothing for a closed line.
  std::string Pending() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) return "";
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
  // The command-line argument; by default the directory with its separator.
  void SetArgument(const std::string& arg) { arg_ = arg; }
  // Everything the line carried, once every writer of it has gone (a
  // terminal's master then reads what is left, then fails).
  const std::string& Drain() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kWaitMs) <= 0) break;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return seen_;
  }

 private:
  template <class Setup>
  bool Spawn(const std::string& dir, const std::vector<std::string>& extra_env, Setup setup) {
    // Everything the child needs is made before the fork.
    const std::string program = QN_BUILD_DIR "/game/quintle";
    const std::string arg = arg_.empty() ? dir + "/" : arg_;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("FOSSIL_PORT", 0) == 0 || v.rfind("KV_", 0) == 0 || v.rfind("RASEM=", 0) == 0 ||
          v.rfind("OUTBUFF=", 0) == 0 || v.rfind("TERM=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string name = "quintle";
    char* argv[] = {name.data(), const_cast<char*>(arg.c_str()), nullptr};
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setup();
      if (chdir(dir.c_str()) != 0) _exit(121);
      execve(program.c_str(), argv, envp.data());
      _exit(122);
    }
    return true;
  }

  std::string arg_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
  std::size_t mark_ = 0;
};

// A pseudo-terminal for the sysop's console that nobody reads, already as
// full as it gets: the first byte written to it would wait.
class StalledConsole {
 public:
  StalledConsole() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    const int s = open(slave_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (s < 0) return;
    // The line moves bytes on to the master's side a little later: full
    // is when a round after a pause takes nothing more.
    const std::string junk(4096, 'x');
    for (bool took = true; took;) {
      took = false;
      while (write(s, junk.data(), junk.size()) > 0) took = true;
      full_ = errno == EAGAIN;
      usleep(20 * 1000);
    }
    close(s);
  }
  ~StalledConsole() {
    if (master_ >= 0) close(master_);
  }
  bool full() const { return full_; }
  const std::string& path() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
  bool full_ = false;
};

// One turn and a quit game, then the hang-up at the play-again prompt.
void PlayAndHangUp(Node& n, const TempDir& dir) {
  ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll"));
  n.Send(" \r");
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll"));
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Choose Your Score - Enter To Select")) << n.seen();
  n.Send("2\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << "the next turn";
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)"));
  n.HangUp();
  EXPECT_EQ(n.Exit(), 0);

  const std::string players = dir.Read("Quintle.Usr");
  ASSERT_EQ(players.size(), PlayerRecord::kSize);
  const PlayerRecord r = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(players.data()));
  EXPECT_EQ(r.Name.str(), "Ann Smith");
  EXPECT_EQ(r.GamesPlayed, 1);
  EXPECT_GE(r.TotalPoints, 0);
  const std::string log = dir.Read("PROG_ERR.LOG");
  EXPECT_NE(log.find("Error Log Generated by Quintle v1.00\r\n \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nCarrier Lost\r\n"), std::string::npos) << log;
}

}  // namespace

TEST(QuintleBinary, CallerOnAPseudoTerminal) {
  TempDir dir;
  WriteDoorFiles(dir);
  Node n;
  ASSERT_TRUE(n.StartOnTerminal(dir.path()));
  PlayAndHangUp(n, dir);
  EXPECT_EQ(n.seen().find("Fossil detected"), std::string::npos) << "sysop messages never reach the caller";
}

TEST(QuintleBinary, CallerOnAnInheritedSocket) {
  TempDir dir;
  WriteDoorFiles(dir);
  Node n;
  ASSERT_TRUE(n.StartOnSocket(dir.path()));
  PlayAndHangUp(n, dir);
}

TEST(QuintleBinary, NoDropFileEndsWithNine) {
  TempDir dir;
  const auto cfg = ConfigDefaults().Store();
  dir.Write("quintle.cfg", std::string(cfg.begin(), cfg.end()));
  Node n;
  ASSERT_TRUE(n.StartOnSocket(dir.path()));
  EXPECT_EQ(n.Exit(), 9);
  EXPECT_FALSE(dir.Has("PROG_ERR.LOG"));
  EXPECT_FALSE(dir.Has("Quintle.Usr"));
}

TEST(QuintleBinary, ASysopConsoleThatNeverReadsHoldsNothing) {
  // The caller plays on while the console takes nothing, and the hang-up
  // ends the visit as "Carrier Lost" with the game saved.
  TempDir dir;
  WriteDoorFiles(dir);
  StalledConsole console;
  ASSERT_TRUE(console.full());
  Node n;
  ASSERT_TRUE(n.StartOnTerminal(dir.path(), {"KV_CONSOLE=" + console.path(), "TERM=xterm"}));
  PlayAndHangUp(n, dir);
}

TEST(QuintleBinary, EarlyEndsInStdioModeSendTheCallerNothing) {
  // Without KV_CONSOLE the terminal on standard input and output is the
  // caller's: an end before the drop file is read must not set the sysop's
  // screen up there.
  const auto cfg = ConfigDefaults().Store();
  const std::string config(cfg.begin(), cfg.end());
  const struct {
    const char* what;
    std::string config;
    bool drop_file;
    std::string env;  // extra, may be empty
    int code;
    bool logged;
  } cases[] = {
      {"no drop file", config, false, "", 9, false},
      {"a short configuration", config.substr(0, 100), true, "", 100, true},
      {"a RASEM directory that cannot be entered", config, true, "RASEM=/nonexistent/quintle", 6, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.Write("quintle.cfg", k.config);
    if (k.drop_file) dir.Write("DORINFO1.DEF", kDorinfo);
    std::vector<std::string> env = {"TERM=xterm"};
    if (!k.env.empty()) env.push_back(k.env);
    Node n;
    ASSERT_TRUE(n.StartOnTerminal(dir.path(), env));
    EXPECT_EQ(n.Exit(), k.code);
    EXPECT_EQ(n.Drain(), "") << "only the caller's own bytes reach the caller";
    EXPECT_EQ(dir.Has("PROG_ERR.LOG"), k.logged);
    if (k.logged) {
      const std::string log = dir.Read("PROG_ERR.LOG");
      EXPECT_EQ(log.rfind("Date : ", 0), 0u) << "a run-time error entry starts the log: " << log;
      EXPECT_NE(log.find("\r\nRun-time error occurred\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("\r\nExitcode = 100\r\nI/O ERROR      :Disk read error, read past eof on Typed File\r\n"),
                std::string::npos)
          << log;
    }
  }
}

namespace {

void WriteConfig(const TempDir& dir) {
  const auto cfg = ConfigDefaults().Store();
  dir.Write("quintle.cfg", std::string(cfg.begin(), cfg.end()));
}

// DOOR32.SYS as a package that hands the door its telnet socket writes it.
std::string Door32(const std::string& handle) {
  return "2\r\n" + handle + "\r\n38400\r\nMagicka BBS\r\n3\r\nANN SMITH\r\nannie\r\n10\r\n60\r\n1\r\n1\r\n";
}

}  // namespace

// The drop file alone names the caller's socket, given by its path.
TEST(QuintleBinary, CallerOnTheSocketDoor32SysNames) {
  TempDir dir;
  WriteConfig(dir);
  dir.Write("node1/door32.sys", Door32("5"));
  Node n;
  n.SetArgument(dir / "node1/door32.sys");
  ASSERT_TRUE(n.StartOnSocket(dir.path(), ""));
  PlayAndHangUp(n, dir);
}

// A handle that is no open descriptor: the port does not answer, the door
// ends as without a FOSSIL, and nothing goes to the descriptor that is open.
TEST(QuintleBinary, ADoor32HandleThatIsNotOpenIsFossilNotDetected) {
  for (const char* handle : {"200", "65535", "99999"}) {
    SCOPED_TRACE(handle);
    TempDir dir;
    WriteConfig(dir);
    dir.Write("node1/DOOR32.SYS", Door32(handle));
    Node n;
    n.SetArgument(dir / "node1");
    ASSERT_TRUE(n.StartOnSocket(dir.path(), ""));
    EXPECT_EQ(n.Exit(), 0);
    EXPECT_EQ(n.Pending(), "");
    EXPECT_FALSE(dir.Has("Quintle.Usr"));
  }
}

// A drop file that is a FIFO nobody writes, or a device that never ends,
// is refused before it is opened: the door ends as without a drop file.
TEST(QuintleBinary, ADropFileThatIsAFifoOrADeviceEndsWithNine) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "device");
    TempDir dir;
    WriteConfig(dir);
    dir.Write("node1/.keep", "");
    const std::string drop = dir / "node1/DOOR.SYS";
    ASSERT_EQ(fifo ? mkfifo(drop.c_str(), 0600) : symlink("/dev/zero", drop.c_str()), 0);
    for (const std::string& arg : {dir / "node1", drop}) {
      Node n;
      n.SetArgument(arg);
      ASSERT_TRUE(n.StartOnSocket(dir.path()));
      EXPECT_EQ(n.Exit(), 9) << arg;
      EXPECT_FALSE(dir.Has("Quintle.Usr"));
    }
  }
}
