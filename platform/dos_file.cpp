/*
 * Opens, locks, reads and writes one file through a single descriptor. The three ways to open it
 * meet in OpenAs, which works on a local descriptor and hands it to the object only when every
 * step is done. Later steps check that the file is open, ask the fault seam once, and then repeat
 * the system call until all bytes are moved or it fails. Close puts the object back to its
 * unopened state, ready for another open.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_links.h"

// Bits 4 to 6 of the mode give the sharing and the low two bits the access. So 0x42 takes no lock,
// 0x20 (access 0) a shared one and 0x22 (access 2) an exclusive one.
DosResult DosFile::Acquire(DosFiles& dos, int fd, std::uint8_t mode) {
  const int sharing = mode & 0x70;
  if (sharing == 0x40) return doserr::kOk;  // deny none: no lock
  // The zeroed struct matters: open file description locks need l_pid to be 0.
  struct flock fl {};
  // Reading: readers share, writers stay out; compatibility, deny all and
  // deny write with writing: one at a time.
  fl.l_type = (mode & 0x03) == 0 ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows.
  fl.l_len = 0;
  const ShareSettings& share = dos.share();
  // The first try is not a retry: with retries at 3 there are up to four tries and three pauses.
  // An interrupted call uses up a try too.
  for (int attempt = 0;; ++attempt) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return doserr::kOk;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return DosErrorFromErrno(errno);
    // Held by another: it may be let go, so the refusal is not final. After
    // a hang-up the retries stop with the grace.
    if (attempt >= share.retries || dos.clock().GraceLeftMs() == 0) {
      DosResult held = DosFailure(doserr::kAccessDenied, errno, true);
      held.lock = true;
      return held;
    }
    dos.clock().SleepUs(static_cast<std::int64_t>(share.pause) * 10);
  }
}

// Open, Create and OpenAppend: the name found as an open looks for it, the
// file opened as the owned-link rule allows, then its lock and, for a
// Create that asks, the cut.
DosResult DosFile::OpenAs(DosFiles& dos, std::string_view name, int flags, std::uint8_t lock_mode, bool truncate) {
  // The file held before is given up even if the new open fails. It also clears path_, so name
  // must not be a view of this object's own path().
  Close();
  // Never made under the spelling given while another may be there unseen.
  std::string path;
  if (DosResult err = dos.PathForOpen(name, &path)) return err;
  int fd = -1;
  std::string refusal;
  if (DosResult err = OpenFollowingOwnLinks(path, flags, &fd, &refusal)) {
    if (!refusal.empty()) dos.TellOnce(refusal);
    return err;
  }
  dos.OpenSucceeded();
  if (DosResult err = Acquire(dos, fd, lock_mode)) {
    close(fd);
    return err;
  }
  if (truncate) {
    // The seam is asked through dos because dos_ is still null here, and the member Fault would
    // answer 0.
    int e = dos.Fault(DosOp::kTruncate, path);
    if (!e && ftruncate(fd, 0) != 0) e = errno;
    if (e) {
      close(fd);
      return DosErrorFromErrno(e);
    }
  }
  fd_ = fd;
  path_ = path;
  dos_ = &dos;
  return doserr::kOk;
}

DosResult DosFile::Open(DosFiles& dos, std::string_view name, std::uint8_t mode) {
  const int access = mode & 0x03;
  return OpenAs(dos, name, access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR), mode, false);
}

// Adding 0x02 makes the lock exclusive whenever one is taken: 0x20 becomes 0x22, so no reader
// holding a shared lock can see the content being replaced.
DosResult DosFile::Create(DosFiles& dos, std::string_view name, std::uint8_t mode, bool truncate) {
  return OpenAs(dos, name, O_RDWR | O_CREAT, static_cast<std::uint8_t>(mode | 0x02), truncate);
}

DosResult DosFile::OpenAppend(DosFiles& dos, std::string_view name) {
  // O_APPEND puts each write at the current end of the file; on Linux that holds for WriteAt too,
  // whatever its offset.
  return OpenAs(dos, name, O_WRONLY | O_APPEND, dosmode::kReadWriteDenyNone, false);
}

DosResult DosFile::ReadSome(void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kRead)) return DosIoError(doserr::kReadPastEof, e);
  for (;;) {
    const ssize_t r = read(fd_, buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return doserr::kOk;
    }
    if (errno == EINTR) continue;
    // EIO is reported as a read error, 100, not as the 152 the errno table would give.
    return errno == EIO ? DosIoError(doserr::kReadPastEof, EIO) : DosErrorFromErrno(errno);
  }
}

// Asked for 10 bytes with 6 left, the first pass takes 6 and the second gets 0, which is error
// 100; the 6 bytes are already in buf.
DosResult DosFile::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    std::size_t got = 0;
    if (DosResult err = ReadSome(p, n, &got)) return err;
    if (got == 0) return DosIoError(doserr::kReadPastEof, 0);  // no system error: the file ended
    p += got;
    n -= got;
  }
  return doserr::kOk;
}

// pread leaves the file position alone, so this can be mixed with ReadExact.
DosResult DosFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kRead)) return DosIoError(doserr::kReadPastEof, e);
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    const ssize_t r = pread(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return DosIoError(doserr::kReadPastEof, r < 0 ? errno : 0);  // 0: the file ended
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return doserr::kOk;
}

DosResult DosFile::WriteWhole(std::uint64_t* offset, const void* buf, std::size_t n) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kWrite)) return DosIoError(doserr::kDiskWrite, e);
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    const ssize_t w = offset ? pwrite(fd_, p, n, static_cast<off_t>(*offset)) : write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk instead of
    // looping for ever.
    if (w <= 0) return DosIoError(doserr::kDiskWrite, w < 0 ? errno : ENOSPC);
    p += w;
    n -= static_cast<std::size_t>(w);
    if (offset) *offset += static_cast<std::uint64_t>(w);
  }
  return doserr::kOk;
}

DosResult DosFile::Write(const void* buf, std::size_t n) { return WriteWhole(nullptr, buf, n); }

DosResult DosFile::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) { return WriteWhole(&offset, buf, n); }

std::int64_t DosFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

DosResult DosFile::Truncate(std::uint64_t size) {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kTruncate)) return DosErrorFromErrno(e);
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

DosResult DosFile::Sync() {
  if (fd_ < 0) return doserr::kFileNotOpen;
  if (int e = Fault(DosOp::kSync)) return DosIoError(doserr::kDiskWrite, e);
  // EINVAL means the descriptor cannot be synced at all, which counts as done.
  if (fdatasync(fd_) != 0 && errno != EINVAL) return DosIoError(doserr::kDiskWrite, errno);
  return doserr::kOk;
}

DosResult DosFile::Unlock() {
  if (fd_ < 0) return doserr::kFileNotOpen;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) return DosErrorFromErrno(errno);
  return doserr::kOk;
}

DosResult DosFile::Close() {
  if (fd_ < 0) return doserr::kOk;
  const int r = close(fd_);  // the lock goes with the last descriptor
  const int e = errno;
  // The members are reset even when close fails, because Linux has freed the number by then and a
  // second close could hit another file. The destructor drops this result, so a caller that needs
  // it calls Close itself.
  fd_ = -1;
  path_.clear();
  dos_ = nullptr;
  return r == 0 || e == EINTR ? DosResult(doserr::kOk) : DosIoError(doserr::kDiskWrite, e);
}
