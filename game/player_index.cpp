// The player file's index kept in step: the look-up through it, the check
// that it describes the file, taking in a killed writer's change, and the
// index's part of writing over a record or appending one.
#include "game/player_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "game/game_data.h"
#include "platform/diag.h"

using namespace index_format;

namespace {

std::string Reason(int err) { return err ? " (" + SystemReason(err) + ")" : std::string(); }

}  // namespace

PlayerFileAccess::~PlayerFileAccess() {
  if (idx_ >= 0) close(idx_);
}

bool PlayerFileAccess::Stat() {
  struct stat st {};
  if (pfd_ < 0 || fstat(pfd_, &st) != 0) return false;
  size_ = static_cast<std::uint64_t>(st.st_size);
  records_ = static_cast<std::size_t>(size_ / kRec);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  mtime_ns_ = Nanoseconds(st.st_mtim);
  ctime_ns_ = Nanoseconds(st.st_ctim);
  mode_ = st.st_mode;
  return true;
}

void PlayerFileAccess::OpenIndex() {
  const std::string path = DosFiles::Resolve(kPlayerIndexFile);
  // Never through a link, and a FIFO of that name must not hold the open.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // As open to the other nodes' users as the player file is.
    const mode_t mode = mode_ & 0666;
    fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
    if (fd >= 0 && fchmod(fd, mode) != 0) {
      // Left with the process's usual permissions.
    }
  }
  if (fd < 0) {
    DropIndex("cannot be opened", errno);
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    DropIndex("is not a plain file", 0);
    return;
  }
  idx_ = fd;
  idx_size_ = static_cast<std::uint64_t>(st.st_size);
}

void PlayerFileAccess::DropIndex(const char* what, int err) {
  Diag(std::string(kPlayerIndexFile) + " " + what + Reason(err) + "; callers are looked up by a scan of " +
       kPlayerFile);
  if (idx_ >= 0) close(idx_);
  idx_ = -1;
  current_ = false;
}

DosResult PlayerFileAccess::Find(std::string_view name, long* at, PlayerRecord* found) {
  *at = -1;
  pfd_ = f_.Handle();
  if (!Stat()) return doserr::kReadPastEof;
  if (idx_ < 0) OpenIndex();
  if (idx_ < 0) return Scan(name, at, found);
  CheckIndex();
  if (current_) {
    switch (Lookup(name, at, found)) {
      case Probe::kFound:
      case Probe::kMissing:
        return 0;
      case Probe::kReadError:
        return read_error_;
      case Probe::kDamaged:
        current_ = false;
        break;
    }
  }
  return Rebuild(name, at, found);
}

DosResult PlayerFileAccess::FindAgainByScan(std::string_view name, long* at, PlayerRecord* found) {
  if (use_ != IndexUse::kIndexed && use_ != IndexUse::kRepaired) return 0;  // a scan gave the miss
  *at = -1;
  current_ = false;
  return Rebuild(name, at, found);
}

void PlayerFileAccess::CheckIndex() {
  current_ = false;
  std::uint8_t raw[kHeaderSize];
  if (idx_size_ < kHeaderSize || !ReadAllAt(idx_, 0, raw, sizeof raw) || !Decode(raw, &h_)) return;
  if (idx_size_ != kHeaderSize + std::uint64_t{h_.blocks} * kBlockSize) return;  // cut or grown
  const bool same_file = h_.dev == dev_ && h_.ino == ino_ && h_.boot == BootId();
  if (same_file && h_.size == size_ && h_.mtime_ns == mtime_ns_ && h_.ctime_ns == ctime_ns_) {
    if (h_.covered != records_) return;
    current_ = true;
    use_ = IndexUse::kIndexed;
    // A writer killed between its pending flag and its change to the file
    // left the file as the index has it (a record written over keeps its
    // name): the flag goes.
    if (h_.pending) Commit();
    return;
  }
  if (same_file && h_.pending && TakeInPending()) use_ = IndexUse::kRepaired;
}

// A node that knew the index was killed between its pending flag and its
// commit. All it can have done to the file: written over one record, the
// name kept (the size stays), or appended one (the file then ends right
// behind it, stray bytes of the old end cut). Anything else is a change by
// someone else, and the index is rebuilt.
bool PlayerFileAccess::TakeInPending() {
  if (h_.covered != h_.size / kRec) return false;
  if (size_ == h_.size) {
    current_ = true;
    return Commit();
  }
  if (size_ == (h_.covered + 1) * kRec) {
    current_ = true;
    if (Insert(static_cast<std::size_t>(h_.covered)) && Commit()) return true;
    current_ = false;
  }
  return false;
}

bool PlayerFileAccess::ReadBlock(std::uint64_t b, std::uint8_t* block) {
  return ReadAllAt(idx_, kHeaderSize + b * kBlockSize, block, kBlockSize) && BlockSound(h_.salt, b, block);
}

bool PlayerFileAccess::WriteBlock(std::uint64_t b, std::uint8_t* block) {
  SealBlock(h_.salt, b, block);
  // 64 bytes at a multiple of 64: never across a page, so a killed writer
  // leaves the old block or the new one.
  if (int err = WriteAllAt(idx_, kHeaderSize + b * kBlockSize, block, kBlockSize)) {
    DropIndex("cannot be written", err);
    return false;
  }
  return true;
}

PlayerFileAccess::Probe PlayerFileAccess::Lookup(std::string_view name, long* at, PlayerRecord* found) {
  const std::uint64_t hv = NameHash(h_.salt, Bytes(name), name.size());
  const std::uint32_t tag = ProbeTag(hv);
  std::uint8_t block[kBlockSize];
  Probe probe = Probe::kDamaged;
  const ProbeEnd end = WalkProbe(
      h_.blocks, hv, [&](std::uint64_t b) { return ReadBlock(b, block) ? block : nullptr; },
      [&](std::uint64_t, const std::uint8_t* slot) {
        const std::uint32_t record1 = Load32(slot);
        if (record1 == 0) {
          probe = Probe::kMissing;
          return true;
        }
        if (record1 > records_) return true;  // damaged
        if (Load32(slot + 4) != tag) return false;
        std::uint8_t rec[kRec];
        if (DosResult err = f_.ReadAt(std::uint64_t{record1 - 1} * kRec, rec, kRec)) {
          read_error_ = err;
          probe = Probe::kReadError;
          return true;
        }
        if (!SameName(rec, Bytes(name), name.size())) return false;
        *at = static_cast<long>(record1 - 1);
        *found = PlayerRecord::Load(rec);
        probe = Probe::kFound;
        return true;
      });
  // A block that fails its check, or no free slot anywhere: damaged.
  return end == ProbeEnd::kStopped ? probe : Probe::kDamaged;
}

// Enters the file's record `record` at the first free slot of its name's
// probe, unless that name already has a slot: the first record of a name is
// the one found. False when the index must be rebuilt instead.
bool PlayerFileAccess::Insert(std::size_t record) {
  std::uint8_t rec[kRec];
  if (f_.ReadAt(std::uint64_t{record} * kRec, rec, kRec) != 0) return false;
  const std::size_t len = NameLength(rec);
  const std::uint64_t hv = NameHash(h_.salt, rec + 1, len);
  const std::uint32_t tag = ProbeTag(hv);
  std::uint8_t block[kBlockSize];
  bool entered = false;
  const ProbeEnd end = WalkProbe(
      h_.blocks, hv, [&](std::uint64_t b) { return ReadBlock(b, block) ? block : nullptr; },
      [&](std::uint64_t b, std::uint8_t* slot) {
        const std::uint32_t record1 = Load32(slot);
        if (record1 == 0) {
          Store32(slot, static_cast<std::uint32_t>(record + 1));
          Store32(slot + 4, tag);
          entered = WriteBlock(b, block);
          return true;
        }
        if (record1 > records_) return true;  // damaged
        if (record1 == record + 1) {          // entered by the node that was killed
          entered = true;
          return true;
        }
        if (Load32(slot + 4) != tag) return false;
        std::uint8_t other[kRec];
        if (f_.ReadAt(std::uint64_t{record1 - 1} * kRec, other, kRec) != 0) return true;
        entered = SameName(other, rec + 1, len);
        return entered;
      });
  return end == ProbeEnd::kStopped && entered;
}

bool PlayerFileAccess::WriteHeader() {
  std::uint8_t raw[kHeaderSize];
  Encode(h_, raw);
  if (int err = WriteAllAt(idx_, 0, raw, sizeof raw)) {
    DropIndex("cannot be written", err);
    return false;
  }
  return true;
}

// The index describes the player file as it now stands.
bool PlayerFileAccess::Commit() {
  if (!Stat()) return false;
  h_.pending = false;
  h_.covered = records_;
  h_.dev = dev_;
  h_.ino = ino_;
  h_.size = size_;
  h_.mtime_ns = mtime_ns_;
  h_.ctime_ns = ctime_ns_;
  h_.boot = BootId();
  return WriteHeader();
}

DosResult PlayerFileAccess::Overwrite(std::size_t at, const PlayerRecord& r) {
  if (current_) {
    h_.pending = true;
    WriteHeader();
  }
  std::uint8_t bytes[kRec];
  r.Store(bytes);
  if (DosResult err = f_.WriteAt(std::uint64_t{at} * kRec, bytes, kRec)) return err;
  wrote_ = true;
  if (current_) Commit();
  return 0;
}

DosResult PlayerFileAccess::Append(const PlayerRecord& r) {
  const std::size_t at = records_;
  if (current_) {
    h_.pending = true;
    WriteHeader();
  }
  std::uint8_t bytes[kRec];
  r.Store(bytes);
  if (DosResult err = f_.WriteAt(std::uint64_t{at} * kRec, bytes, kRec)) {
    // A write that stopped short (a full disk) is cut back to the whole
    // records before the lock goes: nobody ever finds part of a record.
    f_.Truncate(std::uint64_t{at} * kRec);
    if (current_) Commit();
    return err;
  }
  wrote_ = true;
  f_.Truncate((std::uint64_t{at} + 1) * kRec);  // stray bytes of the old end go
  if (!Stat() || !current_) return 0;
  if (records_ <= Capacity(h_.blocks) && Insert(at)) {
    Commit();
  } else if (idx_ >= 0) {
    Rebuild({}, nullptr, nullptr);  // grown, or found damaged on the way
  }
  return 0;
}
