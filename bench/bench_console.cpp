// The sysop's console path of a real quintle node: the write calls and bytes
// that one full playing screen costs on a console that reads, and what a
// console that never reads does to the caller (the playing screen still
// arrives, and the node ends soon after the caller hangs up).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_node.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using namespace bench;
// The program measured; another build's may be given as the argument.
std::string g_quintle = QN_BUILD_DIR "/game/quintle";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_console: %s failed\n", what);
  std::exit(1);
}

int OpenMaster(std::string* slave) {
  const int fd = OpenTerminal(slave);
  if (fd < 0) Fail("pty");
  return fd;
}

// A quintle with the caller on one pseudo-terminal and the sysop's console
// on another, which is read only while `read_console` is set.
class Node {
 public:
  Node(const std::string& dir, bool read_console, const std::vector<std::string>& wrapper = {})
      : read_console_(read_console) {
    std::string caller_slave;
    caller_ = OpenMaster(&caller_slave);
    console_ = OpenMaster(&console_slave_);
    // The console is full before the node starts: the first byte waits.
    if (!read_console) fill_terminal(console_slave_);
    std::vector<std::string> args = wrapper;
    args.push_back(g_quintle);
    args.push_back(dir + "/");
    pid_ = StartOnTerminal(
        caller_slave, std::move(args),
        DoorEnvironment({"KV_CONSOLE=" + console_slave_, "TERM=xterm", "LC_ALL=C.UTF-8"}, {"TERM=", "LC_", "LANG"}),
        dir);
  }
  ~Node() {
    if (caller_ >= 0) close(caller_);
    close(console_);
    if (pid_ > 0 && Exit(2000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads the caller's line (and the console, when it is read) until `text`
  // arrives at the caller; false after `ms`.
  bool WaitFor(const std::string& text, int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const std::size_t f = seen_.find(text, mark_);
      if (f != std::string::npos) {
        mark_ = f + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{caller_, POLLIN, 0}, {console_, static_cast<short>(read_console_ ? POLLIN : 0), 0}};
      if (poll(p, 2, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      if (p[1].revents & POLLIN) {
        if (read(console_, buf, sizeof buf) <= 0) Fail("reading the console");
      }
      if (p[0].revents & POLLIN) {
        const ssize_t n = read(caller_, buf, sizeof buf);
        if (n <= 0) Fail("reading the caller's line");
        seen_.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  void Send(const std::string& keys) {
    if (write(caller_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Fail("write");
  }
  void HangUp() {
    close(caller_);
    caller_ = -1;
  }
  // The exit status, or -1 when the node is still there after `ms`.
  int Exit(int ms) {
    const int code = exit_within(pid_, ms);
    if (code < 0) return -1;
    pid_ = -1;
    return code >= 1000 ? 128 + code - 1000 : code;
  }
  const std::string& console_path() const { return console_slave_; }

 private:
  bool read_console_;
  int caller_ = -1, console_ = -1;
  std::string console_slave_;
  pid_t pid_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
};

// strace -y names each descriptor's file: "write(5</dev/pts/3>, ..."
void ConsoleWritesPerScreen() {
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("console write calls per playing screen: strace not present\n");
    return;
  }
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  const std::string trace = dir / "trace.txt";
  std::string console;
  {
    Node n(dir.path(), true, {"strace", "-f", "-q", "-y", "-e", "trace=read,write", "-o", trace});
    console = n.console_path();
    if (!n.WaitFor(kWelcome)) Fail("the welcome screen");
    usleep(200 * 1000);  // the console shows the welcome screen before the key
    n.Send("\r");        // the playing screen
    if (!n.WaitFor(kRoll)) Fail("the playing screen");
    usleep(200 * 1000);
    n.Send("R");  // and the same again as a redraw
    if (!n.WaitFor(kRoll)) Fail("the redraw");
    usleep(200 * 1000);
    n.HangUp();
  }
  // The console writes after each key read from the caller's line, up to
  // the next read from that line.
  std::ifstream in(trace);
  std::string line, line_fd;
  std::vector<int> writes;
  std::vector<long> bytes;
  bool counting = false;
  const std::string on_console = "<" + console + ">";
  while (std::getline(in, line)) {
    const std::size_t r = line.find("read(");
    if (r != std::string::npos && line.find(on_console) == std::string::npos &&
        (line.find("\"\\r\"") != std::string::npos || line.find("\"R\"") != std::string::npos)) {
      line_fd = line.substr(r + 5, line.find(',', r) - r - 5);
      writes.push_back(0);
      bytes.push_back(0);
      counting = true;
      continue;
    }
    if (r != std::string::npos && !line_fd.empty() && line.find("read(" + line_fd + ",") != std::string::npos)
      counting = false;
    const std::size_t w = line.find("write(");
    if (counting && w != std::string::npos &&
        line.substr(w + 6, line.find(',', w) - w - 6).find(on_console) != std::string::npos) {
      ++writes.back();
      const std::size_t eq = line.rfind("= ");
      if (eq != std::string::npos) bytes.back() += std::atol(line.c_str() + eq + 2);
    }
  }
  for (std::size_t i = 0; i < writes.size() && i < 2; ++i)
    std::printf("console write calls for the playing screen %s: %d (%ld bytes) (target at most 2): %s\n",
                i == 0 ? "after the welcome key" : "redrawn by R", writes[i], bytes[i],
                writes[i] <= 2 ? "MET" : "NOT MET");
}

void StalledConsole() {
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  Node n(dir.path(), false);
  const auto start = Clock::now();
  if (!n.WaitFor(kWelcome, 5000)) {
    std::printf("console that never reads: the caller's welcome screen never came (node stuck)\n");
    return;
  }
  n.Send("\r");
  if (!n.WaitFor(kRoll, 5000)) {
    std::printf("console that never reads: the caller's playing screen never came (node stuck)\n");
    return;
  }
  const double screen = Ms(Clock::now() - start);
  const auto hung_up = Clock::now();
  n.HangUp();
  const int code = n.Exit(10000);
  const double end_ms = Ms(Clock::now() - hung_up);
  std::printf(
      "console that never reads: the caller's playing screen after %.1f ms; hang-up to the node's end %.1f ms "
      "(exit %d) (target: the end within 1000 ms, exit 0): %s\n",
      screen, end_ms, code, code == 0 && end_ms < 1000 ? "MET" : "NOT MET");
}

// An end before the drop file is read, in stdio mode without KV_CONSOLE:
// what reaches the caller, and how long the program takes to end.
void EarlyEnds() {
  constexpr int kRuns = 50;
  TempDir dir;
  WriteConfig(dir);
  std::vector<std::string> env = DoorEnvironment({"TERM=xterm"});
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string arg = dir.path() + "/";
  std::string name = "quintle";
  char* argv[] = {name.data(), const_cast<char*>(arg.c_str()), nullptr};
  double total_ms = 0, cpu_ms = 0;
  std::size_t bytes = 0;
  int code = -1;
  for (int i = 0; i < kRuns; ++i) {
    std::string slave;
    const int master = OpenMaster(&slave);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int s = open(slave.c_str(), O_RDWR);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      if (s > 2) close(s);
      execve(g_quintle.c_str(), argv, envp.data());
      _exit(122);
    }
    char buf[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes += static_cast<std::size_t>(n);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    total_ms += Ms(Clock::now() - start);
    cpu_ms += (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(master);
  }
  std::printf(
      "early end (no drop file, stdio mode, no KV_CONSOLE): exit %d, %.2f ms a run "
      "(%.2f ms of CPU), %.0f bytes to the caller a run (target exit 9, 0 bytes): %s\n",
      code, total_ms / kRuns, cpu_ms / kRuns, static_cast<double>(bytes) / kRuns,
      code == 9 && bytes == 0 ? "MET" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1) g_quintle = argv[1];
  ConsoleWritesPerScreen();
  StalledConsole();
  EarlyEnds();
  return 0;
}
