// What the benchmarks share: the door's screen texts they wait for, the
// data files of a node, and a program started with the caller's line on a
// pseudo-terminal as its standard input, output and error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "game_files.h"
#include "pseudo_terminal.h"

namespace bench {

inline const std::string kWelcome = "Welcome to that old classic Quintle";
inline const std::string kWelcomeEnd = " to continue";
inline const std::string kRoll = " Enter to roll dice - Q/Quit";
inline const std::string kKeep = " Select Dice to Keep with Spacebar - Enter to Roll";
inline const std::string kChoose = " Choose Your Score - Enter To Select";
inline const std::string kAgain = " Play Again (Y/N)";

// The DORINFO1.DEF of a remote caller with time for any number of games.
inline const std::string kDorinfo = remote_dorinfo("ANN", "SMITH", 600);

// A pseudo-terminal of 80 by 25; its master, or -1.
inline int OpenTerminal(std::string* slave) {
  PseudoTerminal pty({.rows = 25, .cols = 80});
  *slave = pty.name();
  return pty.ok() ? pty.take_master() : -1;
}

// Starts `args` in `dir` with the terminal `slave` as its controlling
// terminal and standard descriptors; `in_child` runs in the child first. A
// program name without a slash is looked for in /usr/bin.
inline pid_t StartOnTerminal(const std::string& slave, std::vector<std::string> args, std::vector<std::string> env,
                             const std::string& dir, const std::function<void()>& in_child = {}) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string program = args[0].find('/') != std::string::npos ? args[0] : "/usr/bin/" + args[0];
  const pid_t pid = fork();
  if (pid == 0) {
    if (in_child) in_child();
    setsid();
    const int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(120);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
    if (chdir(dir.c_str()) != 0) _exit(121);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(122);
  }
  return pid;
}

// Waits up to `ms` for `pid` to end, then kills it.
inline void Reap(pid_t pid, int ms) {
  if (pid <= 0 || exit_within(pid, ms) >= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Private_Dirty of a process in kB: of every mapping, and of the anonymous
// ones alone (heap, stack, anonymous maps), so that pages of a freshly
// linked binary still dirty in the page cache are not counted as the node's.
struct PrivateDirty {
  long all_kb = 0, anonymous_kb = 0;
};
inline PrivateDirty PrivateDirtyOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  PrivateDirty r;
  bool anonymous = false;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string first;
    w >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {  // a mapping's header
      std::string perms, offset, dev, inode, path;
      w >> perms >> offset >> dev >> inode >> path;
      anonymous = path.empty() || (path[0] == '[' && path != "[vdso]" && path != "[vvar]" && path != "[vsyscall]");
    } else if (first == "Private_Dirty:") {
      long kb = 0;
      w >> kb;
      r.all_kb += kb;
      if (anonymous) r.anonymous_kb += kb;
    }
  }
  return r;
}

// VmHWM of a process in kB: the most it ever had resident.
inline long VmHwmOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace bench
