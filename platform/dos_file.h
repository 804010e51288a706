// A DOS file handle on Linux: the open calls with the sharing modes of DOS
// taken as open file description locks, and whole reads and writes with
// DOS's error numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_files.h"

// DOS open modes as the door and the game pass them.
namespace dosmode {
constexpr std::uint8_t kCompatReadWrite = 0x02;
constexpr std::uint8_t kReadWriteDenyAll = 0x12;    // 18
constexpr std::uint8_t kReadDenyWrite = 0x20;       // 32
constexpr std::uint8_t kReadWriteDenyWrite = 0x22;  // 34
constexpr std::uint8_t kReadWriteDenyNone = 0x42;
}  // namespace dosmode

// Every step returns its own outcome (dos_error.h): the DOS or run-time
// error number, and for a failure the system's reason.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile() { Close(); }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file in a DOS open mode (Pascal's Reset); a lock the
  // mode needs that another process holds is retried as DOS would, then
  // refused with error 5. Returns a DOS error number, 0 on success.
  DosResult Open(DosFiles& dos, std::string_view name, std::uint8_t mode);
  // Creates the file or opens it to replace its content (Pascal's Rewrite),
  // taking the lock before anything is cut: `truncate` empties it once the
  // lock is held; without it the caller writes the new content over the old
  // and then sets the size, so no moment shows an empty file.
  DosResult Create(DosFiles& dos, std::string_view name, std::uint8_t mode, bool truncate = true);
  // Appends (Pascal's Append): opens for writing at the end, deny none.
  DosResult OpenAppend(DosFiles& dos, std::string_view name);
  // Open, Create and OpenAppend refuse a link that may not be followed with
  // error 5 and a diagnostic naming the link and its owner. They never wait
  // in the open (a FIFO without a writer would hold it for ever) and take a
  // regular file only: a directory, FIFO, device or socket at the name is
  // refused at once with error 5 and a diagnostic. A name whose spelling
  // could not be looked for because listing its directory failed is that
  // failure's error, never "not found". The file's later steps go through
  // the seam of the DosFiles it was opened with.

  bool is_open() const { return fd_ >= 0; }
  // Whole reads and writes: 0, or the run-time or DOS error number (a read
  // that finds fewer bytes than asked is error 100, with no system reason).
  DosResult ReadExact(void* buf, std::size_t n);
  DosResult ReadAt(std::uint64_t offset, void* buf, std::size_t n);
  // Up to n bytes; *got tells how many (0 at the end).
  DosResult ReadSome(void* buf, std::size_t n, std::size_t* got);
  DosResult Write(const void* buf, std::size_t n);
  DosResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n);
  std::int64_t Size() const;
  DosResult Truncate(std::uint64_t size);
  DosResult Sync();
  // Gives up the lock and keeps the file open: what was written is there for
  // the others at once, and what is left to do (a sync) holds nobody up.
  DosResult Unlock();
  DosResult Close();
  // The descriptor while the file is open (-1 otherwise), to map the file
  // or look at its status; the file stays this object's.
  int Handle() const { return fd_; }
  // The path the file was opened under while it is open (empty otherwise):
  // opened again by it, the file is found without listing its directory.
  const std::string& path() const { return path_; }

 private:
  DosResult OpenAs(DosFiles& dos, std::string_view name, int flags, std::uint8_t lock_mode, bool truncate);
  DosResult Acquire(DosFiles& dos, int fd, std::uint8_t mode);
  // Writes all n bytes at `*offset` (moved on), or where the file stands
  // when offset is null.
  DosResult WriteWhole(std::uint64_t* offset, const void* buf, std::size_t n);
  int Fault(DosOp op) const { return dos_ ? dos_->Fault(op, path_) : 0; }
  int fd_ = -1;
  std::string path_;         // for the fault seam and path()
  DosFiles* dos_ = nullptr;  // the services it was opened with: their seam
};
