#include "confine.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "diag.h"
#include "landlock_uapi.h"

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
// with a note when the kernel has no Landlock or the ruleset is refused.
bool ApplyLandlock(int abi, const std::vector<std::pair<std::string, std::uint64_t>>& places, ConfineReport& r) {
  const LandlockHandled h = LandlockHandledFor(abi);
  if (h.fs == 0) {
    r.notes.push_back("no Landlock in this kernel: the file system and TCP are not restricted");
    return false;
  }
  QnLandlockRulesetAttr attr{h.fs, h.net, h.scoped};
  const int ruleset = static_cast<int>(CreateRuleset(&attr, sizeof attr, 0));
  if (ruleset < 0) {
    r.notes.push_back("Landlock ruleset refused: " + SystemReason(errno));
    return false;
  }
  for (const auto& [path, want] : places) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      r.notes.push_back(path + " left out: " + SystemReason(errno));
      continue;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
      r.notes.push_back(path + " left out: a symbolic link, not the file it names");
      close(fd);
      continue;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = want & h.fs & (S_ISDIR(st.st_mode) ? ~0ULL : kFileRights);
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

scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) { return {arg, op, a, b}; }

// A rule of the filter; one that this system's libseccomp or architecture
// does not know is left out.
void Refuse(scmp_filter_ctx ctx, const char* name, int err, ConfineReport& r,
            std::initializer_list<scmp_arg_cmp> args = {}) {
  const int nr = seccomp_syscall_resolve_name(name);
  if (nr == __NR_SCMP_ERROR) return;  // not a system call here
  const int rc = seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(static_cast<std::uint16_t>(err)), nr,
                                        static_cast<unsigned>(args.size()), args.begin());
  if (rc != 0 && rc != -EDOM) r.notes.push_back(std::string("seccomp rule for ") + name + ": " + SystemReason(-rc));
}

// The system calls the program never makes: running another program,
// looking into or changing other processes, mounts, kernel keyrings, BPF,
// modules and the like. A refused call fails with EPERM, so the program
// reports an error rather than dying.
bool ApplySeccomp(ConfineReport& r) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) {
    r.notes.push_back("seccomp filter not made");
    return false;
  }
  // A call in another architecture's numbering (int 0x80, x32) is refused
  // the same way rather than killing.
  seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
  static const char* const kNever[] = {
      "execve", "execveat",
#ifndef QN_SANITIZED
      "ptrace",
#endif
      "process_vm_readv", "process_vm_writev", "mount", "umount2", "pivot_root", "chroot", "move_mount",
      "open_tree", "fsmount", "fsopen", "fspick", "mount_setattr", "keyctl", "add_key", "request_key", "bpf",
      "perf_event_open", "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module",
      "swapon", "swapoff", "reboot", "userfaultfd", "unshare", "setns", "open_by_handle_at",
  };
  for (const char* name : kNever) Refuse(ctx, name, EPERM, r);
  // No new namespaces through clone. clone3 passes its flags in memory,
  // out of the filter's sight: it answers "not implemented", and the C
  // library falls back to clone.
  for (const unsigned long flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
                                   CLONE_NEWPID, CLONE_NEWNET})
    Refuse(ctx, "clone", EPERM, r, {Arg(0, SCMP_CMP_MASKED_EQ, flag, flag)});
  Refuse(ctx, "clone3", ENOSYS, r);
  // Typing into a terminal's input, or into the console's selection.
  for (const unsigned long request : {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)})
    Refuse(ctx, "ioctl", EPERM, r, {Arg(1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFUL, request)});
  // New sockets only for local ones (the system log): the line is open,
  // and on a kernel without Landlock's TCP rules this is what keeps the
  // program from connecting or listening.
  Refuse(ctx, "socket", EPERM, r, {Arg(0, SCMP_CMP_NE, AF_UNIX)});
  const int rc = seccomp_load(ctx);
  seccomp_release(ctx);
  if (rc != 0) {
    r.notes.push_back("seccomp filter not loaded: " + SystemReason(-rc));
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

void Confinement::Add(const std::string& path, std::uint64_t access) { places_.push_back({path, access}); }

void Confinement::ReadTree(const std::string& dir) { Add(dir, kRead); }
void Confinement::ListTree(const std::string& dir) { Add(dir, LANDLOCK_ACCESS_FS_READ_DIR); }
void Confinement::WriteTree(const std::string& dir) { Add(dir, kRead | kWriteFiles | kMakeRemove); }
void Confinement::ReadFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_READ_FILE); }
void Confinement::WriteFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_READ_FILE | kWriteFiles); }
void Confinement::AppendFile(const std::string& path) { Add(path, LANDLOCK_ACCESS_FS_WRITE_FILE); }
void Confinement::StagedReplacement(const std::string& path) {
  Add(DirOf(path), LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_WRITE_FILE | kMakeRemove);
}

ConfineReport Confinement::Apply(const EnvFn& getenv) {
  ConfineReport r;
  const char* off = getenv ? getenv("QUINTLE_NO_CONFINE") : nullptr;
  if (off && *off && std::strcmp(off, "0") != 0) {
    r.requested = false;
    return r;
  }
  std::vector<std::pair<std::string, std::uint64_t>> places;
  for (const Place& p : places_) places.emplace_back(p.path, p.access);
#ifdef QN_SANITIZED
  // The sanitizers read this process's maps and threads, and the mapped
  // binaries' symbols for a report; LeakSanitizer's ptrace is left out of
  // the filter below.
  places.emplace_back("/proc/" + std::to_string(getpid()), kRead);
  for (const std::string& f : MappedFiles()) places.emplace_back(f, LANDLOCK_ACCESS_FS_READ_FILE);
#endif
  r.no_new_privs = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  if (!r.no_new_privs) r.notes.push_back("no_new_privs not set: " + SystemReason(errno));
  const int abi = LandlockAbi();
  r.landlock_abi = abi_limit_ >= 0 ? std::min(abi_limit_, abi) : abi;
  // Landlock needs no_new_privs (or a privilege this program lacks).
  if (r.no_new_privs) ApplyLandlock(r.landlock_abi, places, r);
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
