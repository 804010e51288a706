// The game as a BBS node runs it, over a pseudo-terminal: start-up to the
// first byte at the caller, the time from a key to the end of the screen
// update it causes, memory during a game, the CPU of a node idling at a
// key wait, and the write calls for one playing screen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_node.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using namespace bench;

// A quintle with the caller on a pseudo-terminal, optionally under a
// wrapper such as strace.
class Node {
 public:
  Node(const std::string& dir, const std::vector<std::string>& wrapper = {}) {
    std::string slave;
    fd_ = OpenTerminal(&slave);
    if (fd_ < 0) Fail("pty");
    std::vector<std::string> args = wrapper;
    args.push_back(QN_BUILD_DIR "/game/quintle");
    args.push_back(dir + "/");
    start_ = Clock::now();
    pid_ = StartOnTerminal(slave, std::move(args), DoorEnvironment({"KV_CONSOLE=none"}), dir);
  }
  ~Node() {
    if (fd_ >= 0) close(fd_);
    Reap(pid_, 2000);
  }
  static void Fail(const char* what) {
    std::fprintf(stderr, "bench_game: %s failed\n", what);
    std::exit(1);
  }
  // Reads until every marker has arrived in order; the time of the read
  // that completed the last one.
  Clock::time_point WaitFor(const std::vector<std::string>& markers) {
    std::size_t at = mark_;
    std::size_t k = 0;
    for (;;) {
      while (k < markers.size()) {
        std::size_t f = seen_.find(markers[k], at);
        if (f == std::string::npos) break;
        at = f + markers[k].size();
        ++k;
      }
      if (k == markers.size()) {
        mark_ = at;
        return last_read_;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) Fail("waiting for the caller's screen");
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) Fail("reading the caller's line");
      last_read_ = Clock::now();
      if (first_byte_ == Clock::time_point{}) first_byte_ = last_read_;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& keys) {
    sent_at_ = Clock::now();
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Fail("write");
  }
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }
  pid_t pid() const { return pid_; }
  Clock::time_point start() const { return start_; }
  Clock::time_point first_byte() const { return first_byte_; }
  Clock::time_point sent_at() const { return sent_at_; }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
  Clock::time_point start_, first_byte_, last_read_, sent_at_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

const char* Verdict(bool met) { return met ? "MET" : "NOT MET"; }

std::string ProcField(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
  return "?";
}

// utime + stime of a process in milliseconds, and its run time in
// microseconds from the scheduler, which counts finer than clock ticks.
std::pair<double, double> CpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::vector<std::string> f;
  std::string w;
  while (rest >> w) f.push_back(w);
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double cpu_ms = (std::stod(f[11]) + std::stod(f[12])) * tick_ms;  // fields 14 and 15
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double run_ns = -1;
  sched >> run_ns;
  return {cpu_ms, run_ns / 1000.0};
}

// One turn from the roll prompt: the key, and what ends the update it
// causes, in order.
struct Step {
  std::string key;
  std::vector<std::string> ends;
  const char* what;
};
std::vector<Step> Turn(bool last) {
  return {
      {"\r", {kKeep, "\x18"}, "roll"},
      {"\r", {" Rolling Second Roll", kKeep, "\x18"}, "keep"},
      {"\r", {" Rolling Third Roll", kChoose}, "keep"},
      {"\r", {last ? kAgain : kRoll}, last ? "last entry" : "entry"},
  };
}

void StartUp() {
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  std::vector<double> first_byte, welcome;
  for (int run = 0; run < 22; ++run) {
    Node n(dir.path());
    const Clock::time_point done = n.WaitFor({kWelcome});
    if (run > 0) {  // the first run creates the player and high-score files
      first_byte.push_back(Ms(n.first_byte() - n.start()));
      welcome.push_back(Ms(done - n.start()));
    }
    n.HangUp();
  }
  const double first = Percentile(first_byte, 0.5), shown = Percentile(welcome, 0.5);
  std::printf(
      "start-up, fork+exec to the first byte at the caller: median %.2f ms, max %.2f ms (%zu runs; target median < 20 "
      "ms): %s\n",
      first, Percentile(first_byte, 1.0), first_byte.size(), Verdict(first < 20));
  std::printf("start-up, fork+exec to the welcome text: median %.2f ms (target < 50 ms): %s\n", shown,
              Verdict(shown < 50));
}

void KeysMemoryAndIdle() {
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  std::vector<double> play, last_entry;
  std::string private_dirty, hwm;
  long anonymous_kb = -1;
  for (int game = 0; game < 6; ++game) {
    Node n(dir.path());
    n.WaitFor({kWelcome});
    n.Send("\r");  // the whole playing screen
    play.push_back(Ms(n.WaitFor({kRoll}) - n.sent_at()));
    for (int turn = 1; turn <= 13; ++turn) {
      for (const Step& s : Turn(turn == 13)) {
        n.Send(s.key);
        const double ms = Ms(n.WaitFor(s.ends) - n.sent_at());
        (std::string(s.what) == "last entry" ? last_entry : play).push_back(ms);
      }
      if (game == 0 && turn == 7) {
        anonymous_kb = PrivateDirtyOf(n.pid()).anonymous_kb;
        private_dirty = ProcField(n.pid(), "smaps_rollup", "Private_Dirty:");
        hwm = ProcField(n.pid(), "status", "VmHWM:");
      }
    }
    if (game == 0) {
      // Idle at the play-again prompt for ten seconds.
      const auto before = CpuOf(n.pid());
      usleep(10 * 1000 * 1000);
      const auto after = CpuOf(n.pid());
      const double run_ms = (after.second - before.second) / 1000.0;
      std::printf(
          "idle key wait, 10 s: utime+stime %.1f ms (clock-tick resolution), scheduler run time %.3f ms (target < 10 "
          "ms): %s\n",
          after.first - before.first, run_ms, Verdict(run_ms >= 0 && run_ms < 10));
    }
    n.HangUp();
  }
  const double p99 = Percentile(play, 0.99), last = Percentile(last_entry, 0.5);
  std::printf(
      "key to the end of its screen update, %zu keys of 6 whole games: median %.3f ms, p99 %.3f ms, max %.3f ms "
      "(target p99 < 2 ms): %s\n",
      play.size(), Percentile(play, 0.5), p99, Percentile(play, 1.0), Verdict(p99 < 2));
  std::printf(
      "  the game's last entry (statistics, high-score file and bulletins written): median %.3f ms, max %.3f ms "
      "(target median < 100 ms): %s\n",
      last, Percentile(last_entry, 1.0), Verdict(last < 100));
  std::printf(
      "memory in the middle of a game: anonymous Private_Dirty (heap, stack, anonymous maps) %ld kB (target < 1024 "
      "kB): %s; beside it, Private_Dirty of all mappings %s, VmHWM %s\n",
      anonymous_kb, Verdict(anonymous_kb >= 0 && anonymous_kb < 1024), private_dirty.c_str(), hwm.c_str());
}

void WritesPerScreen() {
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("write calls per playing screen (target 1): not measured, strace not present\n");
    return;
  }
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  const std::string trace = dir / "trace.txt";
  {
    Node n(dir.path(), {"strace", "-f", "-q", "-e", "trace=read,write", "-o", trace});
    n.WaitFor({kWelcome});
    n.Send("\r");  // the playing screen
    n.WaitFor({kRoll});
    n.Send("R");  // and the same again as a redraw
    n.WaitFor({kRoll});
    n.HangUp();
  }
  // The writes after each key read from the line, up to the next read
  // from it (the hang-up's end of file ends the last one, before the exit
  // path writes its log).
  std::ifstream in(trace);
  std::string line;
  std::vector<int> writes;
  std::vector<long> bytes;
  bool counting = false;
  std::string line_fd = "?";
  while (std::getline(in, line)) {
    const std::size_t r = line.find("read(");
    if (r != std::string::npos &&
        (line.find("\"\\r\"") != std::string::npos || line.find("\"R\"") != std::string::npos)) {
      line_fd = line.substr(r + 5, line.find(',', r) - r - 5);
      writes.push_back(0);
      bytes.push_back(0);
      counting = true;
      continue;
    }
    if (r != std::string::npos && line.find("read(" + line_fd + ",") != std::string::npos) counting = false;
    const std::size_t w = line.find("write(");
    if (counting && w != std::string::npos) {
      ++writes.back();
      const std::size_t eq = line.rfind("= ");
      if (eq != std::string::npos) bytes.back() += std::atol(line.c_str() + eq + 2);
    }
  }
  for (std::size_t i = 0; i < writes.size() && i < 2; ++i)
    std::printf("write calls for the playing screen %s: %d (%ld bytes) (target 1): %s\n",
                i == 0 ? "after the welcome key" : "redrawn by R", writes[i], bytes[i], Verdict(writes[i] == 1));
  if (writes.size() < 2) std::printf("write calls per playing screen (target 1): NOT MET, the screens were not seen\n");
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  StartUp();
  KeysMemoryAndIdle();
  WritesPerScreen();
  return 0;
}
