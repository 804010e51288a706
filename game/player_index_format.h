// The player file's index, Quintle.Idx, as it lies on the disk: its header,
// its blocks, their hashes and checks, and the probe a name's slots follow.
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
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "game/records.h"

constexpr const char* kPlayerIndexFile = "Quintle.Idx";

namespace index_format {

constexpr std::size_t kRec = PlayerRecord::kSize;
constexpr std::size_t kNameMax = 32;
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kSlots = 7;
constexpr std::size_t kSlotSize = 8;
constexpr std::size_t kCheckAt = 60;  // the block's check, behind its slots and four spare bytes
constexpr std::uint64_t kMinBlocks = 64;
constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 26;  // a 4 GB table: beyond it, scans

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

// The header's 128 bytes, its check made.
void Encode(const Header& h, std::uint8_t* out);
// False when the bytes are no header of this version, fail their check or
// describe no table that can be.
bool Decode(const std::uint8_t* in, Header* h);

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// A 64-bit hash of bytes, eight at a time, the same on every machine.
inline std::uint64_t Hash(std::uint64_t seed, const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9ULL;
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ULL);
  for (; n >= 8; p += 8, n -= 8) {
    h = (h ^ Load64(p)) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// The salt of the index is in the name's hash, so that names chosen to
// collide in one index do not in the next.
inline std::uint64_t NameHash(std::uint32_t salt, const std::uint8_t* name, std::size_t len) {
  return Hash(0x51A7E1D0C0FFEE01ULL ^ (std::uint64_t{salt} * 0x9E3779B97F4A7C15ULL), name, len);
}
// The 32 bits of a name's hash that its slot keeps.
inline std::uint32_t ProbeTag(std::uint64_t hv) { return static_cast<std::uint32_t>(hv >> 32); }
// The block a name's probe starts at.
inline std::uint64_t FirstBlock(std::uint64_t hv, std::uint64_t blocks) { return hv & (blocks - 1); }

// A block's check covers its number and the index's salt: a block of another
// table, or one moved, does not pass, and neither does a block of zeros.
inline std::uint32_t BlockCheck(std::uint32_t salt, std::uint64_t b, const std::uint8_t* block) {
  return static_cast<std::uint32_t>(Hash(0xB10CB10CB10C0001ULL ^ salt ^ (b * 0xD6E8FEB86659FD93ULL), block, kCheckAt));
}
inline bool BlockSound(std::uint32_t salt, std::uint64_t b, const std::uint8_t* block) {
  return Load32(block + kCheckAt) == BlockCheck(salt, b, block);
}
inline void SealBlock(std::uint32_t salt, std::uint64_t b, std::uint8_t* block) {
  Store32(block + kCheckAt, BlockCheck(salt, b, block));
}

// The name of a stored record, by its length byte cut to the field.
inline std::size_t NameLength(const std::uint8_t* rec) { return rec[0] < kNameMax ? rec[0] : kNameMax; }
inline bool SameName(const std::uint8_t* rec, const std::uint8_t* name, std::size_t len) {
  return NameLength(rec) == len && std::memcmp(rec + 1, name, len) == 0;
}
inline const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The records a table of `blocks` takes: three quarters full at most.
inline std::uint64_t Capacity(std::uint64_t blocks) { return blocks * kSlots * 3 / 4; }
// The table for `records`; 0 when too large.
std::uint64_t BlocksFor(std::uint64_t records);

// This boot of the machine. Writes of a boot that ended in a crash may be
// on the disk in any part, so an index of an earlier boot is never trusted.
std::uint64_t BootId();
inline std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whole or not at all: false when `n` bytes at `offset` cannot be read.
bool ReadAllAt(int fd, std::uint64_t offset, std::uint8_t* buf, std::size_t n);
// 0, or the errno of the failure (ENOSPC for a write that stopped short).
int WriteAllAt(int fd, std::uint64_t offset, const std::uint8_t* buf, std::size_t n);

// How a walk along a probe ended.
enum class ProbeEnd {
  kStopped,     // where the slot visitor said
  kNoBlock,     // at a block that could not be had
  kEveryBlock,  // through every block without stopping
};

// The probe of a name hashed to `hv` in a table of `blocks` blocks: from
// the block the hash names, each block's slots in order, on to the next
// block, every block at most once. `block(b)` gives block b's bytes (null
// when it cannot be had); `slot(b, bytes)` is called with each slot's
// bytes and answers true to end the walk there.
template <class Block, class Slot>
ProbeEnd WalkProbe(std::uint64_t blocks, std::uint64_t hv, Block&& block, Slot&& slot) {
  const std::uint64_t mask = blocks - 1;
  std::uint64_t b = FirstBlock(hv, blocks);
  for (std::uint64_t n = 0; n < blocks; ++n, b = (b + 1) & mask) {
    auto* bytes = block(b);
    if (!bytes) return ProbeEnd::kNoBlock;
    for (std::size_t j = 0; j < kSlots; ++j)
      if (slot(b, bytes + kSlotSize * j)) return ProbeEnd::kStopped;
  }
  return ProbeEnd::kEveryBlock;
}

}  // namespace index_format
