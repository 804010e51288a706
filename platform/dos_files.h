// The file services of one program: where DOS names resolve, how refused
// opens are retried, what the sysop has been told, and the seam through
// which tests make the steps of the file layer fail.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/dos_error.h"

// A seam for tests: asked before each read, write, truncation, sync and
// commit (the rename or link that puts a replacement in place) made through
// a DosFiles, and before each listing of a directory that looks for a
// name's spelling for an open, a whole-file write or Resolve with a list
// error (with the directory); a non-zero errno it returns makes that step
// fail with it.
enum class DosOp { kRead, kWrite, kTruncate, kSync, kCommit, kList };
using DosFaultHook = std::function<int(DosOp op, const std::string& path)>;

class DosFiles {
 public:
  DosFiles(ShareSettings& share, Clock& clock) : share_(share), clock_(clock) {}
  // The same services with other retry settings (one try, say): the same
  // clock and seam.
  DosFiles(const DosFiles& like, ShareSettings& share) : share_(share), clock_(like.clock_), fault_(like.fault_) {}
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // The path on disk for a DOS name: "\" and "/" separate, a drive prefix
  // names no place here, and each part that exists is found ignoring case.
  // A part that does not exist keeps the spelling given. It looks at the
  // disk as it is, past any seam: for naming a file, or looking at it.
  static std::string Resolve(std::string_view dos_name);
  // The same, through this object's seam; *list_error is the errno of a
  // listing that failed on the way (0 when none failed): the part may then
  // be there in a spelling that was not seen. In a directory this process
  // may search but never read, a name has the spelling given only, and
  // that is no failure.
  std::string Resolve(std::string_view dos_name, int* list_error) const;
  // Resolve, made absolute: the path a diagnostic names.
  static std::string Absolute(std::string_view dos_name);
  // Where a path on disk (as Resolve gives it) ends once the links this
  // process may follow are followed (the path itself when it is no link):
  // 0, or error 5, quietly, for a link it may not follow.
  static DosResult FollowLinks(const std::string& path, std::string* target);
  // A directory search with every attribute: files and directories count,
  // "*" and "?" match in the last part, case is ignored.
  static bool Exists(std::string_view dos_name);
  // Deletes a file; a DOS error number or 0.
  static DosResult Erase(std::string_view dos_name);
  // The file's last-write date (month 1-12), or 0 when it cannot be read.
  static int LastWriteMonth(std::string_view dos_name);

  ShareSettings& share() { return share_; }
  Clock& clock() { return clock_; }

  // The test seam: nullptr takes it away. It belongs to this object, so a
  // test sets it on the services it drives and it goes with them.
  void set_fault_hook(DosFaultHook hook) { fault_ = std::move(hook); }
  // The errno the seam injects into this step, or 0.
  int Fault(DosOp op, const std::string& path) const { return fault_ ? fault_(op, path) : 0; }

  // For the file layer's own steps (DosFile, whole-file writes):
  //
  // The path an open or a replacement uses for a DOS name: 0, or the error
  // of a listing that failed on the way, which is told to the sysop and may
  // pass when tried again; never "not found", since the file may be there
  // in a spelling that was not seen.
  DosResult PathForOpen(std::string_view dos_name, std::string* path);
  // A report that every retry of one open would repeat is told once, until
  // an open succeeds (OpenSucceeded).
  void TellOnce(const std::string& message);
  void OpenSucceeded() { last_told_.clear(); }

 private:
  ShareSettings& share_;
  Clock& clock_;
  DosFaultHook fault_;
  std::string last_told_;
  // The directories that may be searched but not listed, told once: they
  // stay so until the sysop changes them.
  std::set<std::string> told_hidden_;
};
