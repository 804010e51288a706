/*
 * Turns a port value into a live line: ParsePortSpec reads the text into a PortSpec, and
 * LineTransport::Open makes descriptors from it, which Read and Write then use without blocking.
 * InheritedDescriptors remembers what was open when Snapshot ran, so Snapshot has to come before
 * an fd: port is opened, because Open asks Check about it. Terminals are switched to raw mode on
 * opening; Close puts back the saved settings and flags, then closes the descriptors the transport
 * owns. Failures come back as text in OpenResult or PortSpec::error.
 */
#include "platform/line_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/blocking_write.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/name_lookup.h"
#include "platform/signals.h"

namespace {

// Cuts the prefix off `v` itself, and leaves `v` alone when it does not match, so calls can be
// chained in an else-if ladder.
bool TakePrefix(std::string& v, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (v.compare(0, n, prefix) != 0) return false;
  v.erase(0, n);
  return true;
}

// A decimal number in [lo, hi], digits only.
bool ParseNumber(const std::string& s, long lo, long hi, long& out) {
  // Six digits at most, so strtol cannot overflow before the range is tested.
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::strtol(s.c_str(), nullptr, 10);
  return out >= lo && out <= hi;
}

// Works on a copy, so the refused spec still carries whatever was parsed before the error.
PortSpec Invalid(PortSpec s, std::string why) {
  s.valid = false;
  s.error = std::move(why);
  return s;
}

const char* KindOfFile(mode_t m) {
  if (S_ISREG(m)) return "a regular file";
  if (S_ISDIR(m)) return "a directory";
  if (S_ISCHR(m)) return "a device that is no terminal";
  if (S_ISBLK(m)) return "a block device";
  return "no socket, terminal or FIFO";
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A descriptor of our own for the same open file, so that O_NONBLOCK never
// changes the description the BBS keeps using after us.
int Reopen(int fd, int access) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Opening the /proc link makes a new open file description with its own status flags, which dup
  // would not. A socket cannot be opened this way, so OpenDescriptors deals with sockets before it
  // gets here.
  return open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool SameFile(int fd, const struct stat& other) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

}  // namespace

// "telnet:utf8:tcp:[::1]:23" sets telnet and kUtf8 in the loop and leaves "tcp:[::1]:23"; the
// closing bracket is then at index 4, so the host is "::1" and the port "23". Whatever matches no
// known form is taken as a path, so that branch comes last.
PortSpec ParsePortSpec(const std::string& value) {
  PortSpec s;
  std::string v = value;
  // The prefixes, each once, in any order; the character set sits above telnet.
  for (;;) {
    PortSpec::Charset cs = PortSpec::kCp437;
    if (TakePrefix(v, "utf8:")) {
      cs = PortSpec::kUtf8;
    } else if (TakePrefix(v, "auto:")) {
      cs = PortSpec::kAuto;
    } else if (TakePrefix(v, "telnet:")) {
      if (s.telnet) return Invalid(s, "telnet: given twice");
      s.telnet = true;
      continue;
    } else {
      break;
    }
    // kCp437 stands for no character set prefix so far, so the same prefix given twice is refused
    // too.
    if (s.charset != PortSpec::kCp437) return Invalid(s, "more than one of utf8: and auto:");
    s.charset = cs;
  }
  if (v.empty() || v == "stdio") {
    s.kind = PortSpec::kStdio;
  } else if (TakePrefix(v, "fd:")) {
    s.kind = PortSpec::kFd;
    long fd = 0;
    if (!ParseNumber(v, 0, 65535, fd)) return Invalid(s, "fd: wants a descriptor number");
    s.fd = static_cast<int>(fd);
  } else if (TakePrefix(v, "tcp:")) {
    s.kind = PortSpec::kTcp;
    std::string port;
    if (!v.empty() && v[0] == '[') {
      const std::size_t close = v.find(']');
      if (close == std::string::npos || close + 1 >= v.size() || v[close + 1] != ':')
        return Invalid(s, "tcp: wants [ADDRESS]:PORT for an IPv6 address");
      s.host = v.substr(1, close - 1);
      port = v.substr(close + 2);
    } else {
      // The last colon separates the port. "::1:23" would give the host "::1", and the colon left
      // in it is what gets a bare IPv6 address refused below.
      const std::size_t colon = v.rfind(':');
      if (colon == std::string::npos) return Invalid(s, "tcp: wants HOST:PORT");
      s.host = v.substr(0, colon);
      port = v.substr(colon + 1);
      if (s.host.find(':') != std::string::npos) return Invalid(s, "tcp: wants an IPv6 address in brackets");
    }
    long p = 0;
    if (s.host.empty()) return Invalid(s, "tcp: wants a host");
    if (!ParseNumber(port, 1, 65535, p)) return Invalid(s, "tcp: wants a port number 1-65535");
    s.port = static_cast<std::uint16_t>(p);
  } else {
    s.kind = PortSpec::kPath;
    s.path = v;
  }
  return s;
}

void InheritedDescriptors::Snapshot() {
  open_.clear();
  auto note = [this](int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) open_[fd] = File{st.st_dev, st.st_ino};
  };
  const int own = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own >= 0) {
    for_each_dir_entry(own, [&](const char* name) {
      char* end = nullptr;
      long fd = std::strtol(name, &end, 10);
      // Skips names that are not whole numbers, such as "." and "..", and the descriptor reading
      // the listing, which is closed right after. The upper bound is the one ParsePortSpec sets
      // for fd:.
      if (end == name || *end != '\0' || fd == own || fd < 0 || fd > 65535) return;
      note(static_cast<int>(fd));
    });
    close(own);
    return;
  }
  // Without /proc: every number up to the limit.
  rlimit lim{};
  // An unlimited or very high limit is cut to 65536 to keep the scan finite; numbers that are not
  // open fail fstat in `note` and leave no entry.
  long max = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? static_cast<long>(lim.rlim_cur) : 65536;
  for (int fd = 0; fd < max; ++fd) note(fd);
}

// Returns an empty string when the descriptor can be the line, else the reason. Device and inode
// are compared because a number closed since the snapshot may have been given to another file.
std::string InheritedDescriptors::Check(int fd) const {
  const std::string name = "descriptor " + std::to_string(fd);
  auto it = open_.find(fd);
  if (it == open_.end()) return name + " was not open when the door started";
  struct stat st {};
  if (fstat(fd, &st) != 0) return name + ": " + SystemReason(errno);
  if (st.st_dev != it->second.dev || st.st_ino != it->second.ino)
    return name + " is no longer the file it was when the door started";
  if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(fd)) return "";
  return name + " is " + KindOfFile(st.st_mode) + ", not a socket, terminal or FIFO";
}

// True when another number in the snapshot named the same file, as 0 and 1 do on one terminal.
// `fd` itself is looked up as it is now, not as it was recorded.
bool InheritedDescriptors::SharedWith(int fd) const {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  for (const auto& [other, file] : open_)
    if (other != fd && file.dev == st.st_dev && file.ino == st.st_ino) return true;
  return false;
}

bool DescriptorIsLine(int fd, const PortSpec& spec) {
  if (!spec.valid) return false;
  struct stat st {};
  switch (spec.kind) {
    case PortSpec::kStdio:
      return (fstat(0, &st) == 0 && SameFile(fd, st)) || (fstat(1, &st) == 0 && SameFile(fd, st));
    case PortSpec::kFd:
      return fd == spec.fd || (fstat(spec.fd, &st) == 0 && SameFile(fd, st));
    case PortSpec::kPath:
      return stat(spec.path.c_str(), &st) == 0 && SameFile(fd, st);
    case PortSpec::kTcp:
      return false;  // a connection of our own
  }
  return false;
}

// `own` says that the caller opened the descriptors for this transport, so Close will close them.
// Inherited sockets are used as they are and stay open; other inherited files are reopened, or
// failing that borrowed with changed flags.
bool LineTransport::OpenDescriptors(int in, int out, bool own) {
  if (fcntl(in, F_GETFD) < 0 || fcntl(out, F_GETFD) < 0) return false;
  socket_ = IsSocket(in);
  if (socket_ || own) {
    // Sockets are used with per-call non-blocking flags; our own
    // descriptors were opened non-blocking.
    in_fd_ = in;
    out_fd_ = out;
    own_in_ = own_out_ = own;
    return true;
  }
  int rin = Reopen(in, O_RDONLY);
  int rout = Reopen(out, O_WRONLY);
  if (rin >= 0 && rout >= 0) {
    in_fd_ = rin;
    out_fd_ = rout;
    own_in_ = own_out_ = true;
    return true;
  }
  // Both or neither: if only one reopened, it is closed and the borrowed pair is used.
  if (rin >= 0) close(rin);
  if (rout >= 0) close(rout);
  // No way to a description of our own: set the flag and put it back at the end.
  in_fd_ = in;
  out_fd_ = out;
  int k = 0;
  for (int fd : {in, out}) {
    // For one number used both ways a second pass would save flags that already hold O_NONBLOCK.
    // Two numbers may still share one description; then slot 0 has the original flags, and Close
    // restores it last.
    if (k == 1 && out == in) break;
    saved_[k].fd = fd;
    saved_[k].flags = fcntl(fd, F_GETFL);
    if (saved_[k].flags >= 0) fcntl(fd, F_SETFL, saved_[k].flags | O_NONBLOCK);
    ++k;
  }
  return true;
}

void LineTransport::MakeRaw(int fd, bool flow_control) {
  if (!isatty(fd)) return;
  Saved* slot = nullptr;
  for (Saved& s : saved_) {
    // Takes the slot that already holds this descriptor's flags, or else the first free one, so
    // flags and terminal settings of one descriptor stay together.
    if (s.fd == fd || s.fd == -1) {
      slot = &s;
      break;
    }
  }
  if (!slot) return;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  if (!slot->have_tio) {
    slot->fd = fd;
    slot->tio = t;
    slot->have_tio = true;
  }
  // No echo, no line editing, no signals from Ctrl-C, no output processing.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // A read is satisfied by a single byte, with no timer. With VMIN at 0 an idle terminal could
  // return 0, which LinePort::ReadIn takes for end of file and a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  int bits = 0;
  // Pseudo-terminals do not answer TIOCMGET, so success marks a line with modem signals; only
  // there does hardware flow control or ModemCarrier mean something.
  serial_ = ioctl(fd, TIOCMGET, &bits) == 0;
  if (serial_ && flow_control) t.c_cflag |= CRTSCTS;
  tcsetattr(fd, TCSANOW, &t);
}

OpenResult LineTransport::Connect(const PortSpec& spec, Clock& clock, int connect_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(spec.port);
  if (int err = getaddrinfo(spec.host.c_str(), port.c_str(), &hints, &found)) {
    return {false, std::string("cannot find ") + spec.host + ": " +
                       (err == EAI_SYSTEM ? SystemReason(errno) : gai_strerror(err))};
  }
  // One deadline for all addresses, counted from after the name lookup: with 5000 ms, a first
  // address that uses 4000 leaves 1000 for the next.
  const std::int64_t deadline = clock.SteadyMs() + connect_ms;
  std::string why = "no address for " + spec.host;
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      why = "cannot connect: " + SystemReason(errno);
      continue;
    }
    int err = connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    // `err` is 0 once connected, an errno value on failure, and -1 when `why` is already written.
    // An interrupted connect goes on in the background, so EINTR is waited out like EINPROGRESS.
    while (err == EINPROGRESS || err == EINTR) {
      if (SignalHangupSeen()) {
        err = -1;
        why = "cannot connect: a hang-up signal came while connecting";
        break;
      }
      const std::int64_t left = deadline - clock.SteadyMs();
      if (left <= 0) {
        err = -1;
        why = "cannot connect: no answer within " + std::to_string(connect_ms) + " ms";
        break;
      }
      // Short slices: a hang-up signal that came just before the poll still ends the wait soon.
      pollfd p{s, POLLOUT, 0};
      // Writable only means the attempt has ended; SO_ERROR tells how, and 0 there ends the loop
      // as connected. A poll that times out leaves `err` as it was, and the loop goes round again.
      if (poll(&p, 1, static_cast<int>(left < 100 ? left : 100)) > 0) {
        socklen_t len = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    if (err == 0) {
      connected = s;
    } else {
      if (err > 0) why = "cannot connect: " + SystemReason(err);
      close(s);
    }
  }
  freeaddrinfo(found);
  if (connected < 0) return {false, why};
  // The driver gathers what it sends into few writes already.
  int one = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  OpenDescriptors(connected, connected, true);
  return {true, ""};
}

// A second call on an open line succeeds without touching it. `opened_` is set only after success,
// so Close does nothing after a failed Open.
OpenResult LineTransport::Open(const PortSpec& spec, const InheritedDescriptors& inherited, bool flow_control,
                               Clock& clock, int connect_ms) {
  if (opened_) return {true, ""};
  if (!spec.valid) return {false, spec.error};
  OpenResult res{false, ""};
  switch (spec.kind) {
    case PortSpec::kStdio:
      res.ok = OpenDescriptors(0, 1, false);
      if (!res.ok) res.why = "standard input or output is not open";
      break;
    case PortSpec::kFd:
      res.why = inherited.Check(spec.fd);
      res.ok = res.why.empty() && OpenDescriptors(spec.fd, spec.fd, false);
      if (!res.ok && res.why.empty()) res.why = "descriptor " + std::to_string(spec.fd) + " cannot be used";
      break;
    case PortSpec::kTcp:
      res = Connect(spec, clock, connect_ms);
      break;
    case PortSpec::kPath: {
      struct stat st {};
      if (stat(spec.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        // Left blocking, so connect finishes or fails in one call; Read and Write pass
        // MSG_DONTWAIT for sockets anyway.
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (s < 0) {
          res.why = SystemReason(errno);
        } else if (spec.path.size() >= sizeof addr.sun_path) {
          res.why = "the socket's path is too long";
        } else {
          std::memcpy(addr.sun_path, spec.path.c_str(), spec.path.size() + 1);
          if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            res.ok = OpenDescriptors(s, s, true);
          } else {
            res.why = "cannot connect: " + SystemReason(errno);
          }
        }
        if (!res.ok && s >= 0) close(s);
      } else {
        // O_NONBLOCK also keeps the open of a serial device from waiting for carrier, and O_NOCTTY
        // keeps the terminal from becoming the controlling one.
        int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          res.ok = OpenDescriptors(fd, fd, true);
        } else {
          res.why = SystemReason(errno);
        }
      }
      break;
    }
  }
  if (!res.ok) return res;
  opened_ = true;
  MakeRaw(in_fd_, flow_control);
  if (out_fd_ != in_fd_) MakeRaw(out_fd_, flow_control);
  return res;
}

void LineTransport::Close() {
  if (!opened_) return;
  opened_ = false;
  // In reverse: when both descriptors are one terminal, the first holds the
  // settings as the BBS left them.
  for (int i = 1; i >= 0; --i) {
    Saved& s = saved_[i];
    if (s.fd < 0) continue;
    if (s.have_tio) tcsetattr(s.fd, TCSANOW, &s.tio);
    if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags);
  }
  // Terminal settings live on the device, so restore them through our own
  // descriptors too before closing those.
  if (own_in_) close(in_fd_);
  // A descriptor used both ways is closed once; by a second close its number could belong to
  // another file.
  if (own_out_ && out_fd_ != in_fd_) close(out_fd_);
  in_fd_ = out_fd_ = -1;
}

ssize_t LineTransport::Read(std::uint8_t* buf, std::size_t n) {
  return socket_ ? recv(in_fd_, buf, n, MSG_DONTWAIT) : read(in_fd_, buf, n);
}

ssize_t LineTransport::Write(const std::uint8_t* p, std::size_t n) {
  // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that could end the program.
  // Fewer than `n` bytes may be taken; LinePort::Drain advances by the count and offers the rest
  // again.
  return socket_ ? send(out_fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_fd_, p, n);
}

// Answers true whenever the modem lines cannot be read, so carrier is lost here only when the
// device itself reports CD down.
bool LineTransport::ModemCarrier() const {
  if (!serial_) return true;
  int bits = 0;
  if (ioctl(in_fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
  return true;
}
