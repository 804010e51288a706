#include "fossil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "signals.h"

namespace {
constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr std::size_t kRxLimit = 4096;
// Carrier and input are looked at on the line at most this often; the door
// asks for the status on every write.
constexpr std::int64_t kServiceEveryMs = 2;
}  // namespace

void TelnetFilter::Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one CR
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out.push_back(b);
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          out.push_back(kIac);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // a two-byte command
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

PortSpec ParsePortSpec(const std::string& value) {
  PortSpec s;
  std::string v = value;
  if (v.rfind("telnet:", 0) == 0) {
    s.telnet = true;
    v = v.substr(7);
  }
  if (v.empty() || v == "stdio") {
    s.kind = PortSpec::kStdio;
  } else if (v.rfind("fd:", 0) == 0) {
    s.kind = PortSpec::kFd;
    const std::string num = v.substr(3);
    char* end = nullptr;
    long fd = std::strtol(num.c_str(), &end, 10);
    s.valid = !num.empty() && end && *end == '\0' && fd >= 0 && fd < 65536;
    s.fd = static_cast<int>(fd);
  } else {
    s.kind = PortSpec::kPath;
    s.path = v;
  }
  return s;
}

// One open line: descriptors, the terminal settings to give back, and the
// receive and transmit buffers.
class LinePort {
 public:
  LinePort(Clock& clock, int tx_timeout_ms, std::size_t tx_capacity)
      : clock_(clock), tx_timeout_ms_(tx_timeout_ms), tx_capacity_(tx_capacity) {
    tx_.reserve(tx_capacity);
  }
  ~LinePort() { Close(); }

  bool Open(const PortSpec& spec, bool flow_control);
  void Close();

  void Service();  // takes in what the line has, notices a hang-up
  void ServiceSoon() {
    std::int64_t now = clock_.SteadyMs();
    if (now - last_service_ >= kServiceEveryMs || now < last_service_) {
      last_service_ = now;
      Service();
    }
  }
  bool Carrier();
  bool RxReady() const { return rx_head_ < rx_.size(); }
  std::uint8_t RxTake() {
    std::uint8_t b = rx_[rx_head_++];
    if (rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    }
    return b;
  }
  std::size_t RxCount() const { return rx_.size() - rx_head_; }

  // Transmit with wait: false when the line took nothing for the time-out.
  bool Send(std::uint8_t b);
  bool Room();
  bool TxEmpty() const { return tx_head_ == tx_.size(); }
  // Writes what the line takes now without waiting.
  void Drain();
  // Waits until everything is written, the line hangs up, or it stalls for
  // the time-out.
  void FlushAll();
  bool Stalled() const {
    return !TxEmpty() && clock_.SteadyMs() - last_progress_ >= tx_timeout_ms_;
  }

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }
  bool WantsOutput() const { return !TxEmpty() && !hung_up_; }
  bool RxHasRoom() const { return RxCount() < kRxLimit; }
  bool hung_up() const { return hung_up_; }
  void ReadIn();

 private:
  bool WaitWritable(int ms);
  void Push(std::uint8_t b) {
    if (TxEmpty()) {
      tx_.clear();
      tx_head_ = 0;
      last_progress_ = clock_.SteadyMs();
    }
    tx_.push_back(b);
  }
  std::size_t TxCount() const { return tx_.size() - tx_head_; }
  bool OpenDescriptors(int in, int out, bool own);
  void MakeRaw(int fd, bool flow_control);

  Clock& clock_;
  int tx_timeout_ms_;
  std::size_t tx_capacity_;
  PortSpec spec_;
  int in_fd_ = -1, out_fd_ = -1;
  bool own_in_ = false, own_out_ = false;  // descriptors of our own, to close
  bool socket_ = false;
  bool serial_ = false;
  bool hung_up_ = false;
  bool opened_ = false;
  // Terminal settings and descriptor flags to restore at the end.
  struct Saved {
    int fd = -1;
    termios tio{};
    bool have_tio = false;
    int flags = -1;
  };
  Saved saved_[2];
  TelnetFilter telnet_;
  std::vector<std::uint8_t> rx_;
  std::size_t rx_head_ = 0;
  std::vector<std::uint8_t> tx_;
  std::size_t tx_head_ = 0;
  std::int64_t last_progress_ = 0;
  std::int64_t last_service_ = -1000;
};

namespace {

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A descriptor of our own for the same open file, so that O_NONBLOCK never
// changes the description the BBS keeps using after us.
int Reopen(int fd, int access) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool LinePort::OpenDescriptors(int in, int out, bool own) {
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
  if (rin >= 0) close(rin);
  if (rout >= 0) close(rout);
  // No way to a description of our own: set the flag and put it back at the end.
  in_fd_ = in;
  out_fd_ = out;
  int k = 0;
  for (int fd : {in, out}) {
    if (k == 1 && out == in) break;
    saved_[k].fd = fd;
    saved_[k].flags = fcntl(fd, F_GETFL);
    if (saved_[k].flags >= 0) fcntl(fd, F_SETFL, saved_[k].flags | O_NONBLOCK);
    ++k;
  }
  return true;
}

void LinePort::MakeRaw(int fd, bool flow_control) {
  if (!isatty(fd)) return;
  Saved* slot = nullptr;
  for (Saved& s : saved_) {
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
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  int bits = 0;
  serial_ = ioctl(fd, TIOCMGET, &bits) == 0;
  if (serial_ && flow_control) t.c_cflag |= CRTSCTS;
  tcsetattr(fd, TCSANOW, &t);
}

bool LinePort::Open(const PortSpec& spec, bool flow_control) {
  if (opened_) return true;
  if (!spec.valid) return false;
  spec_ = spec;
  bool ok = false;
  if (spec.kind == PortSpec::kStdio) {
    ok = OpenDescriptors(0, 1, false);
  } else if (spec.kind == PortSpec::kFd) {
    ok = OpenDescriptors(spec.fd, spec.fd, false);
  } else {
    struct stat st {};
    if (stat(spec.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (s >= 0 && spec.path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, spec.path.c_str(), spec.path.size() + 1);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          ok = OpenDescriptors(s, s, true);
          socket_ = true;
        }
      }
      if (!ok && s >= 0) close(s);
    } else {
      int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ok = OpenDescriptors(fd, fd, true);
    }
  }
  if (!ok) return false;
  opened_ = true;
  MakeRaw(in_fd_, flow_control);
  if (out_fd_ != in_fd_) MakeRaw(out_fd_, flow_control);
  return true;
}

void LinePort::Close() {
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
  if (own_out_ && out_fd_ != in_fd_) close(out_fd_);
  in_fd_ = out_fd_ = -1;
}

void LinePort::ReadIn() {
  if (hung_up_ || !RxHasRoom()) return;
  std::uint8_t buf[1024];
  ssize_t n = socket_ ? recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT) : read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    if (rx_head_ > 0 && rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    }
    if (spec_.telnet) {
      telnet_.Feed(buf, static_cast<std::size_t>(n), rx_);
    } else {
      rx_.insert(rx_.end(), buf, buf + n);
    }
  } else if (n == 0) {
    hung_up_ = true;  // end of file: the caller is gone
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    hung_up_ = true;  // EIO from a hung-up terminal, a reset connection
  }
}

void LinePort::Service() {
  if (hung_up_ || in_fd_ < 0) return;
  pollfd p{in_fd_, static_cast<short>(RxHasRoom() ? POLLIN : 0), 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) ReadIn();
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) hung_up_ = true;
  }
}

bool LinePort::Carrier() {
  if (SignalHangupSeen()) return false;
  ServiceSoon();
  if (hung_up_) return false;
  if (serial_) {
    int bits = 0;
    if (ioctl(in_fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
  }
  return true;
}

void LinePort::Drain() {
  while (!TxEmpty() && !hung_up_) {
    const std::uint8_t* p = tx_.data() + tx_head_;
    std::size_t n = TxCount();
    ssize_t w = socket_ ? send(out_fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_fd_, p, n);
    if (w > 0) {
      tx_head_ += static_cast<std::size_t>(w);
      last_progress_ = clock_.SteadyMs();
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    hung_up_ = true;  // EPIPE, EIO, a reset: nobody to send to
  }
  if (hung_up_ || TxEmpty()) {
    tx_.clear();
    tx_head_ = 0;
  }
}

bool LinePort::WaitWritable(int ms) {
  pollfd p{out_fd_, POLLOUT, 0};
  int r = poll(&p, 1, ms);
  if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    hung_up_ = true;
    return false;
  }
  return r > 0;
}

void LinePort::FlushAll() {
  Drain();
  while (!TxEmpty() && !hung_up_ && !Stalled() && !SignalHangupSeen()) {
    std::int64_t left = tx_timeout_ms_ - (clock_.SteadyMs() - last_progress_);
    WaitWritable(static_cast<int>(left > 100 ? 100 : (left < 1 ? 1 : left)));
    Drain();
  }
}

bool LinePort::Room() {
  if (TxCount() < tx_capacity_) return true;
  Drain();
  if (TxCount() < tx_capacity_) return true;
  WaitWritable(50);
  Drain();
  // A line stuck past the time-out reports room, so that the transmit that
  // follows reports the time-out instead of waiting for ever.
  return TxCount() < tx_capacity_ || Stalled() || hung_up_;
}

bool LinePort::Send(std::uint8_t b) {
  if (hung_up_) return true;  // dropped; carrier detect tells the door
  // Bytes that sat in the buffer while the program was busy were never
  // offered to the line: only a line that refuses them now is stalled.
  if (Stalled()) Drain();
  if (Stalled()) return false;
  std::size_t need = spec_.telnet && b == kIac ? 2 : 1;
  if (TxCount() + need > tx_capacity_) {
    Drain();
    while (TxCount() + need > tx_capacity_ && !hung_up_) {
      if (Stalled()) return false;
      if (SignalHangupSeen()) return true;
      WaitWritable(100);
      Drain();
    }
    if (hung_up_) return true;
  }
  Push(b);
  if (need == 2) Push(b);
  return true;
}

LineFossil::LineFossil(Clock& clock, EnvFn getenv, int tx_timeout_ms, std::size_t tx_buffer)
    : clock_(clock), getenv_(std::move(getenv)), tx_timeout_ms_(tx_timeout_ms), tx_buffer_(tx_buffer) {}

LineFossil::~LineFossil() { Shutdown(); }

PortSpec LineFossil::SpecFor(int port) const {
  std::string name = "FOSSIL_PORT" + std::to_string(port);
  const char* v = getenv_ ? getenv_(name.c_str()) : nullptr;
  if (v) return ParsePortSpec(v);
  auto it = defaults_.find(port);
  return ParsePortSpec(it != defaults_.end() ? it->second : "stdio");
}

void LineFossil::SetDefaultPort(int port, const std::string& spec) { defaults_[port] = spec; }

bool LineFossil::PortIsStdio(int port) const { return SpecFor(port).kind == PortSpec::kStdio; }

LinePort* LineFossil::Port(int port) {
  if (line_ && open_port_ == port) return line_.get();
  return nullptr;
}

void LineFossil::Int14(Regs& r) {
  const int port = r.dx;
  switch (r.ah()) {
    case fossil::kInit:
    case fossil::kInitExt: {
      if (r.dx == 0x00FF) {  // the driver alone: it is here
        r.ax = fossil::kSignature;
        r.bx = 0x1B05;
        return;
      }
      if (!line_ || open_port_ != port) {
        auto line = std::make_unique<LinePort>(clock_, tx_timeout_ms_, tx_buffer_);
        if (!line->Open(SpecFor(port), flow_control_)) {
          r.ax = 0;  // a port that cannot be opened does not answer
          return;
        }
        if (line_) line_->FlushAll();
        line_ = std::move(line);
        open_port_ = port;
      }
      r.ax = fossil::kSignature;
      r.bx = 0x1B05;
      return;
    }
    case fossil::kFlowControl:
      flow_control_ = (r.al() & 0x02) != 0;
      return;
    case fossil::kDeinit:
      return;  // the port stays as it is for the BBS
    default:
      break;
  }
  LinePort* line = Port(port);
  if (!line) {
    r.ax = 0;
    if (r.ah() == fossil::kTransmit) r.set_ah(fossil::kAhTimeout);
    return;
  }
  switch (r.ah()) {
    case fossil::kTransmit: {
      bool ok = line->Send(r.al());
      std::uint8_t ah = fossil::kAhRoom;
      if (!ok) ah |= fossil::kAhTimeout;
      r.set_ah(ah);
      return;
    }
    case fossil::kReceive: {
      while (!line->RxReady() && line->Carrier()) {
        pollfd p{line->in_fd(), POLLIN, 0};
        poll(&p, 1, 100);
        line->Service();
      }
      r.ax = line->RxReady() ? line->RxTake() : 0;
      return;
    }
    case fossil::kStatus: {
      bool carrier = line->Carrier();
      std::uint8_t ah = 0;
      if (line->RxReady()) ah |= fossil::kAhDataReady;
      if (line->Room()) ah |= fossil::kAhRoom;
      if (line->TxEmpty()) ah |= fossil::kAhEmpty;
      std::uint8_t al = fossil::kAlAlways | (carrier ? fossil::kAlCarrier : 0);
      r.ax = Regs::Pair(ah, al);
      return;
    }
    case fossil::kFlushOutput:
      line->FlushAll();
      return;
    default:
      return;
  }
}

Pollable* LineFossil::pollable() { return line_ ? this : nullptr; }

int LineFossil::PollFds(pollfd* fds, int max) {
  if (!line_ || max < 1 || line_->in_fd() < 0) return 0;
  int n = 0;
  // After the end of the input, poll would report it at once, every pass.
  short in_ev = line_->RxHasRoom() && !line_->hung_up() ? POLLIN : 0;
  if (line_->WantsOutput() && line_->out_fd() == line_->in_fd()) {
    fds[n++] = pollfd{line_->in_fd(), static_cast<short>(in_ev | POLLOUT), 0};
    return n;
  }
  fds[n++] = pollfd{line_->in_fd(), in_ev, 0};
  if (line_->WantsOutput() && max > 1) fds[n++] = pollfd{line_->out_fd(), POLLOUT, 0};
  return n;
}

void LineFossil::OnPoll(const pollfd* fds, int n) {
  if (!line_) return;
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents & POLLOUT) line_->Drain();
    if (fds[i].fd == line_->in_fd() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) line_->ReadIn();
  }
}

// A hang-up is news too: a key wait ends so that the carrier check runs.
bool LineFossil::HasInput() { return line_ && (line_->RxReady() || line_->hung_up()); }

void LineFossil::Shutdown() {
  if (!line_) return;
  line_->FlushAll();
  line_->Close();
}
