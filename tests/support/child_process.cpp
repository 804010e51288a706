/*
 * Starts and watches child processes for tests, and gathers what they write. The bounded waits
 * measure against the steady clock, so a change of the system time neither shortens nor stretches
 * them. Descriptors and process ids stay the caller's: nothing here closes a descriptor passed in
 * or kills a process that outlasts its bound.
 */
#include "child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Entries are matched by prefix. A name from `extra` is compared together with its '=', so setting
// TERM=x drops an inherited TERM=... but keeps TERMINFO=....
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& extra, const std::vector<std::string>& drop) {
  static const char* const kDoorOwn[] = {"FOSSIL_PORT", "KV_", "RASEM=", "OUTBUFF=", "QUINTLE", "BBSDEV_DRP="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool keep = true;
    for (const char* own : kDoorOwn) keep = keep && v.rfind(own, 0) != 0;
    for (const std::string& d : drop) keep = keep && v.rfind(d, 0) != 0;
    // A variable the caller of this sets replaces the inherited one.
    for (const std::string& x : extra) keep = keep && v.rfind(x.substr(0, x.find('=') + 1), 0) != 0;
    if (keep) env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int RunShell(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The output is read to its end before this wait; a command blocked on a full pipe would
  // otherwise never exit.
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int exit_within(pid_t pid, int bound_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  for (;;) {
    int status = 0;
    // A match also reaps the child, so its pid must not be waited for again. Death by signal 9
    // gives 1009.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return -1;
    usleep(1000);
  }
}

bool read_until(int fd, std::string& seen, std::size_t& mark, const std::string& text, int bound_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  for (;;) {
    const std::size_t at = seen.find(text, mark);
    if (at != std::string::npos) {
      mark = at + text.size();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
}

std::string read_to_end(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

std::string ReadAvailable(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The zero timeout makes poll return at once, and a hang-up with no data left ends the loop
    // too.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before setenv, which may invalidate the pointer getenv gave.
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}
