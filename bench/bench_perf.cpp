// The door against the physical limit, measured side by side in one run:
// CPU per full-screen redraw and CPU and latency per key over a scripted
// game, each against a program that reads a byte and writes an equal-size
// update in one write; system calls per key in the steady state; start-up to
// the whole welcome screen against a static program that writes the same
// bytes, for the door as built here and as the Debian package links it; the
// memory of a node in the middle of a game, for both builds. These machines
// are shared and noisy, so the figures of record are ratios over
// interleaved runs.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_node.h"

namespace {

using Clock = std::chrono::steady_clock;
double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

using namespace bench;
constexpr int kRuns = 9;
// The measured program and this driver each on a processor of its own,
// the same ones for the door and its limit, so that neither figure picks
// up migrations or another process's caches.
constexpr int kProgramCpu = 2, kDriverCpu = 3;

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu % CPU_SETSIZE, &set);
  sched_setaffinity(0, sizeof set, &set);  // best effort: fewer processors, no pinning
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_perf: %s\n", what.c_str());
  std::exit(1);
}

// A program with the caller's line on a pseudo-terminal as its standard
// input, output and error.
class Node {
 public:
  // Confined as a BBS runs it, unless `extra_env` says otherwise.
  explicit Node(std::vector<std::string> args, const std::string& dir, std::vector<std::string> extra_env = {}) {
    std::string slave;
    fd_ = OpenTerminal(&slave);
    if (fd_ < 0) Fail("pty");
    extra_env.push_back("KV_CONSOLE=none");
    start_ = Clock::now();
    pid_ = StartOnTerminal(slave, std::move(args), DoorEnvironment(extra_env, {"QUINTLE_NO_CONFINE"}), dir,
                           [] { PinTo(kProgramCpu); });
  }
  ~Node() {
    if (fd_ >= 0) close(fd_);
    Reap(pid_, 2000);
  }
  // Reads until `text` has arrived after what was matched before, or (with
  // text empty) until `bytes` more bytes have come; the time of the read that
  // completed it.
  Clock::time_point WaitFor(const std::string& text, std::size_t bytes = 0) {
    for (;;) {
      if (!text.empty()) {
        const std::size_t f = seen_.find(text, mark_);
        if (f != std::string::npos) {
          mark_ = f + text.size();
          return last_read_;
        }
      } else if (seen_.size() - mark_ >= bytes) {
        mark_ += bytes;
        return last_read_;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) Fail("waiting for the caller's screen");
      char buf[65536];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) Fail("reading the caller's line");
      last_read_ = Clock::now();
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& keys) {
    sent_at_ = Clock::now();
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Fail("write");
  }
  // The scheduler's run time of the process so far, in microseconds.
  double RunUs() const {
    std::ifstream sched("/proc/" + std::to_string(pid_) + "/schedstat");
    double ns = -1;
    sched >> ns;
    return ns / 1000.0;
  }
  std::size_t received() const { return seen_.size(); }
  std::size_t mark() const { return mark_; }
  const std::string& seen() const { return seen_; }
  Clock::time_point start() const { return start_; }
  pid_t pid() const { return pid_; }
  Clock::time_point sent_at() const { return sent_at_; }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
  Clock::time_point start_, last_read_, sent_at_;
};

struct Step {
  std::string key;
  std::vector<std::string> ends;  // what ends the update the key causes, in order
};

// Twelve whole turns from the roll prompt: every key but the game's last
// entry, which writes the data files and is no key a caller waits on often.
std::vector<Step> Script() {
  std::vector<Step> s;
  for (int turn = 1; turn <= 12; ++turn) {
    s.push_back({"\r", {kKeep, "\x18"}});
    s.push_back({"\r", {" Rolling Second Roll", kKeep, "\x18"}});
    s.push_back({"\r", {" Rolling Third Roll", kChoose}});
    s.push_back({"\r", {kRoll}});
  }
  return s;
}

// Past the welcome screen to the first roll prompt.
void ToFirstRoll(Node& n) {
  n.WaitFor(kWelcomeEnd);
  n.Send("\r");
  n.WaitFor(kRoll);
}

// The script's first `count` keys, each waited on to the end of its update.
void PlaySteps(Node& n, std::size_t count) {
  const std::vector<Step> script = Script();
  for (std::size_t i = 0; i < count && i < script.size(); ++i) {
    n.Send(script[i].key);
    for (const std::string& e : script[i].ends) n.WaitFor(e);
  }
}

// Leaves the game for the play-again question, which ends every run.
void Quit(Node& n) {
  n.Send("Q");
  n.WaitFor(kAgain);
}

struct KeyRun {
  double cpu_us_per_key = 0;
  double p50_us = 0;
  std::vector<std::size_t> sizes;  // bytes of each key's update
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

KeyRun DoorKeys(const TempDir& dir) {
  Node n({QN_BUILD_DIR "/game/quintle", dir.path() + "/"}, dir.path());
  ToFirstRoll(n);
  KeyRun r;
  std::vector<double> lat;
  const double cpu0 = n.RunUs();
  std::size_t at = n.mark();
  for (const Step& s : Script()) {
    n.Send(s.key);
    Clock::time_point done{};
    for (const std::string& e : s.ends) done = n.WaitFor(e);
    lat.push_back(Us(done - n.sent_at()));
    r.sizes.push_back(n.mark() - at);
    at = n.mark();
  }
  r.cpu_us_per_key = (n.RunUs() - cpu0) / static_cast<double>(lat.size());
  r.p50_us = Median(lat);
  Quit(n);
  return r;
}

KeyRun LimitKeys(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> args{QN_BUILD_DIR "/bench/limit_key"};
  for (std::size_t z : sizes) args.push_back(std::to_string(z));
  Node n(args, "/");
  usleep(20000);  // started and waiting in its first read
  KeyRun r;
  std::vector<double> lat;
  const double cpu0 = n.RunUs();
  for (std::size_t z : sizes) {
    n.Send("\r");
    lat.push_back(Us(n.WaitFor("", z) - n.sent_at()));
  }
  r.cpu_us_per_key = (n.RunUs() - cpu0) / static_cast<double>(lat.size());
  r.p50_us = Median(lat);
  return r;
}

struct Spread {
  double min, median, max;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void Report(const char* what, const char* unit, const std::vector<double>& door, const std::vector<double>& limit,
            double target_ratio, const char* target_name = "target", const char* door_name = "quintle",
            const char* limit_name = "limit") {
  std::vector<double> ratio;
  for (std::size_t i = 0; i < door.size(); ++i) ratio.push_back(door[i] / limit[i]);
  const Spread d = SpreadOf(door), l = SpreadOf(limit), r = SpreadOf(ratio);
  std::printf("%s: %s %.1f/%.1f/%.1f %s, %s %.1f/%.1f/%.1f %s (min/median/max of %zu interleaved runs)\n", what,
              door_name, d.min, d.median, d.max, unit, limit_name, l.min, l.median, l.max, unit, door.size());
  std::printf("  ratio %.2f/%.2f/%.2f; %s <= %.2f: %s\n", r.min, r.median, r.max, target_name, target_ratio,
              r.median <= target_ratio ? "MET" : "NOT MET");
}

// A full-screen redraw: the R key at the roll prompt, `count` times after
// two that settle the caches; the bytes of one, as the distance between the
// prompts of two redraws.
struct RedrawRun {
  double cpu_us = 0;
  std::size_t bytes = 0;
};
RedrawRun DoorRedraws(const TempDir& dir, int count) {
  Node n({QN_BUILD_DIR "/game/quintle", dir.path() + "/"}, dir.path());
  ToFirstRoll(n);
  RedrawRun r;
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = n.mark();
    n.Send("R");
    n.WaitFor(kRoll);
    r.bytes = n.mark() - at;
  }
  const double cpu0 = n.RunUs();
  for (int i = 0; i < count; ++i) {
    const std::size_t at = n.mark();
    n.Send("R");
    n.WaitFor(kRoll);
    if (n.mark() - at != r.bytes) Fail("the redraws differ in size");
  }
  r.cpu_us = (n.RunUs() - cpu0) / count;
  Quit(n);
  return r;
}

void CpuPerRedraw() {
  constexpr int kRedraws = 20;
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  const std::size_t bytes = DoorRedraws(dir, 2).bytes;  // creates the data files and warms the caches
  std::vector<double> door, limit;
  for (int run = 0; run < kRuns; ++run) {
    door.push_back(DoorRedraws(dir, kRedraws).cpu_us);
    limit.push_back(LimitKeys(std::vector<std::size_t>(kRedraws, bytes)).cpu_us_per_key);
  }
  std::printf("(a full-screen redraw is %zu bytes)\n", bytes);
  Report("CPU per full-screen redraw (scheduler run time)", "us", door, limit, 1.5);
}

void CpuAndLatencyPerKey() {
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  DoorKeys(dir);  // creates the data files and warms the caches
  std::vector<double> door_cpu, limit_cpu, door_p50, limit_p50;
  for (int run = 0; run < kRuns; ++run) {
    const KeyRun d = DoorKeys(dir);
    const KeyRun l = LimitKeys(d.sizes);
    door_cpu.push_back(d.cpu_us_per_key);
    limit_cpu.push_back(l.cpu_us_per_key);
    door_p50.push_back(d.p50_us);
    limit_p50.push_back(l.p50_us);
  }
  Report("CPU per key (scheduler run time)", "us", door_cpu, limit_cpu, 1.1);
  Report("key latency p50", "us", door_p50, limit_p50, 1.5);
}

// System calls per key in the steady state: between the read that takes a key
// from the caller's line and the next one, everything but reads and writes of
// the line, over the turns of a game after the first.
void SyscallsPerKey() {
  if (access("/usr/bin/strace", X_OK) != 0) {
    std::printf("system calls per key: strace not present (target <= 1 besides the read and the write)\n");
    return;
  }
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  const std::string trace = dir / "trace.txt";
  {
    Node n({"/usr/bin/strace", "-q", "-o", trace, QN_BUILD_DIR "/game/quintle", dir.path() + "/"}, dir.path());
    ToFirstRoll(n);
    PlaySteps(n, Script().size());
    Quit(n);
  }
  std::ifstream in(trace);
  std::string line;
  std::vector<int> per_key;
  std::map<std::string, int> names;
  // The line's descriptors: the one a key is read from, the one the screen
  // goes out on.
  std::string in_fd, out_fd;
  bool counting = false;
  int keys = 0;
  auto fd_of = [](const std::string& l) { return l.substr(l.find('(') + 1, l.find(',') - l.find('(') - 1); };
  while (std::getline(in, line)) {
    if (line.rfind("read(", 0) == 0 && line.find(", \"\\r\", ") != std::string::npos) {
      in_fd = fd_of(line);
      ++keys;
      counting = keys > 9;  // the welcome key and two turns settle the caches
      if (counting) per_key.push_back(0);
      continue;
    }
    if (line.rfind("read(", 0) == 0 && line.find(", \"Q\", ") != std::string::npos) counting = false;
    if (out_fd.empty() && line.rfind("write(", 0) == 0 && line.find("\\33[") != std::string::npos) out_fd = fd_of(line);
    if (!counting || line.find('(') == std::string::npos) continue;
    const std::string name = line.substr(0, line.find('('));
    if ((name == "read" && fd_of(line) == in_fd) || (name == "write" && fd_of(line) == out_fd)) continue;
    ++per_key.back();
    ++names[name];
  }
  if (per_key.empty()) {
    std::printf("system calls per key: no key reads found in the trace\n");
    return;
  }
  std::vector<double> v(per_key.begin(), per_key.end());
  const Spread s = SpreadOf(v);
  std::string which;
  for (const auto& [name, count] : names) which += " " + name + " " + std::to_string(count);
  std::printf(
      "system calls per key besides the line's read and write: min %.0f, median %.0f, max %.0f over %zu keys;"
      " target <= 1: %s\n  (%s )\n",
      s.min, s.median, s.max, v.size(), s.max <= 1 ? "MET" : "NOT MET", which.c_str());
}

// The wall time from fork to the whole welcome screen; *cpu_us, when
// given, the program's run time by then (the fork's child included).
double StartOnce(const std::vector<std::string>& args, const std::string& dir, std::string* welcome,
                 const std::vector<std::string>& extra_env = {}, double* cpu_us = nullptr) {
  Node n(args, dir, extra_env);
  const Clock::time_point done = n.WaitFor(kWelcomeEnd);
  if (cpu_us) *cpu_us = n.RunUs();
  if (welcome) *welcome = n.seen().substr(0, n.mark());
  return Us(done - n.start());
}

void StartUp() {
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  std::string welcome;
  const std::vector<std::string> door{QN_BUILD_DIR "/game/quintle", dir.path() + "/"};
  StartOnce(door, dir.path(), &welcome);  // creates the data files
  dir.Write("welcome.bin", welcome);
  const std::vector<std::string> limit{QN_BUILD_DIR "/bench/limit_start", dir / "welcome.bin"};
  // The door as the Debian package links it: the C++ runtime and ncurses
  // shared. Its screen must be the static door's to the byte.
  const std::vector<std::string> shared{QN_BUILD_DIR "/bench/shared/quintle", dir.path() + "/"};
  std::string shared_welcome;
  StartOnce(shared, dir.path(), &shared_welcome);
  if (shared_welcome != welcome) Fail("the shared build's welcome screen differs from the static build's");
  std::vector<double> d, sh, l, u, dcpu, ucpu;
  for (int run = 0; run < 4 * kRuns; ++run) {
    double cpu = 0;
    d.push_back(StartOnce(door, dir.path(), nullptr, {}, &cpu));
    dcpu.push_back(cpu);
    sh.push_back(StartOnce(shared, dir.path(), nullptr));
    l.push_back(StartOnce(limit, dir.path(), nullptr));
    u.push_back(StartOnce(door, dir.path(), nullptr, {"QUINTLE_NO_CONFINE=1"}, &cpu));
    ucpu.push_back(cpu);
  }
  std::printf("(the welcome screen is %zu bytes)\n", welcome.size());
  Report("start-up, fork+exec to the whole welcome screen at the caller", "us", d, l, 1.5);
  // No target of its own: held to the static build's for the record of
  // what the package's linking costs.
  Report("start-up of the package's build (every library shared), same rounds", "us", sh, l, 1.5,
         "no target of its own; the static build's target");
  std::vector<double> cost;
  for (std::size_t i = 0; i < d.size(); ++i) cost.push_back(sh[i] / d[i]);
  const Spread c = SpreadOf(cost);
  std::printf("  shared against static: %.2f/%.2f/%.2f times (no target of its own)\n", c.min, c.median, c.max);
  // What confining itself costs the door on every call: the wall time as
  // above, and the run time by then, which other load on the machine moves
  // less.
  Report("start-up confined against QUINTLE_NO_CONFINE=1, same rounds", "us", d, u, 1.05, "target", "confined",
         "unconfined");
  Report("start-up run time by the welcome screen, confined against unconfined", "us", dcpu, ucpu, 1.05, "target",
         "confined", "unconfined");
}

// Private_Dirty and the high-water mark of a node in the middle of a game,
// for the door as built here and as the Debian package links it, in
// interleaved rounds.
struct NodeMemory {
  PrivateDirty dirty;
  long hwm_kb = 0;
};
NodeMemory MemoryOnce(const std::string& program, const TempDir& dir) {
  Node n({program, dir.path() + "/"}, dir.path());
  ToFirstRoll(n);
  PlaySteps(n, Script().size() / 2);
  NodeMemory m;
  m.dirty = PrivateDirtyOf(n.pid());
  m.hwm_kb = VmHwmOf(n.pid());
  Quit(n);
  return m;
}

void Memory() {
  constexpr long kTargetKb = 136;
  TempDir dir;
  WriteDoorFiles(dir, kDorinfo);
  sync();  // the freshly linked binaries' pages clean, so they count as shared
  // The package's build has no target of its own: its shared libraries'
  // relocated data alone is larger than the target. It is held to the
  // default build's for the record.
  const struct {
    const char* what;
    std::string program;
    const char* target;
  } builds[] = {{"static (default) build", QN_BUILD_DIR "/game/quintle", "target"},
                {"package's build (every library shared)", QN_BUILD_DIR "/bench/shared/quintle",
                 "no target of its own; the default build's target"}};
  std::vector<double> all[2], anon[2], hwm[2];
  for (int run = 0; run < kRuns; ++run) {
    for (int b = 0; b < 2; ++b) {
      const NodeMemory m = MemoryOnce(builds[b].program, dir);
      all[b].push_back(static_cast<double>(m.dirty.all_kb));
      anon[b].push_back(static_cast<double>(m.dirty.anonymous_kb));
      hwm[b].push_back(static_cast<double>(m.hwm_kb));
    }
  }
  for (int b = 0; b < 2; ++b) {
    const Spread a = SpreadOf(all[b]), p = SpreadOf(anon[b]), h = SpreadOf(hwm[b]);
    std::printf(
        "memory in the middle of a game, %s: Private_Dirty of all mappings %.0f/%.0f/%.0f kB"
        " (anonymous %.0f/%.0f/%.0f kB), VmHWM %.0f/%.0f/%.0f kB (min/median/max of %d runs, after sync);"
        " %s all mappings <= %ld kB: %s\n",
        builds[b].what, a.min, a.median, a.max, p.min, p.median, p.max, h.min, h.median, h.max, kRuns, builds[b].target,
        kTargetKb, a.median <= static_cast<double>(kTargetKb) ? "MET" : "NOT MET");
  }
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  PinTo(kDriverCpu);
  CpuPerRedraw();
  CpuAndLatencyPerKey();
  SyscallsPerKey();
  StartUp();
  Memory();
  return 0;
}
