// The real quintle binary started as a BBS starts a door: the caller on a
// pseudo-terminal as standard input and output, or on an inherited socket;
// a turn played over the line; then the caller hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The binary built here, the data directory being the drop-file directory.
  Node() = default;
  // Another binary (an installed one) with the drop file elsewhere.
  Node(std::string program, std::string drop_dir) : program_(std::move(program)), drop_dir_(std::move(drop_dir)) {}
  ~Node() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The caller on a pseudo-terminal that is the child's controlling
  // terminal and its standard input, output and error.
  bool StartOnTerminal(const std::string& dir) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
    const std::string slave = ptsname(fd_);
    return Spawn(dir, {"KV_CONSOLE=none"}, [&] {
      setsid();
      int s = open(slave.c_str(), O_RDWR);
      if (s < 0) _exit(120);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      if (s > 2) close(s);
    });
  }

  // The caller on a socket the child inherits as descriptor 5.
  bool StartOnSocket(const std::string& dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    fd_ = sv[0];
    const int theirs = sv[1];
    const bool ok = Spawn(dir, {"KV_CONSOLE=none", "FOSSIL_PORT0=fd:5"}, [&] {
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

 private:
  template <class Setup>
  bool Spawn(const std::string& dir, const std::vector<std::string>& extra_env, Setup setup) {
    // Everything the child needs is made before the fork.
    const std::string program = program_;
    const std::string arg = drop_dir_.empty() ? dir + "/" : drop_dir_;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("FOSSIL_PORT", 0) == 0 || v.rfind("KV_", 0) == 0 || v.rfind("RASEM=", 0) == 0 ||
          v.rfind("OUTBUFF=", 0) == 0)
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

  std::string program_ = QN_BUILD_DIR "/game/quintle";
  std::string drop_dir_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
  std::size_t mark_ = 0;
};

// One turn and a quit game, then the hang-up at the play-again prompt.
void PlayAndHangUp(Node& n, const TempDir& dir, const std::string& player = "Ann Smith") {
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
  EXPECT_EQ(r.Name.str(), player);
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

// The Debian package built from this tree, unpacked into a scratch root:
// its layout, its dependencies, and a visit played with the installed
// binary against the installed example configuration and drop file.
TEST(InstalledPackage, PlaysAVisitFromTheUnpackedPackage) {
  if (RunShell("command -v dpkg-deb && command -v dpkg-shlibdeps && command -v cpack") != 0)
    GTEST_SKIP() << "dpkg-deb, dpkg-shlibdeps or cpack is not installed";
  TempDir work;
  std::string log;
  ASSERT_EQ(RunShell("cpack -G DEB --config " QN_BUILD_DIR "/CPackConfig.cmake -B " + work.path() + "/pkg", &log), 0)
      << log;
  ASSERT_EQ(RunShell("dpkg-deb -x " + work.path() + "/pkg/quintle_*.deb " + work.path() + "/root", &log), 0) << log;
  std::string depends;
  ASSERT_EQ(RunShell("dpkg-deb -f " + work.path() + "/pkg/quintle_*.deb Depends", &depends), 0) << depends;
  for (const char* lib : {"libc6", "libncursesw6", "libstdc++6"})
    EXPECT_NE(depends.find(lib), std::string::npos) << "Depends: " << depends;

  const std::string root = work.path() + "/root";
  for (const char* path : {"/usr/games/quintle", "/usr/games/quinbull", "/usr/games/quincfg", "/usr/games/quintle-door",
                           "/usr/share/quintle/quintle-session"})
    EXPECT_EQ(access((root + path).c_str(), X_OK), 0) << path;
  for (const char* path :
       {"/usr/share/man/man6/quintle.6", "/usr/share/man/man6/quinbull.6", "/usr/share/man/man6/quincfg.6",
        "/usr/share/doc/quintle/README.md", "/usr/share/doc/quintle/examples/quintle.cfg",
        "/usr/share/doc/quintle/examples/doorsys/DOOR.SYS", "/usr/share/doc/quintle/examples/logrotate/quintle",
        "/usr/share/doc/quintle/examples/systemd/quintle.socket",
        "/usr/share/doc/quintle/examples/systemd/quintle@.service"})
    EXPECT_EQ(access((root + path).c_str(), R_OK), 0) << path;
  std::string data_dir;
  ASSERT_EQ(RunShell("find " + root + QN_STATE_DIR + " -mindepth 1", &data_dir), 0) << QN_STATE_DIR;
  EXPECT_EQ(data_dir, "") << "the data directory is installed empty";

  TempDir data;
  ASSERT_EQ(RunShell("cp " + root + "/usr/share/doc/quintle/examples/quintle.cfg " + data.path() + "/", &log), 0) << log;
  Node n(root + "/usr/games/quintle", root + "/usr/share/doc/quintle/examples/remote/");
  ASSERT_TRUE(n.StartOnSocket(data.path()));
  PlayAndHangUp(n, data, "Local Player");
  EXPECT_FALSE(data.Has("DORINFO1.DEF")) << "the drop file was read where it was installed";
}
