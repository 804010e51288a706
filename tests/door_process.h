// A real program started as a BBS starts a door, and our end of its
// caller's line: a pseudo-terminal that is its standard input and output,
// a socket it inherits, or a connection it makes back to us.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "pseudo_terminal.h"

// A bound, not a pause: every wait ends on what it waits for.
constexpr int kDoorWaitMs = 10000;

// What to run: the program, its arguments after argv[0], its whole
// environment and the directory it starts in.
struct DoorLaunch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
};

// Whether `uid`/`gid` may run the program at `path` (every directory above
// it lets them through), asked of a child that has become them.
inline bool RunnableBy(const std::string& path, uid_t uid, gid_t gid) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program at `path` as another user can run it: itself, or, when the
// build tree sits in a directory only its owner may enter (a clone in
// `mktemp -d`), a copy in a directory of this test process that everyone
// may enter, removed when the process ends.
inline std::string ProgramFor(const std::string& path, uid_t uid, gid_t gid) {
  if (RunnableBy(path, uid, gid)) return path;
  struct Copies {
    std::string dir;
    std::map<std::string, std::string> made;
    ~Copies() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  };
  static Copies copies;
  if (auto it = copies.made.find(path); it != copies.made.end()) return it->second;
  if (copies.dir.empty()) {
    char tmpl[] = "/tmp/qn_programs_XXXXXX";
    if (!mkdtemp(tmpl) || chmod(tmpl, 0755) != 0) return path;
    copies.dir = tmpl;
  }
  const std::string copy = copies.dir + "/" + path.substr(path.rfind('/') + 1);
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || chmod(copy.c_str(), 0755) != 0) return path;
  copies.made.emplace(path, copy);
  return copy;
}

class DoorProcess {
 public:
  DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  ~DoorProcess() {
    for (const auto& r : redirects_)
      if (r.second >= 0) close(r.second);
    if (fd_ >= 0) close(fd_);
    if (terminal_ >= 0) close(terminal_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The caller on a pseudo-terminal that is the child's controlling
  // terminal and its standard input, output and error. `cooked` leaves the
  // terminal as a fresh one is (echo, line editing, signals), as some BBS
  // packages hand it over; otherwise it is raw.
  bool StartOnTerminal(const DoorLaunch& l, bool cooked = true) {
    if (!OpenTerminal()) return false;
    fd_ = terminal_;
    terminal_ = -1;
    return Spawn(l,
                 [slave = slave_, cooked, controlling = controlling_] { AttachTerminal(slave, cooked, controlling); });
  }

  // The next start runs the child as this user, with these groups and this
  // umask, once its terminal and line are set up (so a terminal is still
  // opened as the test's user, root's when the test runs as root).
  void RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}, mode_t mask = 022) {
    user_ = User{true, uid, gid, std::move(groups), mask};
  }
  // StartOnTerminal leaves the terminal the child's standard input, output
  // and error but not its controlling terminal, as "su -c" runs a command.
  void SetNoControllingTerminal() { controlling_ = false; }
  // The child's descriptor `child_fd` (standard output or error, say) is
  // `fd` instead, once its terminal and line are set up; `fd` stays the
  // caller's.
  void Redirect(int child_fd, int fd) {
    // A number of its own, far above those the line is given in the child.
    redirects_.push_back({child_fd, fcntl(fd, F_DUPFD_CLOEXEC, 100)});
  }

  // The caller on a socket the child inherits as descriptor `child_fd`
  // (3 or above). Standard input and output are /dev/null, or with
  // `terminal` a pseudo-terminal of their own that the caller never sees.
  // A `child_fd` of 0 or 1 makes the socket standard input and output.
  bool StartOnSocket(const DoorLaunch& l, int child_fd, bool terminal = false) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    if (terminal && !OpenTerminal()) return false;
    fd_ = sv[0];
    const int theirs = sv[1];
    if (small_buffers_) {
      int least = 1;
      setsockopt(theirs, SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &least, sizeof least);
    }
    const std::string slave = slave_;
    const bool ok = Spawn(l, [&] {
      AttachStdio(slave);
      if (child_fd <= 1) {  // the socket as standard input and output
        dup2(theirs, 0);
        dup2(theirs, 1);
        return;
      }
      // The descriptor without close-on-exec, wherever the socket was.
      if (theirs == child_fd)
        fcntl(child_fd, F_SETFD, 0);
      else
        dup2(theirs, child_fd);
    });
    close(theirs);
    return ok;
  }

  // The next StartOnSocket gives the line the least buffer the system allows.
  void SetSmallBuffers() { small_buffers_ = true; }

  // The child with no caller yet: standard input and output as for
  // StartOnSocket. The caller's line comes with Adopt, once the child has
  // connected to a listener of the test.
  bool StartWithoutLine(const DoorLaunch& l, bool terminal) {
    if (terminal && !OpenTerminal()) return false;
    const std::string slave = slave_;
    return Spawn(l, [&] { AttachStdio(slave); });
  }
  // Waits for the child to connect to `listener` and takes the connection
  // as the caller's line.
  bool Adopt(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kDoorWaitMs) != 1) return false;
    fd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }

  // Reads until `text` arrives after what was already matched.
  bool WaitFor(const std::string& text) { return read_until(fd_, seen_, mark_, text, kDoorWaitMs); }
  void Send(const std::string& keys) {
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Keys sent whether or not the line takes them now.
  void SendWithoutWaiting(const std::string& keys) { (void)send(fd_, keys.data(), keys.size(), MSG_DONTWAIT); }
  // Bytes the door has sent that we have not read.
  int Unread() const {
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  pid_t pid() const { return pid_; }
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }
  // The exit code, or -1 when the process is still there at the bound.
  int Exit() {
    const int code = exit_within(pid_, kDoorWaitMs);
    reaped_ = code >= 0;
    return code;
  }
  const std::string& seen() const { return seen_; }
  // Everything the line carried, once every writer of it has gone (a
  // terminal's master then reads what is left, then fails).
  const std::string& Drain() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kDoorWaitMs) <= 0) break;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return seen_;
  }
  // Whatever the line has within a short while; nothing for a closed line.
  std::string Pending() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) return "";
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
  // What the child wrote to its own terminal (StartOnSocket or
  // StartWithoutLine with `terminal`) so far, without waiting.
  std::string TerminalOutput() { return terminal_ < 0 ? "" : ReadAvailable(terminal_); }

 private:
  bool OpenTerminal() {
    PseudoTerminal pty;
    if (!pty.ok()) return false;
    terminal_ = pty.take_master();
    slave_ = pty.name();
    return true;
  }
  // In the child: the terminal becomes its controlling terminal and its
  // standard input, output and error. Made raw in the child, since the
  // master reads as hung up while no one has the terminal open.
  static void AttachTerminal(const std::string& slave, bool cooked, bool controlling = true) {
    setsid();
    int s = open(slave.c_str(), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
    if (s < 0) _exit(120);
    if (!cooked) {
      termios t{};
      tcgetattr(s, &t);
      cfmakeraw(&t);
      tcsetattr(s, TCSANOW, &t);
    }
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
  }

  // In the child: standard input, output and error on the child's own
  // terminal (raw), or on /dev/null when it has none.
  static void AttachStdio(const std::string& slave) {
    if (!slave.empty()) return AttachTerminal(slave, false);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }

  bool Spawn(const DoorLaunch& l, const std::function<void()>& setup) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env = l.env;
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args;
    args.push_back(l.program.substr(l.program.rfind('/') + 1));
    args.insert(args.end(), l.args.begin(), l.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string program = user_.set ? ProgramFor(l.program, user_.uid, user_.gid) : l.program;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setup();
      for (const auto& [to, from] : redirects_) dup2(from, to);
      if (user_.set) {
        if (setgroups(user_.groups.size(), user_.groups.data()) != 0 || setgid(user_.gid) != 0 ||
            setuid(user_.uid) != 0)
          _exit(123);
        umask(user_.mask);
      }
      if (chdir(l.cwd.c_str()) != 0) _exit(121);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(122);
    }
    return true;
  }

  struct User {
    bool set = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    mode_t mask = 022;
  };
  User user_;
  bool controlling_ = true;
  std::vector<std::pair<int, int>> redirects_;
  int fd_ = -1;
  int terminal_ = -1;  // the child's own terminal, when the caller is elsewhere
  std::string slave_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool small_buffers_ = false;
  std::string seen_;
  std::size_t mark_ = 0;
};

// The real quintle from its welcome screen to a game quit at once: the
// caller left at the play-again prompt. It asserts; a test calls it inside
// ASSERT_NO_FATAL_FAILURE to stop at what failed.
inline void quit_the_first_game(DoorProcess& n) {
  ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)")) << n.seen();
}
