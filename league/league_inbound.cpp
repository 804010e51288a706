#include "league/league_inbound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "league/bso_outbound.h"
#include "league/league_packet.h"
#include "platform/diag.h"
#include "platform/dos_files.h"
#include "platform/whole_file.h"

namespace {

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Up to `n` bytes from the start of the file.
bool ReadPrefix(int fd, std::size_t n, std::string* out) {
  out->resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, out->data() + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out->resize(got);
  return true;
}

std::string Absolute(const std::string& name) { return DosFiles::Absolute(name); }

// Copies a file of another file system; small ones only, as packets are.
int CopyAcross(DosFiles& dos, const InboundPacket& p, const std::string& target, bool* existed) {
  const int fd = open(p.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string all;
  const bool ok = ReadPrefix(fd, 1 << 20, &all);
  struct stat st {};
  const bool whole = fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == all.size();
  close(fd);
  if (!ok || !whole) return EFBIG;
  if (const DosResult err = CreateFileWhole(dos, target, all, existed)) return err.os ? err.os : EIO;
  if (*existed) return EEXIST;
  return unlink(p.path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool ScanInbound(const std::string& inbound, std::vector<InboundPacket>* packets, std::string* error) {
  packets->clear();
  DIR* d = opendir(inbound.c_str());
  if (!d) {
    *error = inbound + ": " + SystemReason(errno);
    return false;
  }
  const std::string magic = kPacketMagic;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || EndsWith(name, ".dt") || EndsWith(name, ".hr")) continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;  // a link, gone meanwhile, or not ours to read
    struct stat st {};
    InboundPacket p;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadPrefix(fd, magic.size(), &p.bytes) && p.bytes == magic) {
      p.name = name;
      p.path = inbound + "/" + name;
      p.too_big = static_cast<std::uint64_t>(st.st_size) > kMaxPacketBytes;
      // Read whole only when it can be a packet at all: one byte more than
      // the bound tells a file that grew since.
      if (p.too_big || ReadPrefix(fd, kMaxPacketBytes + 1, &p.bytes)) packets->push_back(std::move(p));
    }
    close(fd);
  }
  closedir(d);
  std::sort(packets->begin(), packets->end(),
            [](const InboundPacket& a, const InboundPacket& b) { return a.name < b.name; });
  return true;
}

bool MakeBadDirectory(std::string* why) {
  // As the data files beside it: every user of a shared data directory's
  // group may put a refused packet there.
  int err = 0;
  if (MakeSharedDirectories(kLeagueBadDir, &err)) return true;
  *why = Absolute(kLeagueBadDir) + ": " + SystemReason(err);
  return false;
}

std::string MoveToBad(DosFiles& dos, const InboundPacket& p, std::string* why) {
  if (!MakeBadDirectory(why)) return "";
  for (int n = 0; n < 1000; ++n) {
    std::string target = std::string(kLeagueBadDir) + "/" + p.name;
    if (n) {
      target += '.';
      target += std::to_string(n);
    }
    int err = 0;
    if (renameat2(AT_FDCWD, p.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) err = errno;
    if (err == EINVAL) {  // a file system without the no-replace rename
      err = link(p.path.c_str(), target.c_str()) == 0 ? 0 : errno;
      if (!err && unlink(p.path.c_str()) != 0) err = errno;
    }
    bool existed = false;
    if (err == EXDEV) err = CopyAcross(dos, p, target, &existed);
    if (err == EEXIST) continue;
    if (err) {
      *why = p.path + " could not be moved to " + Absolute(target) + ": " + SystemReason(err);
      return "";
    }
    return Absolute(target);
  }
  *why = Absolute(kLeagueBadDir) + " holds a thousand files of the name " + p.name;
  return "";
}
