// What the data operations share: what a data file's name stands for, and
// the report of a save, table update or reset that failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "door/door_api.h"
#include "door/door_start.h"
#include "game/game_data.h"
#include "platform/diag.h"

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

FileState LookAtDataFile(const DosFiles& dos, std::string_view dos_name, bool for_writing, std::string* why) {
  why->clear();
  int list_error = 0;
  const std::string path = dos.Resolve(dos_name, &list_error);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (e != ENOENT) {
      *why = SystemReason(e);
      return FileState::kUnusable;
    }
    // Absent only when the directory, listed, shows it under no spelling:
    // a listing that failed proves nothing. (In a directory that may be
    // searched but never listed, the spelling given is the only one.)
    if (list_error) {
      *why = "its directory cannot be listed (" + SystemReason(list_error) + ")";
      return FileState::kUnusable;
    }
    return FileState::kAbsent;
  }
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      *why = "a symbolic link of another user";
      return FileState::kUnusable;
    }
    if (stat(path.c_str(), &st) != 0) {
      *why = "a symbolic link to nothing that can be reached (" + SystemReason(errno) + ")";
      return FileState::kUnusable;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    *why = KindOf(st.st_mode);
    return FileState::kUnusable;
  }
  if (faccessat(AT_FDCWD, path.c_str(), for_writing ? R_OK | W_OK : R_OK, AT_EACCESS) != 0) {
    *why = SystemReason(errno);
    return FileState::kUnusable;
  }
  return FileState::kThere;
}

namespace {

void LogFailure(Door& d, GameData& g, const DataFailure& f) {
  // The same failure met again (each game of a visit, say) is told once.
  const std::string key = f.file + '\n' + f.reason;
  if (key == g.last_logged_failure) return;
  try {
    AppendErrorLog(d, DataFailureEntry(d, f.date, f.time, f.file, f.reason), true);
    g.last_logged_failure = key;
  } catch (const RunTimeError& e) {
    // The log is a report only: its failure ends nothing here.
    Diag("PROG_ERR.LOG (" + DosFiles::Absolute("PROG_ERR.LOG") + ") could not be written (run-time error " +
         std::to_string(e.number) + (e.os_error ? ", " + SystemReason(e.os_error) : std::string()) +
         "): the failure above is not in it");
  }
}

}  // namespace

void ReportDataFailure(Door& d, GameData& g, std::string_view file, const std::string& reason) {
  Diag(std::string(file) + " (" + DosFiles::Absolute(file) + "): " + reason);
  DataFailure f{DateText(d), TimeText(d), std::string(file), reason};
  if (!g.failure_log_on) {
    g.unlogged_failures.push_back(std::move(f));
    return;
  }
  LogFailure(d, g, f);
}

void StartFailureLog(Door& d, GameData& g) {
  g.failure_log_on = true;
  for (const DataFailure& f : g.unlogged_failures) LogFailure(d, g, f);
  g.unlogged_failures.clear();
}
