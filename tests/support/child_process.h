// Child processes of a test: the environment a door is started with, a
// shell command run to its end, a bounded wait for an exit, what a child
// sends read until a text arrives, to the end or as it stands now, and an
// environment variable set for a while.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// This process's environment for a child: without anything that would
// choose a line, a console or a door switch of its own (FOSSIL_PORT*,
// KV_*, RASEM, OUTBUFF, QUINTLE*, BBSDEV_DRP), without the variables
// starting with one of `drop` or set by `extra`, then `extra`.
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& extra,
                                         const std::vector<std::string>& drop = {});

// Runs a command with /bin/sh, standard error joined to the output it
// keeps; the exit status, or -1 when the shell did not exit normally.
int RunShell(const std::string& command, std::string* out = nullptr);

// Waits for `pid` to end within `bound_ms`: its exit code, 1000 + the
// signal that ended it, or -1 when it is still there at the bound (or is
// no child of this process).
int exit_within(pid_t pid, int bound_ms);

// Reads `fd` into `seen` until `text` stands in it after `mark`, then moves
// `mark` past it; false at the bound, or once the line ends first (or `fd`
// is -1). Each wait so ends on what it waits for, never on a silence.
bool read_until(int fd, std::string& seen, std::size_t& mark, const std::string& text, int bound_ms);

// What `fd` gives until its end: its writers gone, or, for a descriptor
// made non-blocking, nothing more there now.
std::string read_to_end(int fd);

// What `fd` holds now, read without waiting.
std::string ReadAvailable(int fd);

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};
