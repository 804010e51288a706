// The monthly reset: the players and the high-score table emptied together
// at the first start in a new month, or neither.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/dos_file.h"

namespace {

// The reset runs before the game sets its DOS sharing retry; it waits for
// the files as a save does all the same.
class SaveSharing {
 public:
  explicit SaveSharing(Door& d) : share_(d.sys.bios.share), saved_(share_) {
    share_.retries = kGameShareRetries;
    share_.pause = kGameSharePause;
  }
  ~SaveSharing() { share_ = saved_; }
  SaveSharing(const SaveSharing&) = delete;
  SaveSharing& operator=(const SaveSharing&) = delete;

 private:
  ShareSettings& share_;
  ShareSettings saved_;
};

// The month (1-12) of the last write of the file held, 0 when unknown.
int MonthOf(const DosFile& f) {
  struct stat st {};
  if (fstat(f.Handle(), &st) != 0) return 0;
  std::tm tm{};
  const time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  return tm.tm_mon + 1;
}

// Opens a data file for the reset with a save's patience; 0, or why not in
// *why. *absent tells that there was nothing to open (or it went meanwhile).
int OpenForReset(Door& d, DosFile& f, const char* name, bool* absent, std::string* why) {
  *absent = false;
  switch (LookAtDataFile(d.dos, name, true, why)) {
    case FileState::kAbsent:
      *absent = true;
      return 0;
    case FileState::kUnusable:
      *why = "it cannot be used (" + *why + ")";
      return doserr::kAccessDenied;
    case FileState::kThere:
      break;
  }
  RetryOutcome how;
  const DosResult err = RetryOpen(
      d.sys, kSaveAttempts, kSavePauseMs, false, [&] { return f.Open(d.dos, name, dosmode::kCompatReadWrite); }, &how);
  if (err == doserr::kFileNotFound && LookAtDataFile(d.dos, name, true, why) == FileState::kAbsent) {
    *absent = true;
    return 0;
  }
  if (err) *why = "it could not be had after " + PlayerFileOpenFailure(err, how);
  return err;
}

// The table held for the reset can be read: a disk that fails it must not
// be taken for a table of another month.
bool TableReadable(DosFile& table, std::string* why) {
  const std::int64_t size = table.Size();
  std::uint8_t bytes[kHighScoreFileSize];
  const std::size_t n = size < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof bytes));
  // Its size unknown, nothing says why: the disk's error then.
  const DosResult err = size < 0 ? DosIoError(doserr::kReadPastEof, EIO)
                        : n == 0 ? DosResult()
                                 : table.ReadAt(0, bytes, n);
  if (!err) return true;
  *why = "it cannot be read (" + SystemReason(err.os ? err.os : EIO) + ")";
  return false;
}

}  // namespace

bool MonthlyResetDue(Door& d) {
  std::string why;
  switch (LookAtDataFile(d.dos, kHighScoreFile, false, &why)) {
    case FileState::kAbsent:
      return true;
    case FileState::kUnusable:
      return false;  // there, though not to be read: never taken for last month's
    case FileState::kThere:
      break;
  }
  const int file_month = DosFiles::LastWriteMonth(kHighScoreFile);
  if (file_month == 0) return LookAtDataFile(d.dos, kHighScoreFile, false, &why) == FileState::kAbsent;
  return file_month != d.sys.clock.Now().month;
}

void MonthlyReset(Door& d) {
  GameData g;
  MonthlyReset(d, g);
}

void MonthlyReset(Door& d, GameData& g) {
  SaveSharing sharing(d);
  auto not_made = [&](const char* file, const std::string& why) {
    ReportDataFailure(d, g, file,
                      "the monthly reset is not made: " + why +
                          "; the players and the table stay as they are, and a later start makes it");
  };
  // The high-score file is held from the check to its reset, and emptied in
  // place rather than deleted, so that nodes starting together in a new
  // month reset once and never delete what another has just begun. Another
  // node holding it may be resetting and waiting for the players: it is
  // waited for as long, so that no caller started here is removed after.
  DosFile table;
  bool no_table = false;
  std::string why;
  if (OpenForReset(d, table, kHighScoreFile, &no_table, &why) || (!no_table && !TableReadable(table, &why))) {
    not_made(kHighScoreFile, why);
    return;
  }
  const bool have_table = !no_table;
  if (have_table && MonthOf(table) == d.sys.clock.Now().month) return;  // reset by another node meanwhile
  // The players go only with the table: when they cannot be had, nothing is
  // touched and the reset stays due.
  DosFile players;
  bool no_players = false;
  if (OpenForReset(d, players, kPlayerFile, &no_players, &why)) {
    not_made(kPlayerFile, why);
    return;
  }
  if (!no_players) {
    // With no table to hold, only the players' own lock keeps the others
    // out: a table made since the look above was made by a node that has
    // this month's callers in the file already.
    if (!have_table && LookAtDataFile(d.dos, kHighScoreFile, false, &why) != FileState::kAbsent) {
      if (DosResult err = players.Close()) RunError(err);
      return;
    }
    // The index goes with the players. Both are removed while the lock is
    // held, so no node adds a caller in between to be removed with them.
    DosFiles::Erase(kPlayerIndexFile);
    // Gone already: another node resetting together with this one.
    if (DosResult err = DosFiles::Erase(kPlayerFile); err && err != doserr::kFileNotFound) RunError(err);
    if (DosResult err = players.Close()) RunError(err);
  }
  if (have_table) {
    std::uint8_t empty[kHighScoreFileSize] = {};
    if (DosResult err = table.WriteAt(0, empty, sizeof empty)) RunError(err);
    if (DosResult err = table.Truncate(kHighScoreFileSize)) RunError(err);
    if (DosResult err = table.Sync()) RunError(err);
    if (DosResult err = table.Close()) RunError(err);
  }
}
