#include "dos_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int g_last_os_error = 0;
}  // namespace

int LastOsError() { return g_last_os_error; }

int DosErrorFromErrno(int e) {
  g_last_os_error = e;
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

// The entry of `dir` whose name equals `name` ignoring ASCII case.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      if (found == name) break;  // an exact spelling wins over others
    }
  }
  closedir(d);
  return ok;
}

std::string Join(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// DOS tells a missing directory (3) from a missing file (2); Linux says
// ENOENT for both.
int NameError(const std::string& path, int e) {
  if (e != ENOENT) return DosErrorFromErrno(e);
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return doserr::kFileNotFound;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? doserr::kFileNotFound : doserr::kPathNotFound;
}

}  // namespace

std::string DosFiles::Resolve(std::string_view dos_name) {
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
        if (FindIgnoringCase(out, part, found)) {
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
    if (attempt >= share.retries) return doserr::kAccessDenied;
    dos.clock().SleepUs(static_cast<std::int64_t>(share.pause) * 10);
  }
}

int DosFile::Open(DosFiles& dos, std::string_view name, std::uint8_t mode) {
  Close();
  std::string path = DosFiles::Resolve(name);
  int access = mode & 0x03;
  int flags = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return NameError(path, errno);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return doserr::kAccessDenied;
  }
  if (int err = Acquire(dos, fd, mode)) {
    close(fd);
    return err;
  }
  fd_ = fd;
  return doserr::kOk;
}

int DosFile::Create(DosFiles& dos, std::string_view name, std::uint8_t mode, bool truncate) {
  Close();
  std::string path = DosFiles::Resolve(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return NameError(path, errno);
  if (int err = Acquire(dos, fd, static_cast<std::uint8_t>(mode | 0x02))) {
    close(fd);
    return err;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    return DosErrorFromErrno(e);
  }
  fd_ = fd;
  return doserr::kOk;
}

int DosFile::OpenAppend(DosFiles& dos, std::string_view name) {
  (void)dos;
  Close();
  std::string path = DosFiles::Resolve(name);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return NameError(path, errno);
  fd_ = fd;
  return doserr::kOk;
}

int DosFile::ReadSome(void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return doserr::kFileNotOpen;
  for (;;) {
    ssize_t r = read(fd_, buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return doserr::kOk;
    }
    if (errno == EINTR) continue;
    return errno == EIO ? doserr::kReadPastEof : DosErrorFromErrno(errno);
  }
}

int DosFile::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    std::size_t got = 0;
    if (int err = ReadSome(p, n, &got)) return err;
    if (got == 0) return doserr::kReadPastEof;
    p += got;
    n -= got;
  }
  return doserr::kOk;
}

int DosFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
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
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

int DosFile::Sync() {
  if (fd_ < 0) return doserr::kFileNotOpen;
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

int Stage(const std::string& dir, const std::string& base, std::string_view content, mode_t perm, bool unnamed,
          Staged* st) {
  st->temp.clear();
  st->fd = unnamed ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, perm) : -1;
  if (st->fd < 0) {
    std::string tmpl = Join(dir == "." ? "" : dir, "." + base + ".XXXXXX");
    st->fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (st->fd < 0) return NameError(Join(dir, base), errno);
    st->temp = tmpl;
    fchmod(st->fd, perm);
  }
  std::size_t off = 0;
  int err = 0;
  while (off < content.size() && !err) {
    ssize_t w = write(st->fd, content.data() + off, content.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) err = doserr::kDiskWrite;
    off += w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  if (!err && fsync(st->fd) != 0) err = doserr::kDiskWrite;
  if (err) {
    close(st->fd);
    if (!st->temp.empty()) unlink(st->temp.c_str());
    st->fd = -1;
  }
  return err;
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
  return Join(dir == "." ? "" : dir, "." + base + "." + std::to_string(pid) + "." + std::to_string(n));
}

// Removes the temporary names of `base` whose writers are gone.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "." + base + ".";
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
    unlink(Join(dir == "." ? "" : dir, e->d_name).c_str());
  }
  closedir(d);
}

// Writes `content` whole under `dos_name`: over an existing file when
// `replace`, else only when there is none (*existed tells).
int PutWhole(std::string_view dos_name, std::string_view content, bool replace, bool* existed) {
  if (existed) *existed = false;
  const std::string path = DosFiles::Resolve(dos_name);
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat old {};
  // Keep the old file's permissions; a new file gets the usual ones.
  const mode_t perm = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  for (bool unnamed : {true, false}) {
    Staged st;
    if (int err = Stage(dir, base, content, perm, unnamed, &st)) return err;
    int err = 0;
    bool retry_named = false;
    if (st.temp.empty()) {
      const std::string proc = "/proc/self/fd/" + std::to_string(st.fd);
      if (!replace) {
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
          if (errno == EEXIST) {
            if (existed) *existed = true;
          } else {
            retry_named = errno == ENOENT;
            err = NameError(path, errno);
          }
        }
      } else {
        // A name for a moment, then over the old file in one step. A writer
        // killed in that moment leaves its name; the next one clears it.
        RemoveStaleTemps(dir, base);
        std::string temp;
        for (int n = 0;; ++n) {
          temp = TempName(dir, base, getpid(), n);
          if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
          if (errno != EEXIST || n > 100) {
            retry_named = errno == ENOENT;
            err = NameError(path, errno);
            temp.clear();
            break;
          }
        }
        if (!temp.empty() && rename(temp.c_str(), path.c_str()) != 0) {
          err = NameError(path, errno);
          unlink(temp.c_str());
        }
      }
    } else if (replace) {
      if (rename(st.temp.c_str(), path.c_str()) != 0) err = NameError(path, errno);
    } else {
      if (link(st.temp.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) {
          if (existed) *existed = true;
        } else {
          err = NameError(path, errno);
        }
      }
      unlink(st.temp.c_str());
    }
    if (err && !st.temp.empty()) unlink(st.temp.c_str());
    close(st.fd);
    if (retry_named && unnamed) continue;  // no /proc here
    if (!err) SyncDirectory(dir);
    return err;
  }
  return doserr::kAccessDenied;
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
