#include "platform/dos_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/diag.h"
#include "platform/name_lookup.h"
#include "platform/signals.h"

namespace {
int g_last_os_error = 0;
bool g_last_may_pass = true;
bool g_last_was_lock = false;
DosFaultHook g_fault;

// The errno the test seam injects into this step, or 0.
int Fault(DosOp op, const std::string& path) { return g_fault ? g_fault(op, path) : 0; }

// Whether a step that failed with `e` may succeed when tried again: what no
// retry changes is a refusal by the file's nature or its permissions.
bool ErrnoMayPass(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EROFS:
    case EEXIST:
    case EINVAL:
    case ENOTSUP:
    case ENXIO:
    case ENODEV:
    case EFBIG:
    case EOVERFLOW:
      return false;
    default:
      return true;
  }
}

// A failure whose chance on a retry is known better than its errno tells
// (a lock held, a link of another user); its DOS error number.
int Failure(int e, bool may_pass, int dos_error) {
  g_last_os_error = e;
  g_last_may_pass = may_pass;
  g_last_was_lock = false;
  return dos_error;
}

// A report repeated by every retry of one open is told once, until an
// open succeeds.
std::string g_last_told;
void DiagOnce(const std::string& message) {
  if (message == g_last_told) return;
  g_last_told = message;
  Diag(message);
}
}  // namespace

int LastOsError() { return g_last_os_error; }

bool LastFailureMayPass() { return g_last_may_pass; }

bool LastFailureWasLock() { return g_last_was_lock; }

void SetDosFaultHook(DosFaultHook hook) { g_fault = std::move(hook); }

int DosErrorFromErrno(int e) {
  g_last_os_error = e;
  g_last_may_pass = ErrnoMayPass(e);
  g_last_was_lock = false;
  switch (e) {
    case ENOENT:
      return doserr::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return doserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return doserr::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EAGAIN:
    case EEXIST:
    case ETXTBSY:
      return doserr::kAccessDenied;
    case EBADF:
      return doserr::kBadHandle;
    case EROFS:
      return doserr::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return doserr::kDiskWrite;
    case EIO:
      return doserr::kDriveNotReady;
    default:
      return doserr::kAccessDenied;
  }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// What stood in the way of finding a name's spelling: a listing that
// failed (err), or a directory that may be searched but never read, where
// only the spelling given can be had (hidden, with the part looked for).
struct ListTrouble {
  int err = 0;
  std::string dir;
  std::string part;
  bool hidden = false;
};

enum class Look { kFound, kAbsent, kFailed };

// The entry of `dir` whose name equals `name` ignoring ASCII case.
Look FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found, ListTrouble* trouble) {
  const std::string where = dir.empty() ? "." : dir;
  DirListing listing;
  if (const int e = Fault(DosOp::kList, where)) {
    listing.error = e;
  } else {
    listing = ListDirectory(where);
  }
  if (!listing.opened) {
    const int e = listing.error;
    if (e == ENOENT || e == ENOTDIR) return Look::kAbsent;  // no such directory: nothing to list
    trouble->dir = where;
    trouble->part = name;
    // Unreadable for good, not for the moment: no listing will ever show
    // another spelling, so the one given is the only one there is.
    if ((e == EACCES || e == EPERM) && faccessat(AT_FDCWD, where.c_str(), R_OK, AT_EACCESS) != 0) {
      trouble->hidden = true;
      return Look::kAbsent;
    }
    trouble->err = e;
    return Look::kFailed;
  }
  if (const std::string* n = FindName(listing.names, name)) {
    found = *n;
    return Look::kFound;
  }
  if (listing.error) {
    trouble->dir = where;
    trouble->part = name;
    trouble->err = listing.error;
    return Look::kFailed;
  }
  return Look::kAbsent;
}

std::string Join(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// DOS tells a missing directory (3) from a missing file (2); Linux says
// ENOENT for both.
int NameError(const std::string& path, int e) {
  g_last_os_error = e;
  g_last_may_pass = ErrnoMayPass(e);
  g_last_was_lock = false;
  if (e != ENOENT) return DosErrorFromErrno(e);
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return doserr::kFileNotFound;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? doserr::kFileNotFound : doserr::kPathNotFound;
}

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The umask, read without changing it where the kernel tells it.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

// A directory with the set-group-ID bit is shared by its group: what one of
// them creates, all of them can write, whatever the umask says of the
// group; elsewhere the umask rules.
mode_t NewFileMode(const std::string& dir) {
  const mode_t mask = CurrentUmask();
  struct stat st {};
  const bool shared = stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID);
  return 0664 & ~(shared ? mask & 0007 : mask);
}

namespace {

// The path made absolute for a diagnostic, without looking it up again.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return path.empty() || path == "." ? std::string(cwd) : Join(cwd, path);
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Refuses what is at `path` (reached as `name`) for not being a regular
// file: error 5, final. A directory's reason is the system's own (EISDIR),
// which the caller reports with the name; for a FIFO, a device or a socket
// no errno tells it, so it is told here.
int NotARegularFile(const std::string& name, const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return Failure(EISDIR, false, doserr::kAccessDenied);
  std::string where = AbsolutePath(name);
  if (path != name) where += " (its link leads to " + AbsolutePath(path) + ")";
  DiagOnce(where + ": " + KindOf(mode) + ", not a regular file: not opened");
  return Failure(ENOTSUP, false, doserr::kAccessDenied);
}

constexpr int kMaxLinks = 40;  // as the kernel allows in one name
constexpr int kNoLink = -1;

std::string OwnerName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[1024];
  std::string s = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) s += " (" + std::string(found->pw_name) + ")";
  return s;
}

// One step along a chain of links. When `path` is a link this process may
// follow, *next is what it points at and the result is 0; kNoLink when it
// is no link (or not there); error 5 when the link belongs to someone else
// (told to the diagnostics unless `quiet`). The owner and the target are
// read from the link itself (O_PATH), so the link checked is the link
// followed.
int StepLink(const std::string& path, std::string* next, bool quiet = false) {
  const int lfd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (lfd < 0) return kNoLink;
  struct stat st {};
  if (fstat(lfd, &st) != 0 || !S_ISLNK(st.st_mode)) {
    close(lfd);
    return kNoLink;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    close(lfd);
    if (!quiet) Diag(path + ": symbolic link owned by " + OwnerName(st.st_uid) + " not followed");
    return Failure(EACCES, false, doserr::kAccessDenied);
  }
  char buf[4096];
  const ssize_t n = readlinkat(lfd, "", buf, sizeof buf);
  const int e = errno;
  close(lfd);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    g_last_os_error = n < 0 ? e : ENAMETOOLONG;
    return DosErrorFromErrno(g_last_os_error);
  }
  std::string target(buf, static_cast<std::size_t>(n));
  if (target.empty() || target[0] != '/') target = Join(DirOf(path), target);
  *next = target;
  return 0;
}

// The file a name stands for at the end of its chain of links.
int FinalTarget(const std::string& path, std::string* target, bool quiet = false) {
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    std::string next;
    const int r = StepLink(cur, &next, quiet);
    if (r == kNoLink) {
      *target = cur;
      return doserr::kOk;
    }
    if (r != 0) return r;
    cur = next;
  }
  return DosErrorFromErrno(ELOOP);
}

// open(2) of a regular file that follows links of the last part only as
// StepLink allows: each link is opened with O_NOFOLLOW, so nothing swapped
// in between the check and the open is followed unchecked. With O_CREAT a
// file that is not there is made (O_EXCL, so this process knows it made it)
// with NewFileMode. The open never waits (O_NONBLOCK: a FIFO or a line
// without carrier would hold it), and what is not a regular file is
// refused, looked at before the open so a device is not even opened, and
// checked again on what was opened.
int OpenFollowingOwnLinks(const std::string& path, int flags, int* fd) {
  constexpr int kNoWait = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (lstat(cur.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return NotARegularFile(path, cur, st.st_mode);
    int f = open(cur.c_str(), (flags & ~O_CREAT) | kNoWait);
    if (f < 0 && errno == ENOENT && (flags & O_CREAT)) {
      const mode_t mode = NewFileMode(DirOf(cur));
      f = open(cur.c_str(), flags | O_EXCL | kNoWait, mode);
      if (f < 0 && errno == EEXIST) continue;  // made meanwhile, by another node: open it as it is
      if (f >= 0 && fchmod(f, mode) != 0) {
        // Left as the umask made it.
      }
    }
    if (f >= 0) {
      if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = NotARegularFile(path, cur, st.st_mode);
        close(f);
        return err;
      }
      // A regular file never blocks anyway; the description is ours alone.
      fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
      g_last_told.clear();
      *fd = f;
      return doserr::kOk;
    }
    const int e = errno;
    if (e != ELOOP) return NameError(cur, e);
    std::string next;
    const int r = StepLink(cur, &next);
    if (r == kNoLink) return NameError(cur, e);  // a loop in the directories
    if (r != 0) return r;
    cur = next;
  }
  return DosErrorFromErrno(ELOOP);
}

// Resolve, telling what kept a part from being looked for.
std::string ResolveName(std::string_view dos_name, ListTrouble* trouble) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  std::string out;
  std::size_t i = 0;
  if (!name.empty() && IsSeparator(name[0])) {
    out.push_back('/');
    while (i < name.size() && IsSeparator(name[i])) ++i;
  }
  bool exists = true;  // the path built so far is on disk
  while (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    std::string part = name.substr(i, j - i);
    std::string use = part;
    if (exists && part != "." && part != "..") {
      struct stat st {};
      std::string exact = Join(out, part);
      if (lstat(exact.c_str(), &st) != 0) {
        std::string found;
        if (FindIgnoringCase(out, part, found, trouble) == Look::kFound) {
          use = found;
        } else {
          exists = false;
        }
      }
    }
    out = Join(out, use);
    while (j < name.size() && IsSeparator(name[j])) ++j;
    if (j == name.size() && j > i && IsSeparator(name[j - 1])) out += "/";
    i = j;
  }
  return out;
}

// The path an open or a replacement uses for a DOS name: 0, or the error of
// a listing that failed on the way, which is told to the sysop and may pass
// when tried again; never "not found", since the file may be there in a
// spelling that was not seen.
int PathForOpen(std::string_view dos_name, std::string* path) {
  ListTrouble trouble;
  *path = ResolveName(dos_name, &trouble);
  const std::string name(dos_name);
  if (trouble.hidden) {
    // Told once a directory: it stays so until the sysop changes it.
    static std::set<std::string> told;
    const std::string where = AbsolutePath(trouble.dir);
    if (told.insert(where).second)
      Diag(where + " may be searched but not listed: a name in it is taken by the spelling given only (" + name + ")");
  }
  if (!trouble.err) return doserr::kOk;
  DiagOnce(name + " (" + AbsolutePath(*path) + "): the directory " + AbsolutePath(trouble.dir) +
           " could not be listed to find the spelling of \"" + trouble.part + "\": " + SystemReason(trouble.err));
  return Failure(trouble.err, true, DosErrorFromErrno(trouble.err));
}

}  // namespace

std::string DosFiles::Resolve(std::string_view dos_name) {
  ListTrouble ignored;
  return ResolveName(dos_name, &ignored);
}

std::string DosFiles::Resolve(std::string_view dos_name, int* list_error) {
  ListTrouble trouble;
  std::string path = ResolveName(dos_name, &trouble);
  if (list_error) *list_error = trouble.err;
  return path;
}

std::string DosFiles::Absolute(std::string_view dos_name) {
  std::string path = Resolve(dos_name);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return Join(cwd, path);
}

int DosFiles::FollowLinks(const std::string& path, std::string* target) { return FinalTarget(path, target, true); }

bool DosFiles::Exists(std::string_view dos_name) {
  std::string path = Resolve(dos_name);
  if (path.empty()) return false;
  std::size_t slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  // DOS "*.*" also matches names without an extension.
  bool any = last == "*.*" || last == "*";
  // As in DOS, "NAME.*" also finds "NAME", a name without an extension.
  const bool bare_name = last.size() > 2 && last.compare(last.size() - 2, 2, ".*") == 0;
  const std::string bare = bare_name ? last.substr(0, last.size() - 2) : std::string();
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (any || fnmatch(last.c_str(), e->d_name, FNM_CASEFOLD) == 0 ||
        (bare_name && fnmatch(bare.c_str(), e->d_name, FNM_CASEFOLD) == 0 && !std::strchr(e->d_name, '.'))) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

int DosFiles::Erase(std::string_view dos_name) {
  std::string path = Resolve(dos_name);
  if (unlink(path.c_str()) != 0) return NameError(path, errno);
  return doserr::kOk;
}

int DosFiles::LastWriteMonth(std::string_view dos_name) {
  struct stat st {};
  std::string path = Resolve(dos_name);
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  return tm.tm_mon + 1;
}

int DosFile::Acquire(DosFiles& dos, int fd, std::uint8_t mode) {
  const int sharing = mode & 0x70;
  short type;
  if (sharing == 0x40) return doserr::kOk;  // deny none: no lock
  if ((mode & 0x03) == 0) {
    type = F_RDLCK;  // reading: readers share, writers stay out
  } else {
    type = F_WRLCK;  // compatibility, deny all, deny write with writing
  }
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  const ShareSettings& share = dos.share();
  for (int attempt = 0;; ++attempt) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return doserr::kOk;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return DosErrorFromErrno(errno);
    // Held by another: it may be let go, so the refusal is not final. After
    // a hang-up the retries stop with the grace.
    if (attempt >= share.retries || dos.clock().GraceLeftMs() == 0) {
      Failure(errno, true, doserr::kAccessDenied);
      g_last_was_lock = true;
      return doserr::kAccessDenied;
    }
    dos.clock().SleepUs(static_cast<std::int64_t>(share.pause) * 10);
  }
}

int DosFile::Open(DosFiles& dos, std::string_view name, std::uint8_t mode) {
  Close();
  std::string path;
  if (int err = PathForOpen(name, &path)) return err;
  int access = mode & 0x03;
  int flags = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
  int fd = -1;
  if (int err = OpenFollowingOwnLinks(path, flags, &fd)) return err;
  if (int err = Acquire(dos, fd, mode)) {
    close(fd);
    return err;
  }
  fd_ = fd;
  path_ = path;
  return doserr::kOk;
}

int DosFile::Create(DosFiles& dos, std::string_view name, std::uint8_t mode, bool truncate) {
  Close();
  // Never made under the spelling given while another may be there unseen.
  std::string path;
  if (int err = PathForOpen(name, &path)) return err;
  int fd = -1;
  if (int err = OpenFollowingOwnLinks(path, O_RDWR | O_CREAT, &fd)) return err;
  if (int err = Acquire(dos, fd, static_cast<std::uint8_t>(mode | 0x02))) {
    close(fd);
    return err;
  }
  if (truncate) {
    int e = Fault(DosOp::kTruncate, path);
    if (!e && ftruncate(fd, 0) != 0) e = errno;
    if (e) {
      close(fd);
      return DosErrorFromErrno(e);
    }
  }
  fd_ = fd;
  path_ = path;
  return doserr::kOk;
}

int DosFile::OpenAppend(DosFiles& dos, std::string_view name) {
  (void)dos;
  Close();
  std::string path;
  if (int err = PathForOpen(name, &path)) return err;
  int fd = -1;
  if (int err = OpenFollowingOwnLinks(path, O_WRONLY | O_APPEND, &fd)) return err;
  fd_ = fd;
  path_ = path;
  return doserr::kOk;
}

int DosFile::ReadSome(void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kRead, path_)) {
    g_last_os_error = e;
    return doserr::kReadPastEof;
  }
  for (;;) {
    ssize_t r = read(fd_, buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return doserr::kOk;
    }
    if (errno == EINTR) continue;
    g_last_os_error = errno;
    return errno == EIO ? doserr::kReadPastEof : DosErrorFromErrno(errno);
  }
}

int DosFile::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    std::size_t got = 0;
    if (int err = ReadSome(p, n, &got)) return err;
    if (got == 0) {
      g_last_os_error = 0;  // no system error: the file ended
      return doserr::kReadPastEof;
    }
    p += got;
    n -= got;
  }
  return doserr::kOk;
}

int DosFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kRead, path_)) {
    g_last_os_error = e;
    return doserr::kReadPastEof;
  }
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pread(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      g_last_os_error = r < 0 ? errno : 0;
      return doserr::kReadPastEof;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return doserr::kOk;
}

int DosFile::Write(const void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kWrite, path_)) {
    g_last_os_error = e;
    return doserr::kDiskWrite;
  }
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      g_last_os_error = w < 0 ? errno : ENOSPC;
      return doserr::kDiskWrite;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return doserr::kOk;
}

int DosFile::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kWrite, path_)) {
    g_last_os_error = e;
    return doserr::kDiskWrite;
  }
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t w = pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      g_last_os_error = w < 0 ? errno : ENOSPC;
      return doserr::kDiskWrite;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return doserr::kOk;
}

int DosFile::Seek(std::uint64_t offset) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

std::int64_t DosFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int DosFile::Truncate(std::uint64_t size) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kTruncate, path_)) return DosErrorFromErrno(e);
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

int DosFile::Sync() {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kSync, path_)) {
    g_last_os_error = e;
    return doserr::kDiskWrite;
  }
  if (fdatasync(fd_) != 0 && errno != EINVAL) {
    g_last_os_error = errno;
    return doserr::kDiskWrite;
  }
  return doserr::kOk;
}

int DosFile::Unlock() {
  if (fd_ < 0) return doserr::kFileNotOpen;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

int DosFile::Close() {
  if (fd_ < 0) return doserr::kOk;
  int r = close(fd_);  // the lock goes with the last descriptor
  fd_ = -1;
  path_.clear();
  return r == 0 || errno == EINTR ? doserr::kOk : doserr::kDiskWrite;
}

namespace {

// A file in `dir` holding `content`, synced, not yet under any name when
// the file system allows it (so a process killed meanwhile leaves nothing
// behind), else under a temporary one in `temp`.
struct Staged {
  int fd = -1;
  std::string temp;
};

// Writes all of `content` to `fd`; 0 or the errno that stopped it. A
// descriptor that would block (a device, a FIFO) is waited on, but never
// for longer than `stall_ms` without progress.
int WriteAll(int fd, const std::string& path, std::string_view content, int stall_ms) {
  std::size_t off = 0;
  while (off < content.size()) {
    if (int e = Fault(DosOp::kWrite, path)) return e;
    const ssize_t w = write(fd, content.data() + off, content.size() - off);
    if (w > 0) {
      off += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      // After a hang-up the reader is waited for within the grace only.
      SystemClock clock;
      const std::int64_t grace = clock.GraceLeftMs();
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, grace >= 0 && grace < stall_ms ? static_cast<int>(grace) : stall_ms);
      if (r > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (r < 0 && errno == EINTR) continue;
      return r == 0 ? ETIMEDOUT : (r < 0 ? errno : EPIPE);
    }
    return w < 0 ? errno : ENOSPC;
  }
  return 0;
}

// The part of a name its temporary names carry: all of it, or for a name
// near the file system's limit its start, so that a temporary name (the
// stem and at most 24 characters more) always fits.
std::string TempStem(const std::string& dir, const std::string& base) {
  long most = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  const std::size_t keep = most > 48 ? static_cast<std::size_t>(most) - 24 : 24;
  return base.size() <= keep ? base : base.substr(0, keep);
}

// "." + stem + ".": the start every temporary name of `base` shares. Built
// by appending, which GCC 12's -Wrestrict does not mistake for an overlap.
std::string TempPrefix(const std::string& dir, const std::string& base) {
  std::string prefix(1, '.');
  prefix += TempStem(dir, base);
  prefix += '.';
  return prefix;
}

// The old file's owner and group go to its replacement as far as the kernel
// lets this process give them: both as root; the group alone when this
// user belongs to it. A group that cannot be kept gets no more than it would
// on a new file there, since it is not the group the old file was open to.
void KeepOwner(int fd, const struct stat& old, const std::string& dir, mode_t* perm) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
  struct stat now {};
  if (fstat(fd, &now) == 0 && now.st_gid != old.st_gid)
    *perm = (*perm & ~static_cast<mode_t>(0070)) | (*perm & NewFileMode(dir) & 0070);
}

int Stage(const std::string& dir, const std::string& base, std::string_view content, const struct stat* old,
          bool unnamed, Staged* st) {
  mode_t perm = old ? old->st_mode & 07777 : NewFileMode(dir);
  st->temp.clear();
  st->fd = unnamed ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, perm) : -1;
  if (st->fd < 0) {
    std::string tmpl = Join(dir == "." ? "" : dir, TempPrefix(dir, base) + "XXXXXX");
    st->fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (st->fd < 0) return NameError(Join(dir, base), errno);
    st->temp = tmpl;
  }
  // Exactly the old file's permissions, whatever the umask would make them,
  // set after the owner (a change of owner clears the set-ID bits).
  if (old) KeepOwner(st->fd, *old, dir, &perm);
  fchmod(st->fd, perm);
  const std::string path = Join(dir, base);
  int e = WriteAll(st->fd, path, content, 0);
  if (!e) e = Fault(DosOp::kSync, path);
  if (!e && fsync(st->fd) != 0) e = errno;
  if (e) {
    g_last_os_error = e;
    close(st->fd);
    if (!st->temp.empty()) unlink(st->temp.c_str());
    st->fd = -1;
    return doserr::kDiskWrite;
  }
  return doserr::kOk;
}

void SyncDirectory(const std::string& dir) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// The temporary name of a replacement by this process: the writer's pid in
// it tells a name left by a killed writer from one still in use.
std::string TempName(const std::string& dir, const std::string& base, pid_t pid, int n) {
  return Join(dir == "." ? "" : dir, TempPrefix(dir, base) + std::to_string(pid) + "." + std::to_string(n));
}

// Removes the temporary names of `base` whose writers are gone; only
// regular files, which is all a writer ever leaves.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = TempPrefix(dir, base);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    name.remove_prefix(prefix.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos) continue;
    long pid = 0;
    bool digits = true;
    for (char c : name.substr(0, dot)) {
      digits &= c >= '0' && c <= '9';
      pid = pid * 10 + (c - '0');
      if (pid > 1L << 30) digits = false;
    }
    if (!digits || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    unlink(Join(dir == "." ? "" : dir, e->d_name).c_str());
  }
  closedir(d);
}

// A device, FIFO or socket takes the content where it is: nothing is
// staged, renamed or cut. A FIFO without a reader refuses the open at once
// (O_NONBLOCK) rather than waiting for one for ever. *regular tells that
// the name turned out to hold a regular file after all.
int WriteInPlace(const std::string& path, std::string_view content, bool* regular) {
  *regular = false;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return NameError(path, errno);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    close(fd);
    *regular = true;
    return doserr::kOk;
  }
  const int e = WriteAll(fd, path, content, 5000);
  close(fd);
  if (e) {
    g_last_os_error = e;
    return doserr::kDiskWrite;
  }
  return doserr::kOk;
}

// Puts the staged file under `path`: over an existing file when `replace`,
// else only when there is none (*existed tells). *retry_named tells that an
// unnamed file could not be given a name here (no /proc).
int Commit(Staged& st, const std::string& dir, const std::string& base, const std::string& path, bool replace,
           bool* existed, bool* retry_named) {
  *retry_named = false;
  if (int e = Fault(DosOp::kCommit, path)) return DosErrorFromErrno(e);
  if (st.temp.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(st.fd);
    if (!replace) {
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return doserr::kOk;
      if (errno == EEXIST) {
        if (existed) *existed = true;
        return doserr::kOk;
      }
      *retry_named = errno == ENOENT;
      return NameError(path, errno);
    }
    // A name for a moment, then over the old file in one step. A writer
    // killed in that moment leaves its name; the next one clears it.
    RemoveStaleTemps(dir, base);
    std::string temp;
    for (int n = 0;; ++n) {
      temp = TempName(dir, base, getpid(), n);
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || n > 100) {
        *retry_named = errno == ENOENT;
        return NameError(path, errno);
      }
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
      const int err = NameError(path, errno);
      unlink(temp.c_str());
      return err;
    }
    return doserr::kOk;
  }
  if (replace) {
    if (rename(st.temp.c_str(), path.c_str()) != 0) return NameError(path, errno);
    st.temp.clear();
    return doserr::kOk;
  }
  int err = doserr::kOk;
  if (link(st.temp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) {
      if (existed) *existed = true;
    } else {
      err = NameError(path, errno);
    }
  }
  return err;
}

// Writes `content` whole under `dos_name`: over an existing file when
// `replace`, else only when there is none (*existed tells).
int PutWhole(std::string_view dos_name, std::string_view content, bool replace, bool* existed) {
  if (existed) *existed = false;
  std::string name;
  if (int err = PathForOpen(dos_name, &name)) return err;
  for (int pass = 0; pass < 3; ++pass) {
    std::string path;
    if (int err = FinalTarget(name, &path)) return err;
    struct stat old {};
    const bool there = lstat(path.c_str(), &old) == 0;
    if (there && S_ISLNK(old.st_mode)) continue;  // made a link meanwhile: follow it anew
    if (there && S_ISDIR(old.st_mode)) {
      g_last_os_error = EISDIR;
      return doserr::kAccessDenied;
    }
    if (there && !S_ISREG(old.st_mode)) {
      if (!replace) {
        if (existed) *existed = true;
        return doserr::kOk;
      }
      bool regular = false;
      const int err = WriteInPlace(path, content, &regular);
      if (!regular) return err;
      continue;  // a regular file by now: replace it as one
    }
    // Beside the file itself, so the rename stays in one directory.
    std::string dir = DirOf(path);
    if (dir.empty()) dir.push_back('.');
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A replacement keeps the old file's mode, owner and group; a new file
    // gets what the directory gives (NewFileMode).
    for (bool unnamed : {true, false}) {
      Staged st;
      if (int err = Stage(dir, base, content, there ? &old : nullptr, unnamed, &st)) return err;
      bool retry_named = false;
      const int err = Commit(st, dir, base, path, replace, existed, &retry_named);
      if (!st.temp.empty()) unlink(st.temp.c_str());
      close(st.fd);
      if (retry_named && unnamed) continue;  // no /proc here
      if (!err) SyncDirectory(dir);
      return err;
    }
    return doserr::kAccessDenied;
  }
  return DosErrorFromErrno(ELOOP);
}

}  // namespace

int ReplaceFile(std::string_view dos_name, std::string_view content) {
  return PutWhole(dos_name, content, true, nullptr);
}

int CreateFileWhole(std::string_view dos_name, std::string_view content, bool* existed) {
  return PutWhole(dos_name, content, false, existed);
}

int TextReader::Next() {
  if (pos_ < len_) return buf_[pos_++];
  if (eof_) return -1;
  std::size_t got = 0;
  int err = file_.ReadSome(buf_, sizeof buf_, &got);
  if (err) error_ = err;
  if (err || got == 0) {
    eof_ = true;
    return -1;
  }
  pos_ = 0;
  len_ = got;
  return buf_[pos_++];
}

int TextReader::Peek() {
  int b = Next();
  if (b >= 0) --pos_;
  return b;
}

bool TextReader::ReadLine(std::string& line, int* error) {
  line.clear();
  int b = Peek();
  bool got_any = false;
  if (b < 0 || b == 0x1A) {
    eof_ = true;
    len_ = pos_ = 0;
    if (error) *error = error_;
    return false;
  }
  for (;;) {
    b = Next();
    if (b < 0 || b == 0x1A) {
      eof_ = true;  // Ctrl-Z ends the file wherever it stands
      len_ = pos_ = 0;
      break;
    }
    got_any = true;
    if (b == '\n') break;
    if (b == '\r') {
      if (Peek() == '\n') Next();
      break;
    }
    if (line.size() < 255) line.push_back(static_cast<char>(b));
  }
  if (error) *error = error_;
  return got_any;
}
