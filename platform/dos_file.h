// DOS files on Linux: names that ignore case, "\" and drive letters, the
// sharing modes of DOS open calls as open file description locks, DOS error
// numbers, Turbo Pascal text lines, and whole-file replacement that a crash
// cannot tear.
//
// Symbolic links: the last part of a name is followed through a link only
// when the link belongs to this process's effective user or to root (the
// rule the kernel applies in sticky directories, applied everywhere), so a
// link another user planted never redirects a write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/clock.h"

// DOS open modes as the door and the game pass them.
namespace dosmode {
constexpr std::uint8_t kCompatReadWrite = 0x02;
constexpr std::uint8_t kReadWriteDenyAll = 0x12;   // 18
constexpr std::uint8_t kReadDenyWrite = 0x20;      // 32
constexpr std::uint8_t kReadWriteDenyWrite = 0x22;  // 34
constexpr std::uint8_t kReadWriteDenyNone = 0x42;
}  // namespace dosmode

// DOS error numbers and run-time I/O error numbers used by this layer.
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

int DosErrorFromErrno(int e);
// The permissions this layer gives a file it creates in `dir`, for files
// made beside it by other means.
mode_t NewFileMode(const std::string& dir);
// The errno behind the last failure this layer reported in this process, for
// the sysop's diagnostics (0 when none).
int LastOsError();
// Whether that failure may pass when the step is tried again: a lock another
// process holds, a name not there yet, a directory that could not be listed,
// a system short of descriptors or memory. A refusal no retry changes (a
// directory or FIFO where a file should be, another user's link, no
// permission) is final.
bool LastFailureMayPass();
// Whether that failure was a lock another process holds.
bool LastFailureWasLock();

// A seam for tests: asked before each read, write, truncation, sync and
// commit (the rename or link that puts a replacement in place) this layer
// makes, and before each listing of a directory that looks for a name's
// spelling (with the directory); a non-zero errno it returns makes that step
// fail with it.
enum class DosOp { kRead, kWrite, kTruncate, kSync, kCommit, kList };
using DosFaultHook = std::function<int(DosOp op, const std::string& path)>;
void SetDosFaultHook(DosFaultHook hook);

// The file services of one program: where names resolve and how refused
// opens are retried (the count and pause set by DOS function 440Bh).
class DosFiles {
 public:
  DosFiles(ShareSettings& share, Clock& clock) : share_(share), clock_(clock) {}

  // The path on disk for a DOS name: "\" and "/" separate, a drive prefix
  // names no place here, and each part that exists is found ignoring case.
  // A part that does not exist keeps the spelling given.
  static std::string Resolve(std::string_view dos_name);
  // The same; *list_error is the errno of a listing that failed on the way
  // (0 when none failed): the part may then be there in a spelling that was
  // not seen. In a directory this process may search but never read, a
  // name has the spelling given only, and that is no failure.
  static std::string Resolve(std::string_view dos_name, int* list_error);
  // Resolve, made absolute: the path a diagnostic names.
  static std::string Absolute(std::string_view dos_name);
  // Where a path on disk (as Resolve gives it) ends once the links this
  // process may follow are followed (the path itself when it is no link):
  // 0, or error 5, quietly, for a link it may not follow.
  static int FollowLinks(const std::string& path, std::string* target);
  // A directory search with every attribute: files and directories count,
  // "*" and "?" match in the last part, case is ignored.
  static bool Exists(std::string_view dos_name);
  // Deletes a file; a DOS error number or 0.
  static int Erase(std::string_view dos_name);
  // The file's last-write date (month 1-12), or 0 when it cannot be read.
  static int LastWriteMonth(std::string_view dos_name);

  ShareSettings& share() { return share_; }
  Clock& clock() { return clock_; }

 private:
  ShareSettings& share_;
  Clock& clock_;
};

class DosFile {
 public:
  DosFile() = default;
  ~DosFile() { Close(); }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file in a DOS open mode (Pascal's Reset); a lock the
  // mode needs that another process holds is retried as DOS would, then
  // refused with error 5. Returns a DOS error number, 0 on success.
  int Open(DosFiles& dos, std::string_view name, std::uint8_t mode);
  // Creates the file or opens it to replace its content (Pascal's Rewrite),
  // taking the lock before anything is cut: `truncate` empties it once the
  // lock is held; without it the caller writes the new content over the old
  // and then sets the size, so no moment shows an empty file.
  int Create(DosFiles& dos, std::string_view name, std::uint8_t mode, bool truncate = true);
  // Appends (Pascal's Append): opens for writing at the end, deny none.
  int OpenAppend(DosFiles& dos, std::string_view name);
  // Open, Create and OpenAppend refuse a link that may not be followed with
  // error 5 and a diagnostic naming the link and its owner. They never wait
  // in the open (a FIFO without a writer would hold it for ever) and take a
  // regular file only: a directory, FIFO, device or socket at the name is
  // refused at once with error 5 and a diagnostic. A name whose spelling
  // could not be looked for because listing its directory failed is that
  // failure's error, never "not found".

  bool is_open() const { return fd_ >= 0; }
  // Whole reads and writes: 0, or the run-time or DOS error number (a read
  // that finds fewer bytes than asked is error 100).
  int ReadExact(void* buf, std::size_t n);
  int ReadAt(std::uint64_t offset, void* buf, std::size_t n);
  // Up to n bytes; *got tells how many (0 at the end).
  int ReadSome(void* buf, std::size_t n, std::size_t* got);
  int Write(const void* buf, std::size_t n);
  int WriteAt(std::uint64_t offset, const void* buf, std::size_t n);
  int Seek(std::uint64_t offset);
  std::int64_t Size() const;
  int Truncate(std::uint64_t size);
  int Sync();
  // Gives up the lock and keeps the file open: what was written is there for
  // the others at once, and what is left to do (a sync) holds nobody up.
  int Unlock();
  int Close();
  // The descriptor while the file is open (-1 otherwise), to map the file
  // or look at its status; the file stays this object's.
  int Handle() const { return fd_; }
  // The path the file was opened under while it is open (empty otherwise):
  // opened again by it, the file is found without listing its directory.
  const std::string& path() const { return path_; }

 private:
  int Acquire(DosFiles& dos, int fd, std::uint8_t mode);
  int fd_ = -1;
  std::string path_;  // for the fault seam and path()
};

// Replaces a whole file so that a crash at any moment leaves the old or the
// new content and readers never see half of it: a temporary file in the
// same directory, synced, then renamed over the old one. What is replaced
// is what the name points at: a symbolic link (chain) is written through to
// its target, staged beside the target; a device, FIFO or other file that
// is not a regular one is written in place (a FIFO without a reader fails
// at once, one whose reader stops taking gives up after 5 s, or within the
// grace after a hang-up), never renamed over or removed. A name too long to
// leave room for a writer's mark is staged under a shortened one.
int ReplaceFile(std::string_view dos_name, std::string_view content);
// Creates a file that is not there yet with its whole content at once, so
// nobody ever finds it empty or half written; a file of that name made by
// someone else meanwhile, or anything else already at the name or its link
// target, is left as it is (*existed tells).
int CreateFileWhole(std::string_view dos_name, std::string_view content, bool* existed = nullptr);

// Turbo Pascal text input: lines end at CR LF, LF or a lone CR, a line is cut
// at 255 characters (the rest of it is skipped), Ctrl-Z ends the file.
class TextReader {
 public:
  explicit TextReader(DosFile& f) : file_(f) {}
  // The next line; false at the end of the file (`line` is then empty).
  // Sets *error to a DOS or run-time error number when reading fails.
  bool ReadLine(std::string& line, int* error = nullptr);

 private:
  int Next();  // a byte, or -1 at the end
  int Peek();
  DosFile& file_;
  std::uint8_t buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int error_ = 0;
};
