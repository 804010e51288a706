/*
 * Turns the errno of a failed system call into the number the program compares, keeping the errno
 * and a verdict on retrying beside it. DosErrorFromErrno and DosIoError share one list of final
 * refusals and build their results in DosFailure. DosNameError refines such a result by looking at
 * the disk, and RunError turns one into an exception.
 */
#include "platform/dos_error.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/diag.h"
#include "platform/program_end.h"

namespace {

constexpr struct {
  int err;
  int dos;
} kDosErrors[] = {
    {ENOENT, doserr::kFileNotFound}, {ENOTDIR, doserr::kPathNotFound},    {ENAMETOOLONG, doserr::kPathNotFound},
    {ELOOP, doserr::kPathNotFound},  {EMFILE, doserr::kTooManyOpenFiles}, {ENFILE, doserr::kTooManyOpenFiles},
    {EACCES, doserr::kAccessDenied}, {EPERM, doserr::kAccessDenied},      {EISDIR, doserr::kAccessDenied},
    {EAGAIN, doserr::kAccessDenied}, {EEXIST, doserr::kAccessDenied},     {ETXTBSY, doserr::kAccessDenied},
    {EBADF, doserr::kBadHandle},     {EROFS, doserr::kWriteProtected},    {ENOSPC, doserr::kDiskWrite},
    {EDQUOT, doserr::kDiskWrite},    {EFBIG, doserr::kDiskWrite},         {EIO, doserr::kDriveNotReady},
};

// What no retry changes: a refusal by the file's nature or its permissions.
constexpr int kFinal[] = {EACCES, EPERM,  EISDIR,  ENOTDIR, ELOOP,  ENAMETOOLONG, EROFS,
                          EEXIST, EINVAL, ENOTSUP, ENXIO,   ENODEV, EFBIG,        EOVERFLOW};

bool ErrnoMayPass(int e) {
  for (int f : kFinal)
    if (f == e) return false;
  // An errno not listed may pass, 0 included, so a read that met the end of the file counts as
  // worth retrying.
  return true;
}

}  // namespace

DosResult DosFailure(int dos, int os, bool may_pass) {
  DosResult r(dos);
  r.os = os;
  r.may_pass = may_pass;
  return r;
}

DosResult DosIoError(int number, int os) { return DosFailure(number, os, ErrnoMayPass(os)); }

DosResult DosErrorFromErrno(int e) {
  // An errno missing from the table comes out as error 5.
  int dos = doserr::kAccessDenied;
  for (const auto& m : kDosErrors) {
    if (m.err == e) {
      dos = m.dos;
      break;
    }
  }
  return DosFailure(dos, e, ErrnoMayPass(e));
}

// With ENOENT for "/a/b/c.dat", "/a/b" is checked: if it is a directory the 2 stays, otherwise the
// number becomes 3. The errno and the retry chance do not change.
DosResult DosNameError(const std::string& path, int e) {
  DosResult r = DosErrorFromErrno(e);
  if (e != ENOENT) return r;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return r;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) r.dos = doserr::kPathNotFound;
  return r;
}

std::string DosReason(const DosResult& failed) {
  if (failed.os) return SystemReason(failed.os);
  return (failed.dos >= 100 ? "run-time error " : "DOS error ") + std::to_string(failed.dos);
}

void RunError(const DosResult& failed, std::source_location loc) {
  throw RunTimeError{failed.dos, AddressOf(loc), failed.os};
}
