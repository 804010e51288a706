#include "league/bso_outbound.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/diag.h"
#include "platform/new_file_mode.h"

namespace {

// Created as the data layer creates its files: group-writable in a
// set-group-ID directory, so a mailer of the group can rewrite the flow
// files and remove the flags.
int CreateNew(const std::string& path, const std::string& dir) {
  const mode_t mode = NewFileMode(dir);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) fchmod(fd, mode);  // whatever the umask took away of it
  return fd;
}

int WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t w = write(fd, s.data(), s.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : ENOSPC;
    s.remove_prefix(static_cast<std::size_t>(w));
  }
  return 0;
}

std::string Reason(const std::string& path, int err) { return path + ": " + SystemReason(err); }

// What our own busy flags hold, to tell one left by a run that died.
std::string BusyMark() { return "quinleague " + std::to_string(getpid()) + "\n"; }

bool Stale(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (time(nullptr) - st.st_mtime >= kStaleBusySeconds) return true;
  // Ours, and its run is gone (the process is no more).
  char buf[64] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  long pid = 0;
  char end = 0;
  return n > 0 && std::sscanf(buf, "quinleague %ld%c", &pid, &end) == 2 && end == '\n' && pid > 0 &&
         kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The node's busy flag, taken; false when another holds it.
bool TakeBusy(const std::string& path, const std::string& dir, int* err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = CreateNew(path, dir);
    if (fd >= 0) {
      *err = WriteAll(fd, BusyMark());
      close(fd);
      if (*err) unlink(path.c_str());
      return *err == 0;
    }
    *err = errno;
    if (errno != EEXIST || attempt > 0 || !Stale(path)) return false;
    Diag(path + ": a busy flag left by a program that is gone; taken over");
    unlink(path.c_str());
  }
  return false;
}

// Appends the line to the flow file; on a failure the file is cut back to
// what it was, so the mailer never meets half a line. Made durable with
// the batch.
int AppendFlowLine(const std::string& flow, const std::string& dir, const std::string& line) {
  int fd = CreateNew(flow, dir);
  if (fd < 0 && errno == EEXIST) fd = open(flow.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EINVAL;
  }
  std::string text = line;
  char last = '\n';
  if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text.insert(0, "\n");
  const int err = WriteAll(fd, text);
  if (err && ftruncate(fd, st.st_size) != 0) Diag(Reason(flow, errno) + ": could not be cut back after a failed write");
  close(fd);
  return err;
}

// Makes everything written under the directories durable: one sync per
// file system they are on.
void SyncFileSystems(const std::vector<std::string>& dirs) {
  std::vector<dev_t> done;
  for (const std::string& dir : dirs) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || std::find(done.begin(), done.end(), st.st_dev) != done.end()) continue;
    done.push_back(st.st_dev);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    syncfs(fd);
    close(fd);
  }
}

// Four hex digits from the sender, four from the sequence: the number
// behind a packet's name.
std::uint32_t PacketNumber(const FtnAddress& from, std::uint32_t seq) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : from.Text()) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return (((h >> 16) ^ h) & 0xFFFFu) << 16 | (seq & 0xFFFFu);
}

std::string NameOf(std::uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x.qlp", number);
  return buf;
}

}  // namespace

bool MakeSharedDirectories(const std::string& dir, int* err) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || ((*err = ENOTDIR), false);
  const std::size_t slash = dir.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash);
  if (slash != std::string::npos && slash > 0 && !MakeSharedDirectories(parent, err)) return false;
  mode_t mode = NewFileMode(parent);
  mode |= (mode & 0444) >> 2;  // search where reading is allowed
  if (mkdir(dir.c_str(), mode) != 0) return errno == EEXIST || ((*err = errno), false);
  chmod(dir.c_str(), mode);
  return true;
}

std::string PacketFileName(const FtnAddress& from, std::uint32_t seq) { return NameOf(PacketNumber(from, seq)); }

void OutboundBatch::Add(const FtnAddress& to, std::uint32_t seq, std::string_view content) {
  Attach& a = attaches_.emplace_back();
  a.to = to;
  const BsoPlace place = BsoPlaceOf(cfg_.outbound, cfg_.address.zone, to);
  int err = 0;
  if (!MakeSharedDirectories(place.dir, &err)) {
    a.why = Reason(place.dir, err);
    return;
  }
  std::uint32_t number = PacketNumber(cfg_.address, seq);
  std::string packet;
  int fd = -1;
  for (int tries = 0; tries < 1024 && fd < 0; ++tries, ++number) {
    packet = place.dir + "/" + NameOf(number);
    fd = CreateNew(packet, place.dir);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    a.why = Reason(packet, errno);
    return;
  }
  err = WriteAll(fd, content);
  close(fd);
  if (err) {
    unlink(packet.c_str());
    a.why = Reason(packet, err);
    return;
  }
  a.packet = packet;
}

std::vector<Attach> OutboundBatch::Commit() {
  std::vector<std::string> dirs;
  for (const Attach& a : attaches_)
    if (!a.packet.empty()) dirs.push_back(BsoPlaceOf(cfg_.outbound, cfg_.address.zone, a.to).dir);
  SyncFileSystems(dirs);
  for (Attach& a : attaches_) {
    if (a.packet.empty()) continue;  // failed when written
    const BsoPlace place = BsoPlaceOf(cfg_.outbound, cfg_.address.zone, a.to);
    const std::string busy = place.dir + "/" + place.base + ".bsy";
    int err = 0;
    if (!TakeBusy(busy, place.dir, &err)) {
      a.result = err == EEXIST ? AttachResult::kBusy : AttachResult::kFailed;
      a.why = err == EEXIST ? busy + " is held by another program" : Reason(busy, err);
    } else {
      const std::string flow = place.dir + "/" + place.base + "." + FlowExtension(cfg_.flavour);
      err = AppendFlowLine(flow, place.dir, "^" + a.packet + "\n");
      unlink(busy.c_str());
      if (err) {
        a.why = Reason(flow, err);
      } else {
        a.result = AttachResult::kQueued;
      }
    }
    if (a.result != AttachResult::kQueued) {
      unlink(a.packet.c_str());
      a.packet.clear();
    }
  }
  SyncFileSystems(dirs);
  return std::move(attaches_);
}
