// Callers of the real quintle on many nodes at once, each visit ended
// normally, by a hang-up, or by SIGKILL at a key wait or 0-3 ms after a key,
// and what the callers saw finished, to hold the player file against. Plain
// POSIX, so that a test and a benchmark share it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "game/records.h"
#include "game_files.h"
#include "platform_fakes.h"

namespace visits {

// A bound, not a pause: every wait ends on what it waits for.
constexpr int kWaitMs = 10000;

inline const std::string kWelcomeEnd = " to continue";
inline const std::string kRoll = " Enter to roll dice - Q/Quit";
inline const std::string kKeep = " Select Dice to Keep with Spacebar - Enter to Roll";
inline const std::string kChoose = " Choose Your Score - Enter To Select";
inline const std::string kAgain = " Play Again (Y/N)";
inline const std::string kHallOfFame = "Quintle Hall Of Fame";

// Twelve callers shared by all nodes.
inline const std::vector<std::string>& Callers() {
  static const std::vector<std::string> names = {"Ann Smith", "Bob Jones", "Cy Young",    "Di Prince",
                                                 "Ed Wood",   "Flo Rida",  "Gus Grissom", "Hal Jordan",
                                                 "Ida Wells", "Jo March",  "Kit Carson",  "Lu Ming"};
  return names;
}

// How a visit ends.
enum class End { kNormal, kHangUp, kKill };

// What one visit's caller saw. A game is finished once its last key (the
// quit at the roll prompt) is sent; it is confirmed once "Play Again"
// follows. A finished game not confirmed was in play when the node was
// killed (or hung up on: then it must be saved all the same).
struct Outcome {
  std::string name;
  End end = End::kNormal;
  int confirmed = 0;
  std::int64_t confirmed_points = 0;
  int best_confirmed = 0;
  int in_flight = -1;  // the total of the game in play at the end, or -1
  int exit_code = 0;   // the process's; 1000 + signal when killed
  bool stuck = false;  // a wait ran into its bound
};

// A quintle node with the caller on a socket it inherits as descriptor 5.
class Node {
 public:
  Node(const std::string& program, const std::string& data_dir, const std::string& drop_dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    std::vector<std::string> env = DoorEnvironment({"KV_CONSOLE=none", "FOSSIL_PORT0=fd:5"});
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string name = "quintle", arg = drop_dir;
    char* argv[] = {name.data(), arg.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // The descriptor without close-on-exec, wherever the socket was.
      if (sv[1] == 5)
        fcntl(5, F_SETFD, 0);
      else
        dup2(sv[1], 5);
      if (chdir(data_dir.c_str()) != 0) _exit(121);
      execve(program.c_str(), argv, envp.data());
      _exit(122);
    }
    close(sv[1]);
    fd_ = sv[0];
  }
  ~Node() {
    HangUp();
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool started() const { return pid_ > 0 && fd_ >= 0; }
  // Reads until `text` arrives after what was matched before.
  bool WaitFor(const std::string& text) { return read_until(fd_, seen_, mark_, text, kWaitMs); }
  void Send(const std::string& keys) {
    if (fd_ >= 0 && write(fd_, keys.data(), keys.size()) < 0) HangUp();
  }
  // The card's total cell as the caller's screen shows it.
  int CardTotal() {
    screen_.Feed(seen_.substr(fed_));
    fed_ = seen_.size();
    const std::string cell = screen_.Text(76, 14, 3);
    const std::size_t digit = cell.find_first_not_of(' ');
    return digit == std::string::npos ? 0 : std::atoi(cell.c_str() + digit);
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Kill() { kill(pid_, SIGKILL); }
  // The exit code (1000 + the signal of a killed node), or -1 at the bound.
  int Exit() {
    const int code = exit_within(pid_, kWaitMs);
    reaped_ = code >= 0;
    return code;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string seen_;
  std::size_t mark_ = 0;
  std::size_t fed_ = 0;  // how much of seen_ the screen has been fed
  Screen screen_;
};

// One visit of `name` on the node whose drop file lives in `drop_dir`
// (inside `data_dir`). Each game is a few turns, quit at the roll prompt;
// the visit ends as `end` says at a key chosen at random (each key with a
// chance of 1 in `chance`): for a kill, 0-3 ms after that key or once the
// next prompt is there; for a hang-up, instead of that key or 0-3 ms after
// it. A visit that reaches its end first ends normally.
inline Outcome Visit(const std::string& program, const std::string& data_dir, const std::string& drop_dir,
                     const std::string& name, End end, int chance, std::mt19937& rng) {
  Outcome o;
  o.name = name;
  o.end = end;
  const std::size_t space = name.find(' ');
  WriteFile(data_dir + "/" + drop_dir + "DORINFO1.DEF", remote_dorinfo(name.substr(0, space), name.substr(space + 1)));
  Node n(program, data_dir, drop_dir);
  if (!n.started()) {
    o.stuck = true;
    return o;
  }
  const bool after_key = rng() % 2 == 0;
  const int delay_us = static_cast<int>(rng() % 3001);
  bool over = false;
  bool ended = false;  // by `end`, not at the visit's own end
  int pending = -1;    // the total of a game whose last key is sent
  // Sends `k` unless this is where the visit ends; false once it has.
  auto key = [&](const std::string& k, const std::string& next_prompt) {
    if (over) return false;
    if (end == End::kNormal || rng() % static_cast<unsigned>(chance) != 0) {
      n.Send(k);
      return true;
    }
    over = true;
    ended = true;
    if (end == End::kHangUp && !after_key) {
      n.HangUp();
      return false;
    }
    n.Send(k);
    if (k == "Q") pending = n.CardTotal();
    if (end == End::kKill && !after_key) {
      // At the next prompt, the node idle there.
      if (n.WaitFor(next_prompt) && next_prompt == kAgain) {
        ++o.confirmed;
        o.confirmed_points += pending;
        o.best_confirmed = std::max(o.best_confirmed, pending);
        pending = -1;
      }
    } else {
      usleep(static_cast<useconds_t>(delay_us));
    }
    if (end == End::kKill) n.Kill();
    n.HangUp();
    return false;
  };
  auto wait = [&](const std::string& text) {
    if (over) return false;
    if (n.WaitFor(text)) return true;
    o.stuck = true;
    over = true;
    return false;
  };
  if (wait(kWelcomeEnd) && key("\r", kRoll)) {
    for (int game = 0; !over; ++game) {
      const int turns = static_cast<int>(rng() % 3);
      for (int t = 0; t < turns && !over; ++t) {
        if (wait(kRoll) && key("\r", kKeep) && wait(kKeep) && key("\r", kKeep) && wait(kKeep) && key("\r", kChoose) &&
            wait(kChoose) && key("\r", kRoll)) {
        }
      }
      if (!wait(kRoll)) break;
      const int total = n.CardTotal();
      if (!key("Q", kAgain)) break;
      pending = total;
      if (!wait(kAgain)) break;
      ++o.confirmed;
      o.confirmed_points += total;
      o.best_confirmed = std::max(o.best_confirmed, total);
      pending = -1;
      const bool again = game < 3 && rng() % 3 != 0;
      if (!key(again ? "Y" : "N", again ? kRoll : kHallOfFame)) break;
      if (!again) {
        if (wait(kHallOfFame)) key("\r", "");
        break;
      }
    }
  }
  if (!ended) o.end = End::kNormal;
  if (pending >= 0) {
    if (o.end == End::kHangUp) {
      // The node lives on to see the hang-up: the game must be saved.
      ++o.confirmed;
      o.confirmed_points += pending;
      o.best_confirmed = std::max(o.best_confirmed, pending);
    } else {
      o.in_flight = pending;
    }
  }
  n.HangUp();
  o.exit_code = n.Exit();
  return o;
}

// The chance of a key to be the one a visit ends at: 1 in this.
constexpr int kEndChance = 8;

// One node's run: visit after visit of random callers and ends, each
// outcome a line of `out`.
inline void NodeRun(const std::string& program, const std::string& data_dir, int node, int visits, unsigned seed,
                    const std::string& out) {
  std::mt19937 rng(seed);
  const std::string drop = "node" + std::to_string(node) + "/";
  mkdir((data_dir + "/" + drop).c_str(), 0755);
  std::ofstream f(out, std::ios::trunc);
  for (int v = 0; v < visits; ++v) {
    const std::string& name = Callers()[rng() % Callers().size()];
    const unsigned r = rng() % 20;
    const End end = r < 4 ? End::kNormal : r < 9 ? End::kHangUp : End::kKill;
    const Outcome o = Visit(program, data_dir, drop, name, end, kEndChance, rng);
    f << o.name << '\t' << static_cast<int>(o.end) << '\t' << o.confirmed << '\t' << o.confirmed_points << '\t'
      << o.best_confirmed << '\t' << o.in_flight << '\t' << o.exit_code << '\t' << (o.stuck ? 1 : 0) << '\n';
    f.flush();
  }
}

inline std::vector<Outcome> ReadOutcomes(const std::string& path) {
  std::vector<Outcome> v;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    Outcome o;
    std::getline(in, o.name, '\t');
    int end = 0, stuck = 0;
    in >> end >> o.confirmed >> o.confirmed_points >> o.best_confirmed >> o.in_flight >> o.exit_code >> stuck;
    o.end = static_cast<End>(end);
    o.stuck = stuck != 0;
    v.push_back(o);
  }
  return v;
}

// The figures of a run and whether the player file keeps to the rule:
// every confirmed game saved once, a game in play at a kill saved at most
// once, nothing else.
struct Figures {
  int visits = 0, kills = 0, hang_ups = 0, normal = 0;
  int finished = 0;   // games whose last key was sent
  int in_play = 0;    // of them, in play at a kill
  int saved = 0;      // games in the player file
  int lost = 0;       // finished and not saved
  int stuck = 0;      // visits whose waits ran into their bound
  int bad_exits = 0;  // nodes that ended other than 0 or by the kill
  std::vector<std::string> violations;
};

// Whether some `count` of `totals` sum to `sum`.
inline bool SubsetSums(const std::vector<int>& totals, int count, std::int64_t sum) {
  std::set<std::pair<int, std::int64_t>> reach = {{0, 0}};
  for (int t : totals) {
    auto next = reach;
    for (const auto& [c, s] : reach) next.emplace(c + 1, s + t);
    reach.swap(next);
  }
  return reach.count({count, sum}) > 0;
}

inline Figures Check(const std::vector<Outcome>& outcomes, const std::vector<PlayerRecord>& players) {
  Figures f;
  struct Expect {
    int confirmed = 0;
    std::int64_t points = 0;
    int best = 0;
    std::vector<int> in_flight;
  };
  std::map<std::string, Expect> by_name;
  for (const Outcome& o : outcomes) {
    ++f.visits;
    f.kills += o.end == End::kKill;
    f.hang_ups += o.end == End::kHangUp;
    f.normal += o.end == End::kNormal;
    f.stuck += o.stuck;
    const bool killed = o.end == End::kKill && o.exit_code == 1000 + SIGKILL;
    if (o.exit_code != 0 && !killed) ++f.bad_exits;
    Expect& e = by_name[o.name];
    e.confirmed += o.confirmed;
    e.points += o.confirmed_points;
    e.best = std::max(e.best, o.best_confirmed);
    f.finished += o.confirmed;
    if (o.in_flight >= 0) {
      e.in_flight.push_back(o.in_flight);
      ++f.finished;
      ++f.in_play;
    }
  }
  std::set<std::string> seen;
  for (const PlayerRecord& r : players) {
    const std::string name = r.Name.str();
    if (!seen.insert(name).second) f.violations.push_back(name + " is in the file twice");
    if (!by_name.count(name)) {
      f.violations.push_back(name + " is in the file but never called");
      continue;
    }
    f.saved += r.GamesPlayed;
  }
  for (const auto& [name, e] : by_name) {
    PlayerRecord r;
    for (const PlayerRecord& p : players)
      if (p.Name.str() == name) r = p;
    const int extra = r.GamesPlayed - e.confirmed;
    const int finished = e.confirmed + static_cast<int>(e.in_flight.size());
    f.lost += std::max(0, finished - r.GamesPlayed);
    std::ostringstream why;
    if (extra < 0) {
      why << name << ": " << -extra << " confirmed games lost (" << r.GamesPlayed << " saved of " << e.confirmed << ")";
    } else if (extra > static_cast<int>(e.in_flight.size())) {
      why << name << ": " << extra - static_cast<int>(e.in_flight.size()) << " games counted twice";
    } else if (!SubsetSums(e.in_flight, extra, r.TotalPoints - e.points)) {
      why << name << ": " << r.TotalPoints << " points saved, " << e.points << " confirmed and " << e.in_flight.size()
          << " games in play do not add up to it";
    } else if (r.BestScore < e.best) {
      why << name << ": best " << r.BestScore << " below a confirmed game's " << e.best;
    }
    if (!why.str().empty()) f.violations.push_back(why.str());
  }
  return f;
}

}  // namespace visits
