#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>

#include "platform/dos_names.h"
#include "platform/new_file_mode.h"
#include "platform/owned_links.h"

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
int WriteAll(const DosFiles& dos, int fd, const std::string& path, std::string_view content, int stall_ms) {
  std::size_t off = 0;
  while (off < content.size()) {
    if (int e = dos.Fault(DosOp::kWrite, path)) return e;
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

DosResult Stage(const DosFiles& dos, const std::string& dir, const std::string& base, std::string_view content,
                const struct stat* old, bool unnamed, Staged* st) {
  mode_t perm = old ? old->st_mode & 07777 : NewFileMode(dir);
  st->temp.clear();
  st->fd = unnamed ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, perm) : -1;
  if (st->fd < 0) {
    std::string tmpl = dospath::Join(dir == "." ? "" : dir, TempPrefix(dir, base) + "XXXXXX");
    st->fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (st->fd < 0) return DosNameError(dospath::Join(dir, base), errno);
    st->temp = tmpl;
  }
  // Exactly the old file's permissions, whatever the umask would make them,
  // set after the owner (a change of owner clears the set-ID bits).
  if (old) KeepOwner(st->fd, *old, dir, &perm);
  fchmod(st->fd, perm);
  const std::string path = dospath::Join(dir, base);
  int e = WriteAll(dos, st->fd, path, content, 0);
  if (!e) e = dos.Fault(DosOp::kSync, path);
  if (!e && fsync(st->fd) != 0) e = errno;
  if (e) {
    close(st->fd);
    if (!st->temp.empty()) unlink(st->temp.c_str());
    st->fd = -1;
    return DosIoError(doserr::kDiskWrite, e);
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
  return dospath::Join(dir == "." ? "" : dir, TempPrefix(dir, base) + std::to_string(pid) + "." + std::to_string(n));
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
    unlink(dospath::Join(dir == "." ? "" : dir, e->d_name).c_str());
  }
  closedir(d);
}

// A device, FIFO or socket takes the content where it is: nothing is
// staged, renamed or cut. A FIFO without a reader refuses the open at once
// (O_NONBLOCK) rather than waiting for one for ever. *regular tells that
// the name turned out to hold a regular file after all.
DosResult WriteInPlace(const DosFiles& dos, const std::string& path, std::string_view content, bool* regular) {
  *regular = false;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosNameError(path, errno);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    close(fd);
    *regular = true;
    return doserr::kOk;
  }
  const int e = WriteAll(dos, fd, path, content, 5000);
  close(fd);
  if (e) return DosIoError(doserr::kDiskWrite, e);
  return doserr::kOk;
}

// Puts the staged file under `path`: over an existing file when `replace`,
// else only when there is none (*existed tells). *retry_named tells that an
// unnamed file could not be given a name here (no /proc).
DosResult Commit(const DosFiles& dos, Staged& st, const std::string& dir, const std::string& base,
                 const std::string& path, bool replace, bool* existed, bool* retry_named) {
  *retry_named = false;
  if (int e = dos.Fault(DosOp::kCommit, path)) return DosErrorFromErrno(e);
  const bool unnamed = st.temp.empty();
  // An unnamed file is linked in through its descriptor's name in /proc.
  const std::string from = unnamed ? "/proc/self/fd/" + std::to_string(st.fd) : st.temp;
  const int follow = unnamed ? AT_SYMLINK_FOLLOW : 0;
  if (!replace) {
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), follow) == 0) return doserr::kOk;
    if (errno == EEXIST) {
      if (existed) *existed = true;
      return doserr::kOk;
    }
    *retry_named = unnamed && errno == ENOENT;
    return DosNameError(path, errno);
  }
  if (!unnamed) {
    if (rename(st.temp.c_str(), path.c_str()) != 0) return DosNameError(path, errno);
    st.temp.clear();
    return doserr::kOk;
  }
  // A name for a moment, then over the old file in one step. A writer
  // killed in that moment leaves its name; the next one clears it.
  RemoveStaleTemps(dir, base);
  std::string temp;
  for (int n = 0;; ++n) {
    temp = TempName(dir, base, getpid(), n);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temp.c_str(), follow) == 0) break;
    if (errno != EEXIST || n > 100) {
      *retry_named = errno == ENOENT;
      return DosNameError(path, errno);
    }
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const DosResult err = DosNameError(path, errno);
    unlink(temp.c_str());
    return err;
  }
  return doserr::kOk;
}

// Writes `content` whole under `dos_name`: over an existing file when
// `replace`, else only when there is none (*existed tells).
DosResult PutWhole(DosFiles& dos, std::string_view dos_name, std::string_view content, bool replace, bool* existed) {
  if (existed) *existed = false;
  std::string name;
  if (DosResult err = dos.PathForOpen(dos_name, &name)) return err;
  for (int pass = 0; pass < 3; ++pass) {
    std::string path;
    if (DosResult err = FinalTarget(name, &path)) return err;
    struct stat old {};
    const bool there = lstat(path.c_str(), &old) == 0;
    if (there && S_ISLNK(old.st_mode)) continue;  // made a link meanwhile: follow it anew
    if (there && S_ISDIR(old.st_mode)) return DosErrorFromErrno(EISDIR);
    if (there && !S_ISREG(old.st_mode)) {
      if (!replace) {
        if (existed) *existed = true;
        return doserr::kOk;
      }
      bool regular = false;
      const DosResult err = WriteInPlace(dos, path, content, &regular);
      if (!regular) return err;
      continue;  // a regular file by now: replace it as one
    }
    // Beside the file itself, so the rename stays in one directory.
    std::string dir = dospath::DirOf(path);
    if (dir.empty()) dir.push_back('.');
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A replacement keeps the old file's mode, owner and group; a new file
    // gets what the directory gives (NewFileMode).
    for (bool unnamed : {true, false}) {
      Staged st;
      if (DosResult err = Stage(dos, dir, base, content, there ? &old : nullptr, unnamed, &st)) return err;
      bool retry_named = false;
      const DosResult err = Commit(dos, st, dir, base, path, replace, existed, &retry_named);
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

DosResult ReplaceFile(DosFiles& dos, std::string_view dos_name, std::string_view content) {
  return PutWhole(dos, dos_name, content, true, nullptr);
}

DosResult CreateFileWhole(DosFiles& dos, std::string_view dos_name, std::string_view content, bool* existed) {
  return PutWhole(dos, dos_name, content, false, existed);
}
