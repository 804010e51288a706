#include "platform/owned_links.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diag.h"
#include "platform/dos_names.h"
#include "platform/new_file_mode.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one name
constexpr int kNoLink = -1;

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
// no errno tells it, so *refusal tells it.
DosResult NotARegularFile(const std::string& name, const std::string& path, mode_t mode, std::string* refusal) {
  if (S_ISDIR(mode)) return DosFailure(doserr::kAccessDenied, EISDIR, false);
  std::string where = AbsolutePath(name);
  if (path != name) where += " (its link leads to " + AbsolutePath(path) + ")";
  *refusal = where + ": " + KindOf(mode) + ", not a regular file: not opened";
  return DosFailure(doserr::kAccessDenied, ENOTSUP, false);
}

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
DosResult StepLink(const std::string& path, std::string* next, bool quiet = false) {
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
    return DosFailure(doserr::kAccessDenied, EACCES, false);
  }
  char buf[4096];
  const ssize_t n = readlinkat(lfd, "", buf, sizeof buf);
  const int e = errno;
  close(lfd);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return DosErrorFromErrno(n < 0 ? e : ENAMETOOLONG);
  std::string target(buf, static_cast<std::size_t>(n));
  if (target.empty() || target[0] != '/') target = dospath::Join(dospath::DirOf(path), target);
  *next = target;
  return doserr::kOk;
}

}  // namespace

DosResult FinalTarget(const std::string& path, std::string* target, bool quiet) {
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    std::string next;
    const DosResult r = StepLink(cur, &next, quiet);
    if (r == kNoLink) {
      *target = cur;
      return doserr::kOk;
    }
    if (r != 0) return r;
    cur = next;
  }
  return DosErrorFromErrno(ELOOP);
}

DosResult OpenFollowingOwnLinks(const std::string& path, int flags, int* fd, std::string* refusal) {
  constexpr int kNoWait = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (lstat(cur.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return NotARegularFile(path, cur, st.st_mode, refusal);
    int f = open(cur.c_str(), (flags & ~O_CREAT) | kNoWait);
    if (f < 0 && errno == ENOENT && (flags & O_CREAT)) {
      const mode_t mode = NewFileMode(dospath::DirOf(cur));
      f = open(cur.c_str(), flags | O_EXCL | kNoWait, mode);
      if (f < 0 && errno == EEXIST) continue;  // made meanwhile, by another node: open it as it is
      if (f >= 0 && fchmod(f, mode) != 0) {
        // Left as the umask made it.
      }
    }
    if (f >= 0) {
      if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        const DosResult err = NotARegularFile(path, cur, st.st_mode, refusal);
        close(f);
        return err;
      }
      // A regular file never blocks anyway; the description is ours alone.
      fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
      *fd = f;
      return doserr::kOk;
    }
    const int e = errno;
    if (e != ELOOP) return DosNameError(cur, e);
    std::string next;
    const DosResult r = StepLink(cur, &next);
    if (r == kNoLink) return DosNameError(cur, e);  // a loop in the directories
    if (r != 0) return r;
    cur = next;
  }
  return DosErrorFromErrno(ELOOP);
}
