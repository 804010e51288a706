/*
 * Carries DOS names to paths on disk and tells the sysop when that goes wrong. The static services
 * look at the disk directly, while the member Resolve and PathForOpen pass the fault seam into the
 * listing of directories. PathForOpen also remembers what it has reported, so retries do not flood
 * the log.
 */
#include "platform/dos_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/diag.h"
#include "platform/dos_names.h"
#include "platform/owned_links.h"

std::string DosFiles::Resolve(std::string_view dos_name) {
  // Trouble is dropped here; a caller that must know of a failed listing uses the other overload.
  NameTrouble ignored;
  return ResolveDosName(dos_name, &ignored);
}

std::string DosFiles::Resolve(std::string_view dos_name, int* list_error) const {
  NameTrouble trouble;
  std::string path =
      ResolveDosName(dos_name, &trouble, [this](const std::string& dir) { return Fault(DosOp::kList, dir); });
  if (list_error) *list_error = trouble.err;
  return path;
}

std::string DosFiles::Absolute(std::string_view dos_name) {
  const std::string path = Resolve(dos_name);
  if (!path.empty() && path[0] == '/') return path;
  const std::string cwd = dospath::CurrentDirectory();
  return cwd.empty() ? path : dospath::Join(cwd, path);
}

DosResult DosFiles::FollowLinks(const std::string& path, std::string* target) {
  return FinalTarget(path, target, true);
}

bool DosFiles::Exists(std::string_view dos_name) { return DosNameExists(dos_name); }

DosResult DosFiles::Erase(std::string_view dos_name) {
  const std::string path = Resolve(dos_name);
  // unlink removes a link itself, never the file it points to.
  if (unlink(path.c_str()) != 0) return DosNameError(path, errno);
  return doserr::kOk;
}

int DosFiles::LastWriteMonth(std::string_view dos_name) {
  struct stat st {};
  const std::string path = Resolve(dos_name);
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  const time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  // tm_mon counts from 0, so March is 2 and gives 3, which leaves 0 free to mean failure.
  return tm.tm_mon + 1;
}

DosResult DosFiles::PathForOpen(std::string_view dos_name, std::string* path) {
  NameTrouble trouble;
  *path = ResolveDosName(dos_name, &trouble, [this](const std::string& dir) { return Fault(DosOp::kList, dir); });
  const std::string name(dos_name);
  if (trouble.hidden) {
    const std::string where = AbsolutePath(trouble.dir);
    if (told_hidden_.insert(where).second)
      Diag(where + " may be searched but not listed: a name in it is taken by the spelling given only (" + name + ")");
  }
  if (!trouble.err) return doserr::kOk;
  TellOnce(name + " (" + AbsolutePath(*path) + "): the directory " + AbsolutePath(trouble.dir) +
           " could not be listed to find the spelling of \"" + trouble.part + "\": " + SystemReason(trouble.err));
  DosResult r = DosErrorFromErrno(trouble.err);
  // Set by hand because the errno may say otherwise: EACCES is final for a file, but here only the
  // listing failed.
  r.may_pass = true;
  return r;
}

// Only the latest message is remembered, so A, A, B, A is told as A, B, A.
void DosFiles::TellOnce(const std::string& message) {
  if (message == last_told_) return;
  last_told_ = message;
  Diag(message);
}
