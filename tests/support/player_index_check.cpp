// The index checkers of tests, fuzzing and benchmarks: they read the files
// as the format lays them out, with nothing of a node's own state.
#include "player_index_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

#include "game/game_data.h"
#include "game/player_index_format.h"
#include "platform/dos_files.h"

using namespace index_format;

// Goes from the header to the file's identity, the blocks and at last a look-up of every name, and
// stops at the first mismatch; each stage relies on the ones before it.
bool PlayerIndexCurrent(std::string* why) {
  auto fail = [why](const std::string& what) {
    if (why) *why = what;
    return false;
  };
  auto slurp = [](const std::string& path, std::string* out, struct stat* st) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fstat(fd, st) == 0;
    out->resize(ok ? static_cast<std::size_t>(st->st_size) : 0);
    ok = ok && ReadAllAt(fd, 0, reinterpret_cast<std::uint8_t*>(out->data()), out->size());
    close(fd);
    return ok;
  };
  std::string players, index;
  struct stat pst {};
  struct stat ist {};
  if (!slurp(DosFiles::Resolve(kPlayerFile), &players, &pst)) return fail("no player file");
  if (!slurp(DosFiles::Resolve(kPlayerIndexFile), &index, &ist)) return fail("no index");
  const auto* ix = reinterpret_cast<const std::uint8_t*>(index.data());
  const auto* px = reinterpret_cast<const std::uint8_t*>(players.data());
  Header h;
  // The length is tested first, so that Decode gets a whole header to read.
  if (index.size() < kHeaderSize || !Decode(ix, &h)) return fail("no valid header");
  if (h.pending) return fail("pending");
  // The product is taken in 64 bits, so a large block count cannot wrap to a size that seems to
  // match.
  if (index.size() != kHeaderSize + std::uint64_t{h.blocks} * kBlockSize) return fail("wrong size");
  if (h.dev != pst.st_dev || h.ino != pst.st_ino || h.size != players.size() ||
      h.mtime_ns != Nanoseconds(pst.st_mtim) || h.ctime_ns != Nanoseconds(pst.st_ctim) || h.boot != BootId())
    return fail("another file's identity");
  // The division drops an incomplete record at the end of the file.
  const std::size_t records = players.size() / kRec;
  if (h.covered != records) return fail("covers " + std::to_string(h.covered) + " of " + std::to_string(records));
  for (std::uint64_t b = 0; b < h.blocks; ++b)
    if (!BlockSound(h.salt, b, ix + kHeaderSize + b * kBlockSize))
      return fail("block " + std::to_string(b) + " damaged");
  std::unordered_map<std::string, std::size_t> first;
  // emplace keeps the entry already there: a name in records 0 and 3 is expected to lead to 0. The
  // name's bytes start after the length byte.
  for (std::size_t i = 0; i < records; ++i)
    first.emplace(std::string(reinterpret_cast<const char*>(px + i * kRec + 1), NameLength(px + i * kRec)), i);
  for (const auto& [name, record] : first) {
    const std::uint64_t hv = NameHash(h.salt, Bytes(name), name.size());
    // Stays -1 when the walk ends without meeting the name.
    long reached = -1;
    // The walk a look-up makes: it ends at a free slot, a slot past the
    // file, or the name's record.
    WalkProbe(
        h.blocks, hv, [&](std::uint64_t b) { return ix + kHeaderSize + b * kBlockSize; },
        [&](std::uint64_t, const std::uint8_t* slot) {
          // A slot holds the record number plus one, so that zero can mean free, followed by the
          // hash's tag at byte 4.
          const std::uint32_t record1 = Load32(slot);
          if (record1 == 0 || record1 > records) return true;
          // The tag is compared before the name in the player file; false sends the walk on to the
          // next slot.
          if (Load32(slot + 4) != ProbeTag(hv) || !SameName(px + (record1 - 1) * kRec, Bytes(name), name.size()))
            return false;
          reached = static_cast<long>(record1 - 1);
          return true;
        });
    if (reached != static_cast<long>(record))
      return fail("\"" + name + "\" leads to record " + std::to_string(reached) + ", not " + std::to_string(record));
  }
  return true;
}

// Rebuilds the header and seals the blocks in memory, then writes the whole index back. The player
// file is only read, so its size and times still match what the header records.
bool SealPlayerIndex() {
  const int pfd = open(DosFiles::Resolve(kPlayerFile).c_str(), O_RDONLY | O_CLOEXEC);
  // O_NOFOLLOW makes the open fail if the index's name is a symbolic link.
  const int ifd = open(DosFiles::Resolve(kPlayerIndexFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat pst {};
  struct stat ist {};
  bool ok = pfd >= 0 && ifd >= 0 && fstat(pfd, &pst) == 0 && fstat(ifd, &ist) == 0 &&
            static_cast<std::uint64_t>(ist.st_size) >= kHeaderSize;
  std::string bytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(ist.st_size));
    ok = ReadAllAt(ifd, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  }
  if (ok) {
    auto* ix = reinterpret_cast<std::uint8_t*>(bytes.data());
    Header h;
    // Block count, salt and pending flag are read straight from their offsets, as Decode may turn
    // down the very header being replaced.
    h.blocks = Load32(ix + 12);
    const std::uint64_t fits = (bytes.size() - kHeaderSize) / kBlockSize;
    // The file's length decides the block count when it holds whole blocks within the limit;
    // otherwise the header's own count stays.
    if ((bytes.size() - kHeaderSize) % kBlockSize == 0 && fits <= kMaxBlocks)
      h.blocks = static_cast<std::uint32_t>(fits);
    h.salt = Load32(ix + 16);
    // Only the lowest bit is kept, and a set one remains set: PlayerIndexCurrent still answers
    // "pending" after sealing.
    h.pending = Load32(ix + 20) & 1;
    h.covered = static_cast<std::uint64_t>(pst.st_size) / kRec;
    h.dev = pst.st_dev;
    h.ino = pst.st_ino;
    h.size = static_cast<std::uint64_t>(pst.st_size);
    h.mtime_ns = Nanoseconds(pst.st_mtim);
    h.ctime_ns = Nanoseconds(pst.st_ctim);
    h.boot = BootId();
    Encode(h, ix);
    // Bounded by the bytes at hand and not by h.blocks, which may claim more than the file holds;
    // a partial last block is left alone.
    for (std::uint64_t b = 0; kHeaderSize + (b + 1) * kBlockSize <= bytes.size(); ++b)
      SealBlock(h.salt, b, ix + kHeaderSize + b * kBlockSize);
    ok = WriteAllAt(ifd, 0, ix, bytes.size()) == 0;
  }
  if (pfd >= 0) close(pfd);
  if (ifd >= 0) close(ifd);
  return ok;
}
