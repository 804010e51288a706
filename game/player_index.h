// Finding a caller in the player file without reading all of it: the index
// Quintle.Idx beside it, an open-addressed hash table of record numbers
// keyed by the name.
//
// The index is derived data and never trusted. A candidate record is always
// read and compared by name; an index whose header does not describe the
// player file exactly as it stands (device, inode, size, modification and
// change times, this boot of the machine), whose checks fail or whose size
// is wrong is rebuilt from the file before it is used. It is read and written only by an operation
// that holds the player file's lock, and an index that cannot be had or
// written leaves the operation to a scan of the mapped file: it never fails
// a look-up or a save.
//
// Quintle.Idx, little-endian:
//   header, 128 bytes: "QuinIdx" 1Ah, version 1, the table's block count
//     (a power of two), a salt, a pending flag, the number of records
//     covered, the player file's device, inode, size, modification and
//     change times in nanoseconds as the last writer left it, a hash of
//     the machine's boot it was written in (writes of a boot that ended in
//     a crash may have reached the disk in any part), and a check;
//   then the blocks, 64 bytes each: seven slots of (record number + 1, 32
//     bits of the name's hash; 0 is a free slot), filled in order, and a
//     check over the block, its number and the salt. A name's probe starts
//     at the block its hash names and goes on to the next block while a
//     block is full.
// A writer sets the pending flag before it changes the player file and
// clears it with the file's new identity after; a node killed between the
// two leaves a flag that tells the next node what may have changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos_file.h"
#include "records.h"

constexpr const char* kPlayerIndexFile = "Quintle.Idx";

// How a look-up in the player file came to its answer.
enum class IndexUse {
  kNone,      // no look-up yet
  kIndexed,   // the index, as it stood
  kRepaired,  // the index, after taking in the change of a node killed half-way
  kRebuilt,   // a scan of the mapped file, which rebuilt the index
  kScanned,   // a scan of the mapped file alone: the index could not be had or written
};
const char* IndexUseName(IndexUse use);

// The player file as one operation sees it while it holds the lock: look-up,
// writing over a record and appending one, with the index kept in step.
class PlayerFileAccess {
 public:
  explicit PlayerFileAccess(DosFile& players) : f_(players) {}
  ~PlayerFileAccess();
  PlayerFileAccess(const PlayerFileAccess&) = delete;
  PlayerFileAccess& operator=(const PlayerFileAccess&) = delete;

  // The first record named `name`: its number from 0 in *at (-1 when there
  // is none) and the record in *found. 0, or a run-time error number when
  // the file cannot be read (100).
  int Find(std::string_view name, long* at, PlayerRecord* found);
  // After Find came back without the record through the index: looks
  // again by a scan of the file, rebuilding the index, for a caller who
  // must be there. A miss that the index alone gave is never the last word
  // where it would cost a visit.
  int FindAgainByScan(std::string_view name, long* at, PlayerRecord* found);
  // As Find saw the file: its whole records and its size.
  std::size_t records() const { return records_; }
  std::uint64_t size() const { return size_; }
  // Writes `r`, whose name is that of record `at`, over it.
  int Overwrite(std::size_t at, const PlayerRecord& r);
  // Writes `r` as a new record behind the whole ones, over any stray bytes
  // at the end, and cuts the file behind it. When the write fails, the file
  // is cut back to the whole records it had.
  int Append(const PlayerRecord& r);
  // Whether a record was written: the file then wants a sync.
  bool wrote() const { return wrote_; }
  IndexUse use() const { return use_; }

  // The index's header as the file holds it.
  struct Header {
    std::uint32_t blocks = 0;
    std::uint32_t salt = 0;
    bool pending = false;
    std::uint64_t covered = 0;
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    std::uint64_t boot = 0;
  };

 private:
  enum class Probe { kFound, kMissing, kDamaged, kReadError };

  bool Stat();
  void OpenIndex();
  void DropIndex(const char* what, int err);
  void CheckIndex();
  bool TakeInPending();
  Probe Lookup(std::string_view name, long* at, PlayerRecord* found);
  bool ReadBlock(std::size_t b, std::uint8_t* block);
  bool WriteBlock(std::size_t b, std::uint8_t* block);
  bool Insert(std::size_t record);
  bool WriteHeader();
  bool Commit();
  bool WriteTable(const std::uint8_t* table, std::uint32_t blocks, std::uint32_t salt);
  // Without `at`, only the index is rebuilt.
  int Rebuild(std::string_view name, long* at, PlayerRecord* found);
  int Scan(std::string_view name, long* at, PlayerRecord* found);

  DosFile& f_;
  int pfd_ = -1;                      // the player file, f_'s descriptor
  std::uint64_t size_ = 0;
  std::size_t records_ = 0;
  std::int64_t mtime_ns_ = 0, ctime_ns_ = 0;
  std::uint64_t dev_ = 0, ino_ = 0;
  unsigned mode_ = 0644;
  int idx_ = -1;                      // the index, or -1: scans only
  std::uint64_t idx_size_ = 0;
  Header h_;
  bool current_ = false;              // h_ describes the player file as it stands
  bool wrote_ = false;
  int read_error_ = 0;
  IndexUse use_ = IndexUse::kNone;
};

// The mapped first `size` bytes of a file, read in place. Reading a page
// that the file no longer backs (cut meanwhile by a program that takes no
// lock) gives error 100 instead of ending the process.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // 0, or the errno of the mapping; an empty file maps to nothing.
  int Map(int fd, std::uint64_t size);
  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  // Runs `read`, which reads the mapping and keeps no objects that need
  // destroying: 0, or 100 when the mapping failed under it.
  template <class F>
  int Read(F& read) {
    return GuardedRead([](void* f) { (*static_cast<F*>(f))(); }, &read);
  }

 private:
  static int GuardedRead(void (*fn)(void*), void* arg);
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// For tests and benchmarks, with no node at work: whether the index
// describes the player file as it stands and leads every name to its first
// record; *why says what is wrong.
bool PlayerIndexCurrent(std::string* why);
// For tests and fuzzing, with no node at work: makes the index's header
// describe the player file as it stands and every check right, whatever
// the table holds, so that its contents are reached and not only its
// checks. False when either file cannot be had.
bool SealPlayerIndex();
