// Finding a caller in the player file without reading all of it: the index
// Quintle.Idx beside it (its format in player_index_format.h), an
// open-addressed hash table of record numbers keyed by the name.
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
// A writer sets the pending flag before it changes the player file and
// clears it with the file's new identity after; a node killed between the
// two leaves a flag that tells the next node what may have changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/player_index_format.h"
#include "game/records.h"
#include "platform/dos_file.h"

// How a look-up in the player file came to its answer.
enum class IndexUse {
  kNone,      // no look-up yet
  kIndexed,   // the index, as it stood
  kRepaired,  // the index, after taking in the change of a node killed half-way
  kRebuilt,   // a scan of the mapped file, which rebuilt the index
  kScanned,   // a scan of the mapped file alone: the index could not be had or written
};

// The player file as one operation sees it while it holds the lock: look-up,
// writing over a record and appending one, with the index kept in step.
class PlayerFileAccess {
 public:
  explicit PlayerFileAccess(DosFile& players) : f_(players) {}
  ~PlayerFileAccess();
  PlayerFileAccess(const PlayerFileAccess&) = delete;
  PlayerFileAccess& operator=(const PlayerFileAccess&) = delete;

  // The first record named `name`: its number from 0 in *at (-1 when there
  // is none) and the record in *found. 0, or the failed read when the file
  // cannot be read (100).
  DosResult Find(std::string_view name, long* at, PlayerRecord* found);
  // After Find came back without the record through the index: looks
  // again by a scan of the file, rebuilding the index, for a caller who
  // must be there. A miss that the index alone gave is never the last word
  // where it would cost a visit.
  DosResult FindAgainByScan(std::string_view name, long* at, PlayerRecord* found);
  // As Find saw the file: its size.
  std::uint64_t size() const { return size_; }
  // Writes `r`, whose name is that of record `at`, over it.
  DosResult Overwrite(std::size_t at, const PlayerRecord& r);
  // Writes `r` as a new record behind the whole ones, over any stray bytes
  // at the end, and cuts the file behind it. When the write fails, the file
  // is cut back to the whole records it had.
  DosResult Append(const PlayerRecord& r);
  // Whether a record was written: the file then wants a sync.
  bool wrote() const { return wrote_; }
  IndexUse use() const { return use_; }

 private:
  enum class Probe { kFound, kMissing, kDamaged, kReadError };

  bool Stat();
  void OpenIndex();
  void DropIndex(const char* what, int err);
  void CheckIndex();
  bool TakeInPending();
  Probe Lookup(std::string_view name, long* at, PlayerRecord* found);
  bool ReadBlock(std::uint64_t b, std::uint8_t* block);
  bool WriteBlock(std::uint64_t b, std::uint8_t* block);
  bool Insert(std::size_t record);
  bool WriteHeader();
  bool Commit();
  bool WriteTable(const std::uint8_t* table, std::uint32_t blocks, std::uint32_t salt);
  // Without `at`, only the index is rebuilt.
  DosResult Rebuild(std::string_view name, long* at, PlayerRecord* found);
  DosResult Scan(std::string_view name, long* at, PlayerRecord* found);

  DosFile& f_;
  int pfd_ = -1;  // the player file, f_'s descriptor
  std::uint64_t size_ = 0;
  std::size_t records_ = 0;
  std::int64_t mtime_ns_ = 0, ctime_ns_ = 0;
  std::uint64_t dev_ = 0, ino_ = 0;
  unsigned mode_ = 0644;
  int idx_ = -1;  // the index, or -1: scans only
  std::uint64_t idx_size_ = 0;
  index_format::Header h_;
  bool current_ = false;  // h_ describes the player file as it stands
  bool wrote_ = false;
  DosResult read_error_;
  IndexUse use_ = IndexUse::kNone;
};
