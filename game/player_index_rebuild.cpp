// Rebuilding the player file's index from the mapped file, and the look-up
// by a scan where there is no index to be had.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "game/mapped_file.h"
#include "game/player_index.h"

using namespace index_format;

namespace {

// Memory of its own for a table being built, given back whole at the end.
class Scratch {
 public:
  explicit Scratch(std::size_t n) : n_(n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    p_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }
  ~Scratch() {
    if (p_) munmap(p_, n_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::uint8_t* data() const { return p_; }

 private:
  std::uint8_t* p_ = nullptr;
  std::size_t n_;
};

std::uint32_t NewSalt() {
  std::uint32_t salt = 0;
  if (getrandom(&salt, sizeof salt, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof salt)) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    salt = static_cast<std::uint32_t>(t.tv_nsec) ^ static_cast<std::uint32_t>(t.tv_sec << 12) ^
           (static_cast<std::uint32_t>(getpid()) << 20);
  }
  return salt;
}

// Enters record number `record1` - 1 into the first free slot of its probe.
// The table always has room: it is three quarters full at most.
void Place(std::uint8_t* table, std::uint64_t blocks, std::uint64_t hv, std::uint32_t record1) {
  WalkProbe(
      blocks, hv, [&](std::uint64_t b) { return table + b * kBlockSize; },
      [&](std::uint64_t, std::uint8_t* slot) {
        if (Load32(slot) != 0) return false;
        Store32(slot, record1);
        Store32(slot + 4, ProbeTag(hv));
        return true;
      });
}

}  // namespace

// Writes a whole new index: the old header goes first, so that a writer
// killed anywhere in between leaves no index that passes.
bool PlayerFileAccess::WriteTable(const std::uint8_t* table, std::uint32_t blocks, std::uint32_t salt) {
  const std::uint64_t total = kHeaderSize + std::uint64_t{blocks} * kBlockSize;
  const std::uint8_t none[kHeaderSize] = {};
  int err = WriteAllAt(idx_, 0, none, sizeof none);
  if (!err && ftruncate(idx_, static_cast<off_t>(total)) != 0) err = errno;
  // Room first: a full disk shows here, before anything is written.
  if (!err && fallocate(idx_, 0, 0, static_cast<off_t>(total)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    err = errno;
  if (!err) err = WriteAllAt(idx_, kHeaderSize, table, total - kHeaderSize);
  if (err) {
    if (ftruncate(idx_, 0) != 0) {
      // The zeroed header already keeps it from being used.
    }
    DropIndex("cannot be written", err);
    return false;
  }
  idx_size_ = total;
  h_ = Header{};
  h_.blocks = blocks;
  h_.salt = salt;
  return Commit();
}

DosResult PlayerFileAccess::Rebuild(std::string_view name, long* at, PlayerRecord* found) {
  const std::uint64_t blocks = BlocksFor(records_);
  if (idx_ >= 0 && blocks == 0) DropIndex("would be too large", 0);
  if (idx_ < 0) return at ? Scan(name, at, found) : DosResult();
  MappedFile map;
  if (int err = map.Map(pfd_, size_)) {
    DropIndex("cannot be rebuilt", err);
    return at ? Scan(name, at, found) : DosResult();
  }
  const std::size_t bytes = static_cast<std::size_t>(blocks) * kBlockSize;
  Scratch table(bytes);
  if (!table.data()) {
    DropIndex("cannot be rebuilt", ENOMEM);
    return at ? Scan(name, at, found) : DosResult();
  }
  const std::uint32_t salt = NewSalt();
  std::uint8_t* const t = table.data();
  const std::uint8_t* const p = map.data();
  const std::size_t records = records_;
  const std::uint8_t* const want = Bytes(name);
  const std::size_t want_len = name.size();
  long first = -1;
  // The blocks of the next names are fetched while this one is entered.
  constexpr std::size_t kAhead = 16;
  auto build = [&] {
    std::uint64_t ahead[kAhead];
    auto hash_of = [&](std::size_t i) {
      const std::uint8_t* rec = p + i * kRec;
      return NameHash(salt, rec + 1, NameLength(rec));
    };
    for (std::size_t i = 0; i < kAhead && i < records; ++i) {
      ahead[i] = hash_of(i);
      __builtin_prefetch(t + FirstBlock(ahead[i], blocks) * kBlockSize, 1);
    }
    for (std::size_t i = 0; i < records; ++i) {
      const std::uint64_t hv = ahead[i % kAhead];
      if (i + kAhead < records) {
        const std::uint64_t next = hash_of(i + kAhead);
        ahead[i % kAhead] = next;
        __builtin_prefetch(t + FirstBlock(next, blocks) * kBlockSize, 1);
      }
      Place(t, blocks, hv, static_cast<std::uint32_t>(i + 1));
      if (first < 0 && at && SameName(p + i * kRec, want, want_len)) first = static_cast<long>(i);
    }
  };
  if (int err = map.Read(build)) return err;
  for (std::uint64_t b = 0; b < blocks; ++b) SealBlock(salt, b, t + b * kBlockSize);
  if (WriteTable(t, static_cast<std::uint32_t>(blocks), salt)) {
    // Kept in step by what this operation writes next.
    current_ = true;
    use_ = IndexUse::kRebuilt;
  } else {
    use_ = IndexUse::kScanned;
  }
  if (at && first >= 0) {
    *at = first;
    *found = PlayerRecord::Load(p + static_cast<std::size_t>(first) * kRec);
  }
  return 0;
}

// The look-up without an index: the mapped file scanned in place, or read
// piece by piece where it cannot be mapped.
DosResult PlayerFileAccess::Scan(std::string_view name, long* at, PlayerRecord* found) {
  use_ = IndexUse::kScanned;
  const std::uint8_t* const want = Bytes(name);
  const std::size_t len = name.size();
  const std::size_t records = records_;
  MappedFile map;
  if (map.Map(pfd_, size_) == 0) {
    const std::uint8_t* const p = map.data();
    long first = -1;
    auto scan = [&] {
      for (std::size_t i = 0; i < records; ++i) {
        if (SameName(p + i * kRec, want, len)) {
          first = static_cast<long>(i);
          return;
        }
      }
    };
    if (int err = map.Read(scan)) return err;
    if (first >= 0) {
      *at = first;
      *found = PlayerRecord::Load(p + static_cast<std::size_t>(first) * kRec);
    }
    return 0;
  }
  constexpr std::size_t kChunk = 256;
  std::array<std::uint8_t, kChunk * kRec> buf;
  for (std::size_t first = 0; first < records; first += kChunk) {
    const std::size_t n = std::min(kChunk, records - first);
    if (DosResult err = f_.ReadAt(std::uint64_t{first} * kRec, buf.data(), n * kRec)) return err;
    for (std::size_t i = 0; i < n; ++i) {
      if (SameName(buf.data() + i * kRec, want, len)) {
        *at = static_cast<long>(first + i);
        *found = PlayerRecord::Load(buf.data() + i * kRec);
        return 0;
      }
    }
  }
  return 0;
}
