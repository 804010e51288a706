// DOS error numbers, and what a step of the file layer that failed tells:
// the number the program acts on, the system's reason behind it for the
// sysop, and whether trying again may change it.
#pragma once

#include <source_location>
#include <string>

// DOS error numbers and run-time I/O error numbers used by the file layer.
namespace doserr {
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kBadHandle = 6;
constexpr int kReadPastEof = 100;
constexpr int kDiskWrite = 101;
constexpr int kFileNotOpen = 103;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
}  // namespace doserr

// The outcome of one step: the DOS or run-time error number (0 when it was
// done) and, when it failed, the errno behind it and its chance on a retry.
// Each step returns its own, so a report names the reason of the step that
// failed and no earlier one. It stands where the bare number stood (Pascal's
// IOResult), so code that only compares numbers reads as before.
struct DosResult {
  int dos = doserr::kOk;
  // The errno of the system call that failed; 0 when none did: a file that
  // ends before a whole read, a step refused by this layer's own rules.
  int os = 0;
  // Whether the failure may pass when the step is tried again: a lock
  // another process holds, a name not there yet, a directory that could
  // not be listed, a system short of descriptors or memory. A refusal no
  // retry changes (a directory or FIFO where a file should be, another
  // user's link, no permission) is final.
  bool may_pass = true;
  // The failure was a lock another process holds.
  bool lock = false;

  constexpr DosResult() = default;
  // A number alone: no system call behind it.
  constexpr DosResult(int dos_error) : dos(dos_error) {}
  constexpr operator int() const { return dos; }
};

// The DOS error for an errno, carrying it and its chance on a retry.
DosResult DosErrorFromErrno(int e);
// The same for a step on the name `path`: DOS tells a missing directory (3)
// from a missing file (2), where Linux says ENOENT for both.
DosResult DosNameError(const std::string& path, int e);
// A run-time I/O error (100 for a read, 101 for a write) with the errno
// behind it, 0 when none: a file that ended before the read did.
DosResult DosIoError(int number, int os);
// A failure whose chance on a retry is known better than its errno tells
// (a lock held, a link of another user).
DosResult DosFailure(int dos, int os, bool may_pass);

// The reason of a failure for the sysop: the system's text for its errno,
// or, where no system call failed, its DOS or run-time error number.
std::string DosReason(const DosResult& failed);

// Raises the run-time error of a failed step; the error carries the step's
// system reason for whoever reports it (RunTimeError::os_error).
[[noreturn]] void RunError(const DosResult& failed, std::source_location loc = std::source_location::current());
