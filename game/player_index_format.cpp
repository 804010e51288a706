// The player file's index on the disk: its header's encoding, the table's
// size for a file, the machine's boot, and whole reads and writes.
#include "game/player_index_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace index_format {

namespace {

// Turns the index header into a fixed byte image and back, and supplies the table size, the boot's
// hash and positioned reads and writes that carry on until every byte is moved or a call fails.
// Encode seals the image with a hash over all but its last four bytes, and Decode takes no field
// from an image until that hash matches. The only state kept is the boot's hash, worked out once
// per process.
constexpr std::uint32_t kVersion = 1;
constexpr std::uint8_t kMagic[8] = {'Q', 'u', 'i', 'n', 'I', 'd', 'x', 0x1A};
constexpr std::uint64_t kHeaderSeed = 0x4EAD4EAD4EAD0001ULL;

std::uint32_t HeaderCheck(const std::uint8_t* header) {
  return static_cast<std::uint32_t>(Hash(kHeaderSeed, header, kHeaderSize - 4));
}

}  // namespace

void Encode(const Header& h, std::uint8_t* out) {
  // Bytes 80 to 123 hold no field but are written and hashed too; cleared, they give equal headers
  // equal bytes.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  Store32(out + 8, kVersion);
  Store32(out + 12, h.blocks);
  Store32(out + 16, h.salt);
  Store32(out + 20, h.pending ? 1 : 0);
  Store64(out + 24, h.covered);
  Store64(out + 32, h.dev);
  Store64(out + 40, h.ino);
  Store64(out + 48, h.size);
  Store64(out + 56, static_cast<std::uint64_t>(h.mtime_ns));
  Store64(out + 64, static_cast<std::uint64_t>(h.ctime_ns));
  Store64(out + 72, h.boot);
  // Last, since the check covers every byte stored above.
  Store32(out + kHeaderSize - 4, HeaderCheck(out));
}

bool Decode(const std::uint8_t* in, Header* h) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0 || Load32(in + 8) != kVersion) return false;
  if (Load32(in + kHeaderSize - 4) != HeaderCheck(in)) return false;
  h->blocks = Load32(in + 12);
  h->salt = Load32(in + 16);
  const std::uint32_t pending = Load32(in + 20);
  h->pending = pending == 1;
  h->covered = Load64(in + 24);
  h->dev = Load64(in + 32);
  h->ino = Load64(in + 40);
  h->size = Load64(in + 48);
  h->mtime_ns = static_cast<std::int64_t>(Load64(in + 56));
  h->ctime_ns = static_cast<std::int64_t>(Load64(in + 64));
  h->boot = Load64(in + 72);
  // WalkProbe masks with blocks - 1, so only a power of two reaches every block. On a false from
  // here *h is already overwritten.
  return pending <= 1 && h->blocks >= kMinBlocks && h->blocks <= kMaxBlocks && std::has_single_bit(h->blocks) &&
         h->covered <= Capacity(h->blocks);
}

std::uint64_t BlocksFor(std::uint64_t records) {
  std::uint64_t blocks = kMinBlocks;
  // 64 blocks take 64 * 7 * 3 / 4 = 336 records, so a 337th doubles the table to 128.
  while (Capacity(blocks) < records) {
    blocks *= 2;
    if (blocks > kMaxBlocks) return 0;
  }
  return blocks;
}

std::uint64_t BootId() {
  static const std::uint64_t id = [] {
    std::uint8_t text[64] = {};
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, text, sizeof text) : -1;
    if (fd >= 0) close(fd);
    // An id that cannot be read gives 0, not an error.
    return n > 0 ? Hash(kHeaderSeed, text, static_cast<std::size_t>(n)) : 0;
  }();
  return id;
}

bool ReadAllAt(int fd, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t r = pread(fd, buf, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    // End of file counts as failure too, and buf may then be partly filled.
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

int WriteAllAt(int fd, std::uint64_t offset, const std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, buf, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    // No progress and no errno: without this the loop could spin forever.
    if (w == 0) return ENOSPC;
    buf += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return 0;
}

}  // namespace index_format
