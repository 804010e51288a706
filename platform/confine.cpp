#include "platform/confine.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "platform/diag.h"
#include "platform/landlock_uapi.h"
#include "seccomp_filter.inc"

// The sanitizer builds get what their run-time needs (see Apply).
#if defined(__SANITIZE_ADDRESS__)
#define QN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_SANITIZED 1
#endif
#endif

namespace {

constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                      LANDLOCK_ACCESS_FS_IOCTL_DEV;
constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kWriteFiles = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
constexpr std::uint64_t kMakeRemove = LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE;

// The rights of the first ABI: bits 0 to 12.
constexpr std::uint64_t kAbi1Fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;

long CreateRuleset(const QnLandlockRulesetAttr* attr, std::size_t size, __u32 flags) {
  return syscall(__NR_landlock_create_ruleset, attr, size, flags);
}
long AddPathRule(int ruleset, const landlock_path_beneath_attr* attr) {
  return syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, attr, 0);
}
long RestrictSelf(int ruleset) { return syscall(__NR_landlock_restrict_self, ruleset, 0); }

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

#ifdef QN_SANITIZED
// The files the process has mapped (itself, its libraries), which the
// sanitizers read to name the code in a report.
std::vector<std::string> MappedFiles() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) continue;
    files.insert(path);
  }
  return {files.begin(), files.end()};
}
#endif

// Landlock: the places, every right the kernel's ABI knows handled. False
// when the kernel has no Landlock (the summary says so), or with a note
// when the ruleset is refused.
bool ApplyLandlock(int abi, const std::vector<Confinement::Place>& places, ConfineReport& r) {
  const LandlockHandled h = LandlockHandledFor(abi);
  if (h.fs == 0) return false;
  QnLandlockRulesetAttr attr{h.fs, h.net, h.scoped};
  const int ruleset = static_cast<int>(CreateRuleset(&attr, sizeof attr, 0));
  if (ruleset < 0) {
    r.notes.push_back("Landlock ruleset refused: " + SystemReason(errno));
    return false;
  }
  for (const auto& [path, want, directory] : places) {
    // A directory is opened as one, which tells what it is; anything else
    // is looked at, a link being no place.
    int fd = directory ? open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    bool is_dir = fd >= 0;
    if (fd < 0 && (!directory || errno == ENOTDIR)) {
      fd = open(path.c_str(), O_PATH | O_CLOEXEC | (directory ? 0 : O_NOFOLLOW));
      struct stat st {};
      if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
        r.notes.push_back(path + " left out: a symbolic link, not the file it names");
        close(fd);
        continue;
      }
      is_dir = fd >= 0 && S_ISDIR(st.st_mode);
    }
    if (fd < 0) {
      r.notes.push_back(path + " left out: " + SystemReason(errno));
      continue;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = want & h.fs & (is_dir ? ~0ULL : kFileRights);
    rule.parent_fd = fd;
    if (rule.allowed_access != 0 && AddPathRule(ruleset, &rule) != 0)
      r.notes.push_back(path + " left out: " + SystemReason(errno));
    close(fd);
  }
  const bool ok = RestrictSelf(ruleset) == 0;
  if (!ok) r.notes.push_back("Landlock not applied: " + SystemReason(errno));
  close(ruleset);
  if (!ok) return false;
  r.file_rules = true;
  r.network_rule = h.net != 0;
  r.scoped = h.scoped != 0;
  return true;
}

// The system-call filter, made at build time (seccomp_gen.cpp has the
// rules and why each is there).
bool ApplySeccomp(ConfineReport& r) {
#ifdef QN_SANITIZED
  const auto& filter = kSeccompFilterSanitized;
#else
  const auto& filter = kSeccompFilter;
#endif
  sock_fprog prog{static_cast<unsigned short>(std::size(filter)), const_cast<sock_filter*>(filter)};
  long rc = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog);
  if (rc != 0 && errno == ENOSYS) rc = prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0);
  if (rc != 0) {
    r.notes.push_back("seccomp filter not loaded: " + SystemReason(errno));
    return false;
  }
  return true;
}

}  // namespace

int LandlockAbi() {
  const long abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

LandlockHandled LandlockHandledFor(int abi) {
  LandlockHandled h;
  if (abi < 1) return h;
  h.fs = kAbi1Fs;
  if (abi >= 2) h.fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) h.fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 4) h.net = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
  // Devices opened before confinement keep their ioctls; one opened after
  // gets none.
  if (abi >= 5) h.fs |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  if (abi >= 6) h.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
  return h;
}

void Confinement::Add(const std::string& path, std::uint64_t access, bool directory) {
  places_.push_back({path, access, directory});
}

void Confinement::ReadTree(const std::string& dir) { Add(dir, kRead, true); }
void Confinement::ListTree(const std::string& dir) { Add(dir, LANDLOCK_ACCESS_FS_READ_DIR, true); }
void Confinement::WriteTree(const std::string& dir) { Add(dir, kRead | kWriteFiles | kMakeRemove, true); }
void Confinement::ReadFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_READ_FILE, false); }
void Confinement::WriteFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_READ_FILE | kWriteFiles, false); }
void Confinement::AppendFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_WRITE_FILE, false); }
void Confinement::StagedReplacement(const std::string& path) {
  Add(DirOf(path), LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_WRITE_FILE | kMakeRemove, true);
}

bool Confinement::Wanted(const EnvFn& getenv) {
  const char* off = getenv ? getenv("QUINTLE_NO_CONFINE") : nullptr;
  return !off || !*off || std::strcmp(off, "0") == 0;
}

namespace {

// The places as rules: one per path and kind, with the rights of every
// mention; a place given directly inside a directory that already has its
// rights needs no rule of its own (each costs the start-up a little).
std::vector<Confinement::Place> Rules(const std::vector<Confinement::Place>& given) {
  std::map<std::pair<std::string, bool>, std::uint64_t> by_path;
  for (const auto& [path, access, directory] : given) by_path[{path, directory}] |= access;
  std::vector<Confinement::Place> rules;
  for (const auto& [key, access] : by_path) {
    const std::string& path = key.first;
    const std::size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos && last != "." && last != "..") {
      const auto dir = by_path.find({slash == 0 ? "/" : path.substr(0, slash), true});
      if (dir != by_path.end() && (dir->second & access) == access) continue;
    }
    rules.push_back({path, access, key.second});
  }
  return rules;
}

}  // namespace

ConfineReport Confinement::Apply(const EnvFn& getenv) {
  ConfineReport r;
  if (!Wanted(getenv)) {
    r.requested = false;
    return r;
  }
  // Relative places are in the current directory; named in full, as the
  // notes show them and one path is one place.
  std::vector<Place> places = places_;
  char cwd[4096];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  for (Place& p : places)
    if (have_cwd && (p.path.empty() || p.path[0] != '/'))
      p.path = p.path.empty() || p.path == "." ? std::string(cwd) : std::string(cwd) + "/" + p.path;
#ifdef QN_SANITIZED
  // The sanitizers read this process's maps and threads, and the mapped
  // binaries' symbols for a report; LeakSanitizer's ptrace is left out of
  // the system-call filter.
  places.push_back({"/proc/" + std::to_string(getpid()), kRead, true});
  for (const std::string& f : MappedFiles()) places.push_back({f, LANDLOCK_ACCESS_FS_READ_FILE, false});
#endif
  r.no_new_privs = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  if (!r.no_new_privs) r.notes.push_back("no_new_privs not set: " + SystemReason(errno));
  const int abi = LandlockAbi();
  r.landlock_abi = abi_limit_ >= 0 ? std::min(abi_limit_, abi) : abi;
  // Landlock needs no_new_privs (or a privilege this program lacks).
  if (r.no_new_privs) ApplyLandlock(r.landlock_abi, Rules(places), r);
  r.seccomp = ApplySeccomp(r);
  return r;
}

std::string ConfineReport::Summary() const {
  if (!requested) return "Not confined: QUINTLE_NO_CONFINE is set";
  std::string s = "Confined:";
  if (landlock_abi == 0) {
    s += " no Landlock";
  } else if (!file_rules) {
    s += " Landlock ABI " + std::to_string(landlock_abi) + " not applied";
  } else {
    s += " Landlock ABI " + std::to_string(landlock_abi) + " (files";
    if (network_rule) s += ", no TCP bind or connect";
    if (scoped) s += ", signals and abstract sockets scoped";
    s += ")";
  }
  s += no_new_privs ? ", no_new_privs" : ", no no_new_privs";
  s += seccomp ? ", seccomp filter" : ", no seccomp filter";
  return s;
}
