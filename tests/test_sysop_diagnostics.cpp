// What a sysop without a system log learns from the real door: each
// failure's diagnostic on standard error, under the program's name, with
// the file, its path and the system's reason, when standard error is a
// pipe, a file or a socket of its own (a journal); never a byte of it on
// the caller's line when standard error is the caller's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/config_record.h"
#include "game_files.h"

namespace {

const std::string kQuintle = QN_BUILD_DIR "/game/quintle";
constexpr uid_t kNobody = 65534;

enum class Failure { kNoDropFile, kUnwritableDirectory, kRefusedSave };
enum class Stderr { kPipe, kFile, kOwnSocket, kCallersTerminal };

struct Case {
  Failure failure;
  Stderr err;
};

std::string Name(const Case& c) {
  const char* f[] = {"NoDropFile", "UnwritableDataDirectory", "RefusedSave"};
  const char* e[] = {"StderrAPipe", "StderrAFile", "StderrASocketOfItsOwn", "StderrTheCallersTerminal"};
  return std::string(f[static_cast<int>(c.failure)]) + "_" + e[static_cast<int>(c.err)];
}
void PrintTo(const Case& c, std::ostream* os) { *os << Name(c); }

// Where the door's standard error goes, and what came there in the end.
class ErrorSink {
 public:
  explicit ErrorSink(Stderr kind) : kind_(kind) {
    int fds[2] = {-1, -1};
    switch (kind) {
      case Stderr::kPipe:
        if (pipe2(fds, O_CLOEXEC) == 0) {
          read_ = fds[0];
          write_ = fds[1];
        }
        break;
      case Stderr::kOwnSocket:
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
          read_ = fds[0];
          write_ = fds[1];
        }
        break;
      case Stderr::kFile: {
        char tmpl[] = "/tmp/qn_stderr_XXXXXX";
        write_ = mkostemp(tmpl, O_CLOEXEC);
        path_ = tmpl;
        break;
      }
      case Stderr::kCallersTerminal:
        break;
    }
  }
  ~ErrorSink() {
    for (int fd : {read_, write_})
      if (fd >= 0) close(fd);
    if (!path_.empty()) unlink(path_.c_str());
  }
  ErrorSink(const ErrorSink&) = delete;
  ErrorSink& operator=(const ErrorSink&) = delete;

  // The descriptor the door gets as standard error; -1: leave the terminal.
  int door_end() const { return write_; }
  // Once the door has started: its copy is its own.
  void Started() {
    if (kind_ != Stderr::kFile && write_ >= 0) {
      close(write_);
      write_ = -1;
    }
  }
  // Everything that came, once the door has ended.
  std::string Text() const {
    if (kind_ == Stderr::kFile) return ReadFile(path_);
    if (read_ < 0) return "";
    fcntl(read_, F_SETFL, O_NONBLOCK);
    return read_to_end(read_);
  }

 private:
  Stderr kind_;
  int read_ = -1, write_ = -1;
  std::string path_;
};

class SysopDiagnostics : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SysopDiagnostics, ReachTheSysopAndNeverTheCaller) {
  const Case c = GetParam();
  const bool root = geteuid() == 0;
  TempDir dir;
  WriteConfig(dir);
  if (c.failure != Failure::kNoDropFile) dir.Write("DORINFO1.DEF", remote_dorinfo());
  // The parts every line of the diagnostic must hold; the exit code.
  std::vector<std::string> parts;
  int code = 0;
  switch (c.failure) {
    case Failure::kNoDropFile:
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      parts = {"quintle: no drop file: tried ", dir.path() + "/Dorinfo1.Def"};
      code = 9;
      break;
    case Failure::kUnwritableDirectory:
      // The door's user may read the directory, not write it.
      ASSERT_EQ(chmod(dir.path().c_str(), root ? 0755 : 0555), 0);
      parts = {"quintle: ", dir.path() + "/PROG_ERR.LOG not written", "Permission denied"};
      code = 5;
      break;
    case Failure::kRefusedSave:
      // Someone else's player file the door's user may not write.
      dir.Write("Quintle.Usr", PlayerBytes("Other Caller", 10, 1, 10));
      ASSERT_EQ(chmod((dir / "Quintle.Usr").c_str(), root ? 0644 : 0444), 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
      parts = {"quintle: Quintle.Usr (" + dir.path() + "/Quintle.Usr): the save of \"Ann Smith\" could not have it",
               "(" + dir.path() + "/Quintle.Usr: Permission denied)"};
      code = 0;
      break;
  }
  ErrorSink err(c.err);
  DoorProcess n;
  if (root) n.RunAs(kNobody, kNobody);
  if (err.door_end() >= 0) n.Redirect(2, err.door_end());
  // The caller on the terminal that is standard input and output.
  ASSERT_TRUE(n.StartOnTerminal({kQuintle, {dir.path() + "/"}, DoorEnvironment({"KV_CONSOLE=none"}), dir.path()}));
  err.Started();
  if (c.failure == Failure::kRefusedSave) {
    ASSERT_NO_FATAL_FAILURE(quit_the_first_game(n));
    n.HangUp();
    // A refusal no retry changes ends the look-up and the save at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int got = -1;
    while ((got = n.Exit()) == -1 && std::chrono::steady_clock::now() < end) {
    }
    EXPECT_EQ(got, code);
  } else {
    EXPECT_EQ(n.Exit(), code);
  }
  const std::string caller = c.failure == Failure::kRefusedSave ? n.seen() : n.Drain();
  const std::string text = err.Text();
  if (c.err == Stderr::kCallersTerminal) {
    EXPECT_EQ(caller.find("quintle:"), std::string::npos) << caller;
    for (const std::string& p : parts) EXPECT_EQ(caller.find(p), std::string::npos) << p;
    if (c.failure == Failure::kNoDropFile) {
      EXPECT_EQ(caller, "") << "an end before the line is known sends the caller nothing";
    }
    return;
  }
  bool one = false;
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    if (next == std::string::npos) next = text.size();
    const std::string line = text.substr(at, next - at);
    bool all = true;
    for (const std::string& p : parts) all &= line.find(p) != std::string::npos;
    one |= all;
  }
  EXPECT_TRUE(one) << "on standard error:\n" << text;
  for (const std::string& p : parts) EXPECT_EQ(caller.find(p), std::string::npos) << p;
}

INSTANTIATE_TEST_SUITE_P(Door, SysopDiagnostics,
                         ::testing::Values(Case{Failure::kNoDropFile, Stderr::kPipe},
                                           Case{Failure::kNoDropFile, Stderr::kFile},
                                           Case{Failure::kNoDropFile, Stderr::kOwnSocket},
                                           Case{Failure::kNoDropFile, Stderr::kCallersTerminal},
                                           Case{Failure::kUnwritableDirectory, Stderr::kPipe},
                                           Case{Failure::kUnwritableDirectory, Stderr::kFile},
                                           Case{Failure::kUnwritableDirectory, Stderr::kCallersTerminal},
                                           Case{Failure::kRefusedSave, Stderr::kPipe},
                                           Case{Failure::kRefusedSave, Stderr::kOwnSocket},
                                           Case{Failure::kRefusedSave, Stderr::kCallersTerminal}),
                         [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

// A standard output that is no terminal, with the caller elsewhere (a
// socket-mode door under a BBS daemon, a journal): the door draws no local
// screen there, whether the visit is played or ends early. A sysop tool
// still writes its messages there (cron mails them).
TEST(DoorStandardOutput, NoScreenGoesToOneThatIsNoTerminal) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> env;
    bool play, drop_file;
    std::string want;  // on standard output
  } cases[] = {
      {"a visit on a socket", kQuintle, {"FOSSIL_PORT0=fd:5"}, true, true, ""},
      {"a line that cannot be opened", kQuintle, {"FOSSIL_PORT0=/nonexistent/line"}, false, true, ""},
      {"no drop file", kQuintle, {"FOSSIL_PORT0=fd:5"}, false, false, ""},
      {"quinbull", QN_BUILD_DIR "/bulletin/quinbull", {}, false, false, "Creating Quintle High Scores bulletin.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteConfig(dir);
    if (c.drop_file) dir.Write("DORINFO1.DEF", remote_dorinfo());
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    DoorProcess n;
    n.Redirect(1, out[1]);
    const std::vector<std::string> args =
        c.program == kQuintle ? std::vector<std::string>{dir.path() + "/"} : std::vector<std::string>{};
    ASSERT_TRUE(n.StartOnSocket({c.program, args, DoorEnvironment(c.env), dir.path()}, 5));
    close(out[1]);
    if (c.play) {
      ASSERT_NO_FATAL_FAILURE(quit_the_first_game(n));
      n.HangUp();
    }
    EXPECT_GE(n.Exit(), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    const std::string got = read_to_end(out[0]);
    close(out[0]);
    if (c.want.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
  }
}

// A link in a data file's place that belongs to someone the passwd file
// does not list: the door refuses it and names the owner by number. With
// "passwd: files systemd" in nsswitch.conf, a door carrying the C library
// inside it used to load the systemd module for that name and crash.
TEST(DoorStandardError, ARefusedLinkOfAnUnlistedOwnerIsToldWithoutACrash) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  uid_t unlisted = 54321;
  while (getpwuid(unlisted) != nullptr) ++unlisted;
  TempDir dir;
  WriteConfig(dir);
  dir.Write("DORINFO1.DEF", remote_dorinfo());
  const std::string config = dir / "quintle.cfg", real = dir / "real.cfg";
  ASSERT_EQ(rename(config.c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink("real.cfg", config.c_str()), 0);
  ASSERT_EQ(lchown(config.c_str(), unlisted, unlisted), 0);
  ErrorSink err(Stderr::kPipe);
  DoorProcess n;
  n.Redirect(2, err.door_end());
  ASSERT_TRUE(n.StartOnTerminal({kQuintle, {dir.path() + "/"}, DoorEnvironment({"KV_CONSOLE=none"}), dir.path()}));
  err.Started();
  EXPECT_EQ(n.Exit(), 0) << "1000 and more: killed by that signal";
  const std::string text = err.Text();
  EXPECT_NE(text.find("quintle: quintle.cfg: symbolic link owned by uid " + std::to_string(unlisted) + " not followed"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("quintle: Error Reading Quintle.Cfg: " + config + ": Permission denied"), std::string::npos)
      << text;
}
