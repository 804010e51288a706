// The player file's index; its format and rules are in player_index.h.
#include "player_index.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "diag.h"
#include "game_data.h"

namespace {

using Header = PlayerFileAccess::Header;

constexpr std::size_t kRec = PlayerRecord::kSize;
constexpr std::size_t kNameMax = 32;
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kSlots = 7;
constexpr std::size_t kCheckAt = 60;  // the block's check, behind its slots and four spare bytes
constexpr std::uint32_t kVersion = 1;
constexpr std::uint8_t kMagic[8] = {'Q', 'u', 'i', 'n', 'I', 'd', 'x', 0x1A};
constexpr std::uint64_t kMinBlocks = 64;
constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 26;  // a 4 GB table: beyond it, scans

constexpr std::uint64_t kNameSeed = 0x51A7E1D0C0FFEE01ULL;
constexpr std::uint64_t kBlockSeed = 0xB10CB10CB10C0001ULL;
constexpr std::uint64_t kHeaderSeed = 0x4EAD4EAD4EAD0001ULL;

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
void Store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}
void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// A 64-bit hash of bytes, eight at a time, the same on every machine.
std::uint64_t Hash(std::uint64_t seed, const std::uint8_t* p, std::size_t n) {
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
  return Finish(h);
}

// The salt of the index is in the name's hash, so that names chosen to
// collide in one index do not in the next.
std::uint64_t NameHash(std::uint32_t salt, const std::uint8_t* name, std::size_t len) {
  return Hash(kNameSeed ^ (std::uint64_t{salt} * 0x9E3779B97F4A7C15ULL), name, len);
}

// A block's check covers its number and the index's salt: a block of another
// table, or one moved, does not pass, and neither does a block of zeros.
std::uint32_t BlockCheck(std::uint32_t salt, std::uint64_t b, const std::uint8_t* block) {
  return static_cast<std::uint32_t>(Hash(kBlockSeed ^ salt ^ (b * 0xD6E8FEB86659FD93ULL), block, kCheckAt));
}

std::uint32_t HeaderCheck(const std::uint8_t* header) {
  return static_cast<std::uint32_t>(Hash(kHeaderSeed, header, kHeaderSize - 4));
}

// The name of a stored record, by its length byte cut to the field.
std::size_t NameLength(const std::uint8_t* rec) { return std::min<std::size_t>(rec[0], kNameMax); }
bool SameName(const std::uint8_t* rec, const std::uint8_t* name, std::size_t len) {
  return NameLength(rec) == len && std::memcmp(rec + 1, name, len) == 0;
}
const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::uint64_t Capacity(std::uint64_t blocks) { return blocks * kSlots * 3 / 4; }

// The table for `records`: three quarters full at most; 0 when too large.
std::uint64_t BlocksFor(std::uint64_t records) {
  std::uint64_t blocks = kMinBlocks;
  while (Capacity(blocks) < records) {
    blocks *= 2;
    if (blocks > kMaxBlocks) return 0;
  }
  return blocks;
}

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

// This boot of the machine. Writes of a boot that ended in a crash may be
// on the disk in any part, so an index of an earlier boot is never trusted.
std::uint64_t BootId() {
  static const std::uint64_t id = [] {
    std::uint8_t text[64] = {};
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, text, sizeof text) : -1;
    if (fd >= 0) close(fd);
    return n > 0 ? Hash(kHeaderSeed, text, static_cast<std::size_t>(n)) : 0;
  }();
  return id;
}

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void Encode(const Header& h, std::uint8_t* out) {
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
  return pending <= 1 && h->blocks >= kMinBlocks && h->blocks <= kMaxBlocks && std::has_single_bit(h->blocks) &&
         h->covered <= Capacity(h->blocks);
}

bool ReadAll(int fd, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t r = pread(fd, buf, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

// 0, or the errno of the failure (ENOSPC for a write that stopped short).
int WriteAll(int fd, std::uint64_t offset, const std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, buf, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return ENOSPC;
    buf += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return 0;
}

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

// Enters record number `record1` - 1 into the first free slot of its probe.
// The table always has room: it is three quarters full at most.
void Place(std::uint8_t* table, std::uint64_t mask, std::uint64_t hv, std::uint32_t record1) {
  std::uint64_t b = hv & mask;
  for (;;) {
    std::uint8_t* block = table + b * kBlockSize;
    for (std::size_t j = 0; j < kSlots; ++j) {
      std::uint8_t* slot = block + 8 * j;
      if (Load32(slot) == 0) {
        Store32(slot, record1);
        Store32(slot + 4, static_cast<std::uint32_t>(hv >> 32));
        return;
      }
    }
    b = (b + 1) & mask;
  }
}

sigjmp_buf* g_bus_return = nullptr;

void OnBusError(int sig) {
  if (g_bus_return) siglongjmp(*g_bus_return, 1);
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string Reason(int err) { return err ? " (" + SystemReason(err) + ")" : std::string(); }

}  // namespace

const char* IndexUseName(IndexUse use) {
  switch (use) {
    case IndexUse::kNone:
      return "none";
    case IndexUse::kIndexed:
      return "indexed";
    case IndexUse::kRepaired:
      return "repaired";
    case IndexUse::kRebuilt:
      return "rebuilt";
    case IndexUse::kScanned:
      return "scanned";
  }
  return "?";
}

// ------------------------------------------------------------ the mapping

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
}

int MappedFile::Map(int fd, std::uint64_t size) {
  if (size == 0) return 0;
  if (size > SIZE_MAX) return EFBIG;
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return errno;
  data_ = static_cast<const std::uint8_t*>(p);
  size_ = size;
  return 0;
}

int MappedFile::GuardedRead(void (*fn)(void*), void* arg) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = OnBusError;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &old) != 0) {
    fn(arg);
    return 0;
  }
  sigjmp_buf back;
  if (sigsetjmp(back, 1) != 0) {
    g_bus_return = nullptr;
    sigaction(SIGBUS, &old, nullptr);
    return doserr::kReadPastEof;
  }
  g_bus_return = &back;
  fn(arg);
  g_bus_return = nullptr;
  sigaction(SIGBUS, &old, nullptr);
  return 0;
}

// ------------------------------------------------------- the player file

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

int PlayerFileAccess::Find(std::string_view name, long* at, PlayerRecord* found) {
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

int PlayerFileAccess::FindAgainByScan(std::string_view name, long* at, PlayerRecord* found) {
  if (use_ != IndexUse::kIndexed && use_ != IndexUse::kRepaired) return 0;  // a scan gave the miss
  *at = -1;
  current_ = false;
  return Rebuild(name, at, found);
}

void PlayerFileAccess::CheckIndex() {
  current_ = false;
  std::uint8_t raw[kHeaderSize];
  if (idx_size_ < kHeaderSize || !ReadAll(idx_, 0, raw, sizeof raw) || !Decode(raw, &h_)) return;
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

bool PlayerFileAccess::ReadBlock(std::size_t b, std::uint8_t* block) {
  return ReadAll(idx_, kHeaderSize + b * kBlockSize, block, kBlockSize) &&
         Load32(block + kCheckAt) == BlockCheck(h_.salt, b, block);
}

bool PlayerFileAccess::WriteBlock(std::size_t b, std::uint8_t* block) {
  Store32(block + kCheckAt, BlockCheck(h_.salt, b, block));
  // 64 bytes at a multiple of 64: never across a page, so a killed writer
  // leaves the old block or the new one.
  if (int err = WriteAll(idx_, kHeaderSize + b * kBlockSize, block, kBlockSize)) {
    DropIndex("cannot be written", err);
    return false;
  }
  return true;
}

PlayerFileAccess::Probe PlayerFileAccess::Lookup(std::string_view name, long* at, PlayerRecord* found) {
  const std::uint64_t hv = NameHash(h_.salt, Bytes(name), name.size());
  const auto tag = static_cast<std::uint32_t>(hv >> 32);
  const std::uint64_t mask = h_.blocks - 1;
  std::uint64_t b = hv & mask;
  for (std::uint64_t n = 0; n < h_.blocks; ++n, b = (b + 1) & mask) {
    std::uint8_t block[kBlockSize];
    if (!ReadBlock(b, block)) return Probe::kDamaged;
    for (std::size_t j = 0; j < kSlots; ++j) {
      const std::uint8_t* slot = block + 8 * j;
      const std::uint32_t record1 = Load32(slot);
      if (record1 == 0) return Probe::kMissing;
      if (record1 > records_) return Probe::kDamaged;
      if (Load32(slot + 4) != tag) continue;
      std::uint8_t rec[kRec];
      if (int err = f_.ReadAt(std::uint64_t{record1 - 1} * kRec, rec, kRec)) {
        read_error_ = err;
        return Probe::kReadError;
      }
      if (SameName(rec, Bytes(name), name.size())) {
        *at = static_cast<long>(record1 - 1);
        *found = PlayerRecord::Load(rec);
        return Probe::kFound;
      }
    }
  }
  return Probe::kDamaged;  // no free slot anywhere
}

// Enters the file's record `record` at the first free slot of its name's
// probe, unless that name already has a slot: the first record of a name is
// the one found. False when the index must be rebuilt instead.
bool PlayerFileAccess::Insert(std::size_t record) {
  std::uint8_t rec[kRec];
  if (f_.ReadAt(std::uint64_t{record} * kRec, rec, kRec) != 0) return false;
  const std::size_t len = NameLength(rec);
  const std::uint64_t hv = NameHash(h_.salt, rec + 1, len);
  const auto tag = static_cast<std::uint32_t>(hv >> 32);
  const std::uint64_t mask = h_.blocks - 1;
  std::uint64_t b = hv & mask;
  for (std::uint64_t n = 0; n < h_.blocks; ++n, b = (b + 1) & mask) {
    std::uint8_t block[kBlockSize];
    if (!ReadBlock(b, block)) return false;
    for (std::size_t j = 0; j < kSlots; ++j) {
      std::uint8_t* slot = block + 8 * j;
      const std::uint32_t record1 = Load32(slot);
      if (record1 == 0) {
        Store32(slot, static_cast<std::uint32_t>(record + 1));
        Store32(slot + 4, tag);
        return WriteBlock(b, block);
      }
      if (record1 > records_) return false;
      if (record1 == record + 1) return true;  // entered by the node that was killed
      if (Load32(slot + 4) != tag) continue;
      std::uint8_t other[kRec];
      if (f_.ReadAt(std::uint64_t{record1 - 1} * kRec, other, kRec) != 0) return false;
      if (SameName(other, rec + 1, len)) return true;
    }
  }
  return false;
}

bool PlayerFileAccess::WriteHeader() {
  std::uint8_t raw[kHeaderSize];
  Encode(h_, raw);
  if (int err = WriteAll(idx_, 0, raw, sizeof raw)) {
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

int PlayerFileAccess::Overwrite(std::size_t at, const PlayerRecord& r) {
  if (current_) {
    h_.pending = true;
    WriteHeader();
  }
  std::uint8_t bytes[kRec];
  r.Store(bytes);
  if (int err = f_.WriteAt(std::uint64_t{at} * kRec, bytes, kRec)) return err;
  wrote_ = true;
  if (current_) Commit();
  return 0;
}

int PlayerFileAccess::Append(const PlayerRecord& r) {
  const std::size_t at = records_;
  if (current_) {
    h_.pending = true;
    WriteHeader();
  }
  std::uint8_t bytes[kRec];
  r.Store(bytes);
  if (int err = f_.WriteAt(std::uint64_t{at} * kRec, bytes, kRec)) {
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

// Writes a whole new index: the old header goes first, so that a writer
// killed anywhere in between leaves no index that passes.
bool PlayerFileAccess::WriteTable(const std::uint8_t* table, std::uint32_t blocks, std::uint32_t salt) {
  const std::uint64_t total = kHeaderSize + std::uint64_t{blocks} * kBlockSize;
  const std::uint8_t none[kHeaderSize] = {};
  int err = WriteAll(idx_, 0, none, sizeof none);
  if (!err && ftruncate(idx_, static_cast<off_t>(total)) != 0) err = errno;
  // Room first: a full disk shows here, before anything is written.
  if (!err && fallocate(idx_, 0, 0, static_cast<off_t>(total)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    err = errno;
  if (!err) err = WriteAll(idx_, kHeaderSize, table, total - kHeaderSize);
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

int PlayerFileAccess::Rebuild(std::string_view name, long* at, PlayerRecord* found) {
  const std::uint64_t blocks = BlocksFor(records_);
  if (idx_ >= 0 && blocks == 0) DropIndex("would be too large", 0);
  if (idx_ < 0) return at ? Scan(name, at, found) : 0;
  MappedFile map;
  if (int err = map.Map(pfd_, size_)) {
    DropIndex("cannot be rebuilt", err);
    return at ? Scan(name, at, found) : 0;
  }
  const std::size_t bytes = static_cast<std::size_t>(blocks) * kBlockSize;
  Scratch table(bytes);
  if (!table.data()) {
    DropIndex("cannot be rebuilt", ENOMEM);
    return at ? Scan(name, at, found) : 0;
  }
  const std::uint32_t salt = NewSalt();
  const std::uint64_t mask = blocks - 1;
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
      __builtin_prefetch(t + (ahead[i] & mask) * kBlockSize, 1);
    }
    for (std::size_t i = 0; i < records; ++i) {
      const std::uint64_t hv = ahead[i % kAhead];
      if (i + kAhead < records) {
        const std::uint64_t next = hash_of(i + kAhead);
        ahead[i % kAhead] = next;
        __builtin_prefetch(t + (next & mask) * kBlockSize, 1);
      }
      Place(t, mask, hv, static_cast<std::uint32_t>(i + 1));
      if (first < 0 && at && SameName(p + i * kRec, want, want_len)) first = static_cast<long>(i);
    }
  };
  if (int err = map.Read(build)) return err;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    std::uint8_t* block = t + b * kBlockSize;
    Store32(block + kCheckAt, BlockCheck(salt, b, block));
  }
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
int PlayerFileAccess::Scan(std::string_view name, long* at, PlayerRecord* found) {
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
    if (int err = f_.ReadAt(std::uint64_t{first} * kRec, buf.data(), n * kRec)) return err;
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

// ------------------------------------------------------------ checking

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
    ok = ok && ReadAll(fd, 0, reinterpret_cast<std::uint8_t*>(out->data()), out->size());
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
  if (index.size() < kHeaderSize || !Decode(ix, &h)) return fail("no valid header");
  if (h.pending) return fail("pending");
  if (index.size() != kHeaderSize + std::uint64_t{h.blocks} * kBlockSize) return fail("wrong size");
  if (h.dev != pst.st_dev || h.ino != pst.st_ino || h.size != players.size() ||
      h.mtime_ns != Nanoseconds(pst.st_mtim) || h.ctime_ns != Nanoseconds(pst.st_ctim) || h.boot != BootId())
    return fail("another file's identity");
  const std::size_t records = players.size() / kRec;
  if (h.covered != records) return fail("covers " + std::to_string(h.covered) + " of " + std::to_string(records));
  for (std::uint64_t b = 0; b < h.blocks; ++b)
    if (Load32(ix + kHeaderSize + b * kBlockSize + kCheckAt) != BlockCheck(h.salt, b, ix + kHeaderSize + b * kBlockSize))
      return fail("block " + std::to_string(b) + " damaged");
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < records; ++i)
    first.emplace(std::string(reinterpret_cast<const char*>(px + i * kRec + 1), NameLength(px + i * kRec)), i);
  const std::uint64_t mask = h.blocks - 1;
  for (const auto& [name, record] : first) {
    const std::uint64_t hv = NameHash(h.salt, Bytes(name), name.size());
    std::uint64_t b = hv & mask;
    long reached = -1;
    for (std::uint64_t n = 0; n < h.blocks && reached < 0; ++n, b = (b + 1) & mask) {
      const std::uint8_t* block = ix + kHeaderSize + b * kBlockSize;
      std::size_t j = 0;
      for (; j < kSlots; ++j) {
        const std::uint32_t record1 = Load32(block + 8 * j);
        if (record1 == 0 || record1 > records) break;
        if (Load32(block + 8 * j + 4) == static_cast<std::uint32_t>(hv >> 32) &&
            SameName(px + (record1 - 1) * kRec, Bytes(name), name.size())) {
          reached = static_cast<long>(record1 - 1);
          break;
        }
      }
      if (j < kSlots && reached < 0) break;
    }
    if (reached != static_cast<long>(record))
      return fail("\"" + name + "\" leads to record " + std::to_string(reached) + ", not " + std::to_string(record));
  }
  return true;
}

bool SealPlayerIndex() {
  const int pfd = open(DosFiles::Resolve(kPlayerFile).c_str(), O_RDONLY | O_CLOEXEC);
  const int ifd = open(DosFiles::Resolve(kPlayerIndexFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat pst {};
  struct stat ist {};
  bool ok = pfd >= 0 && ifd >= 0 && fstat(pfd, &pst) == 0 && fstat(ifd, &ist) == 0 &&
            static_cast<std::uint64_t>(ist.st_size) >= kHeaderSize;
  std::string bytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(ist.st_size));
    ok = ReadAll(ifd, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  }
  if (ok) {
    auto* ix = reinterpret_cast<std::uint8_t*>(bytes.data());
    Header h;
    h.blocks = Load32(ix + 12);
    const std::uint64_t fits = (bytes.size() - kHeaderSize) / kBlockSize;
    if ((bytes.size() - kHeaderSize) % kBlockSize == 0 && fits <= kMaxBlocks) h.blocks = static_cast<std::uint32_t>(fits);
    h.salt = Load32(ix + 16);
    h.pending = Load32(ix + 20) & 1;
    h.covered = static_cast<std::uint64_t>(pst.st_size) / kRec;
    h.dev = pst.st_dev;
    h.ino = pst.st_ino;
    h.size = static_cast<std::uint64_t>(pst.st_size);
    h.mtime_ns = Nanoseconds(pst.st_mtim);
    h.ctime_ns = Nanoseconds(pst.st_ctim);
    h.boot = BootId();
    Encode(h, ix);
    for (std::uint64_t b = 0; kHeaderSize + (b + 1) * kBlockSize <= bytes.size(); ++b) {
      std::uint8_t* block = ix + kHeaderSize + b * kBlockSize;
      Store32(block + kCheckAt, BlockCheck(h.salt, b, block));
    }
    ok = WriteAll(ifd, 0, ix, bytes.size()) == 0;
  }
  if (pfd >= 0) close(pfd);
  if (ifd >= 0) close(ifd);
  return ok;
}
