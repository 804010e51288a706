// A program confining itself once it knows its files and has opened its
// line: it gathers the places it will still use, then gives up the rest of
// the file system (Landlock), new TCP connections and listening sockets
// (Landlock from ABI 4, and a socket filter), and the system calls a
// program like it never makes (seccomp, with no_new_privs). Best effort: a
// kernel without Landlock, or with an older ABI, confines what it can and
// the program runs on. What was applied is reported for the debug log.
//
// Descriptors opened before Apply keep working as they were: the caller's
// line, the console's terminal, their ioctls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What Apply did.
struct ConfineReport {
  // False when the environment turned confinement off (nothing below applies).
  bool requested = true;
  // The Landlock ABI the kernel answers, 0 without Landlock.
  int landlock_abi = 0;
  // The file system is restricted to the places given.
  bool file_rules = false;
  // No TCP bind or connect any more (Landlock ABI 4 and later).
  bool network_rule = false;
  // No signals to, or abstract UNIX sockets of, processes outside
  // (Landlock ABI 6 and later).
  bool scoped = false;
  bool no_new_privs = false;
  // The system-call filter is loaded.
  bool seccomp = false;
  // Places left out and steps that failed, one text each, for the sysop.
  std::vector<std::string> notes;

  // One line saying what was applied.
  std::string Summary() const;
};

class Confinement {
 public:
  using EnvFn = std::function<const char*(const char*)>;

  // A directory and everything beneath it: its files read and listed, or
  // also written, truncated, created, renamed and removed (regular files
  // only; renames stay within one directory).
  void ReadTree(const std::string& dir);
  void WriteTree(const std::string& dir);
  // The directories beneath `dir` may be listed (names only, nothing read):
  // what finding a name regardless of case needs.
  void ListTree(const std::string& dir);
  // One file that exists: read; read and written (truncated too); or
  // appended to (written, never read or truncated).
  void ReadFile(const std::string& path);
  void WriteFile(const std::string& path);
  void AppendFile(const std::string& path);
  // A file replaced whole through a copy staged beside it, then renamed
  // over it (or linked in, for a new file): regular files in its directory
  // may be created, written, renamed and removed, and the directory listed.
  // `path` need not exist; its directory must.
  void StagedReplacement(const std::string& path);

  // A file place must be the file itself: a symbolic link given as one is
  // left out (with a note), since what it points at may change. A
  // directory may be reached through a link.

  // Uses Landlock as if the kernel answered at most `abi` (0: not at all).
  // For trying what an older kernel gets.
  void LimitLandlockAbi(int abi) { abi_limit_ = abi; }

  // Confines the calling process for the rest of its life (its children
  // too), unless Wanted says no.
  ConfineReport Apply(const EnvFn& getenv);
  // False when `getenv` gives QUINTLE_NO_CONFINE a value other than "" and
  // "0" (for debugging only): a program may then skip finding its places.
  static bool Wanted(const EnvFn& getenv);

  // A place as gathered.
  struct Place {
    std::string path;
    std::uint64_t access;  // Landlock file-system rights
    bool directory;        // a directory: a link to it is followed
  };

 private:
  void Add(const std::string& path, std::uint64_t access, bool directory);
  std::vector<Place> places_;
  int abi_limit_ = -1;
};

// The Landlock ABI of the running kernel, 0 when it has none (or has it
// turned off).
int LandlockAbi();

// The Landlock rights a ruleset handles on a kernel of ABI `abi`: every
// file-system right that ABI knows, TCP bind and connect from ABI 4, the
// scopes from ABI 6. Nothing for ABI 0.
struct LandlockHandled {
  std::uint64_t fs = 0;
  std::uint64_t net = 0;
  std::uint64_t scoped = 0;
};
LandlockHandled LandlockHandledFor(int abi);
