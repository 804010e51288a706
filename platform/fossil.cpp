#include "fossil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocking_write.h"
#include "diag.h"
#include "signals.h"

namespace {
constexpr std::size_t kRxLimit = 4096;
// Carrier and input are looked at on the line at most this often; the door
// asks for the status on every write, so the clock is read only every few
// status calls.
constexpr std::int64_t kServiceEveryMs = 2;
constexpr int kServiceEveryCalls = 16;
// A serial line's modem status is asked for at most this often, or once this
// many bytes have gone out since: it costs a system call.
constexpr std::int64_t kModemEveryMs = 2;
constexpr std::size_t kModemEveryBytes = 256;
// Line bytes one byte from the driver can become through every filter.
constexpr std::size_t kMaxLineBytes = LineFilter::kMaxEncoded * LineFilter::kMaxEncoded;
}  // namespace

// One open line: its transport, the filters on it (the character set
// first, telnet below it), the receive and transmit buffers of line bytes.
class LinePort {
 public:
  LinePort(Clock& clock, int tx_timeout_ms, std::size_t tx_capacity)
      : clock_(clock), tx_timeout_ms_(tx_timeout_ms), tx_capacity_(tx_capacity) {
    tx_.reserve(tx_capacity);
  }
  ~LinePort() { Close(); }

  OpenResult Open(const PortSpec& spec, const InheritedDescriptors& inherited, bool flow_control, int connect_ms);
  void Close() { transport_.Close(); }

  void Service();  // takes in what the line has, notices a hang-up
  // `calls` status calls' worth of looking at the line.
  void ServiceSoon(int calls = 1) {
    calls_since_service_ += calls;
    if (calls_since_service_ < kServiceEveryCalls) return;
    calls_since_service_ = 0;
    std::int64_t now = clock_.SteadyMs();
    if (now - last_service_ >= kServiceEveryMs || now < last_service_) {
      last_service_ = now;
      Service();
    }
  }
  bool Carrier();
  // The line was just read after a wait: no need to look at it again soon.
  void Serviced() {
    calls_since_service_ = 0;
    last_service_ = clock_.SteadyMs();
  }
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
  // Bytes as Send takes them one by one, with `wait_room` as after a status
  // call each; how many were taken before the time-out.
  std::size_t SendBlock(const std::uint8_t* p, std::size_t n, bool wait_room);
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

  int in_fd() const { return transport_.in_fd(); }
  int out_fd() const { return transport_.out_fd(); }
  bool WantsOutput() const { return !TxEmpty() && !hung_up_; }
  bool RxHasRoom() const { return RxCount() < kRxLimit; }
  bool hung_up() const { return hung_up_; }
  bool sends_utf8() const { return charset_ && charset_->on(); }
  void ReadIn();

 private:
  // The caller is gone: from now on every wait of the program has only the
  // grace after a hang-up (a save waiting on a lock too).
  void HungUp() {
    hung_up_ = true;
    NoteLineHangup();
  }
  bool WaitWritable(int ms);
  // Line bytes for what the driver sends: through the filters from `level` down.
  std::size_t Encode(std::size_t level, std::uint8_t b, std::uint8_t* out);
  // What the line delivered, through the filters up to `level`, into `out`.
  void Decode(const std::uint8_t* in, std::size_t n, std::size_t level, std::vector<std::uint8_t>& out);
  void Push(const std::uint8_t* p, std::size_t n) {
    if (TxEmpty()) {
      tx_.clear();
      tx_head_ = 0;
      last_progress_ = clock_.SteadyMs();
    }
    sent_since_modem_ += n;
    if (n == 1) {
      tx_.push_back(*p);
    } else {
      tx_.insert(tx_.end(), p, p + n);
    }
  }
  // Bytes straight to the line, below the character set: the probe's own.
  void PushBelowCharset(const char* s);
  void Probe(int ms);
  std::size_t TxCount() const { return tx_.size() - tx_head_; }

  Clock& clock_;
  int tx_timeout_ms_;
  std::size_t tx_capacity_;
  LineTransport transport_;
  bool hung_up_ = false;
  std::vector<std::unique_ptr<LineFilter>> filters_;  // nearest the driver first
  Utf8Filter* charset_ = nullptr;                     // filters_[0] when there is one
  std::vector<std::uint8_t> scratch_[2];
  std::vector<std::uint8_t> rx_;
  std::size_t rx_head_ = 0;
  std::vector<std::uint8_t> tx_;
  std::size_t tx_head_ = 0;
  std::int64_t last_progress_ = 0;
  std::int64_t last_service_ = -1000;
  int calls_since_service_ = kServiceEveryCalls;
  bool modem_carrier_ = true;
  std::int64_t last_modem_ = -1000;
  std::size_t sent_since_modem_ = kModemEveryBytes;
};

OpenResult LinePort::Open(const PortSpec& spec, const InheritedDescriptors& inherited, bool flow_control,
                          int connect_ms) {
  OpenResult res = transport_.Open(spec, inherited, flow_control, clock_, connect_ms);
  if (!res.ok) return res;
  if (spec.charset != PortSpec::kCp437) {
    auto cs = std::make_unique<Utf8Filter>(spec.charset == PortSpec::kUtf8);
    charset_ = cs.get();
    filters_.push_back(std::move(cs));
  }
  if (spec.telnet) filters_.push_back(std::make_unique<TelnetFilter>());
  if (spec.charset == PortSpec::kAuto) Probe(LineFossil::kProbeMs);
  return res;
}

std::size_t LinePort::Encode(std::size_t level, std::uint8_t b, std::uint8_t* out) {
  if (level == filters_.size()) {
    out[0] = b;
    return 1;
  }
  std::uint8_t mid[LineFilter::kMaxEncoded];
  const std::size_t k = filters_[level]->Encode(b, mid);
  std::size_t n = 0;
  for (std::size_t i = 0; i < k; ++i) n += Encode(level + 1, mid[i], out + n);
  return n;
}

void LinePort::Decode(const std::uint8_t* in, std::size_t n, std::size_t level, std::vector<std::uint8_t>& out) {
  // Bottom up: each filter's output is the input of the one above it.
  for (std::size_t i = filters_.size(); i-- > level;) {
    std::vector<std::uint8_t>& to = i == level ? out : scratch_[i % 2];
    if (&to != &out) to.clear();
    filters_[i]->Feed(in, n, to);
    if (&to == &out) return;
    in = to.data();
    n = to.size();
  }
  out.insert(out.end(), in, in + n);
}

void LinePort::PushBelowCharset(const char* s) {
  const std::size_t below = charset_ ? 1 : 0;
  for (; *s; ++s) {
    std::uint8_t enc[kMaxLineBytes];
    Push(enc, Encode(below, static_cast<std::uint8_t>(*s), enc));
  }
}

// Asks the terminal where the cursor went after a two-byte UTF-8
// character. Whatever comes back during the probe is the probe's: no byte
// of it reaches the game.
void LinePort::Probe(int ms) {
  PushBelowCharset(kCharsetProbe);
  CursorReport report;
  bool answered = false;
  const std::int64_t deadline = clock_.SteadyMs() + ms;
  std::vector<std::uint8_t> got;
  while (!answered && !hung_up_ && !SignalHangupSeen()) {
    Drain();
    const std::int64_t left = deadline - clock_.SteadyMs();
    if (left <= 0) break;
    pollfd fds[2] = {{in_fd(), POLLIN, 0}, {out_fd(), POLLOUT, 0}};
    const nfds_t count = WantsOutput() && out_fd() != in_fd() ? 2 : 1;
    if (count == 1 && WantsOutput()) fds[0].events |= POLLOUT;
    if (poll(fds, count, static_cast<int>(left)) <= 0) continue;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::uint8_t buf[256];
    const ssize_t n = transport_.Read(buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      HungUp();
    } else if (n > 0) {
      got.clear();
      Decode(buf, static_cast<std::size_t>(n), charset_ ? 1 : 0, got);
      for (std::uint8_t b : got) answered = answered || report.Feed(b);
    }
  }
  if (charset_) charset_->set_on(answered && ProbeColumnMeansUtf8(report.column()));
  if (hung_up_) return;
  PushBelowCharset(kCharsetProbeWipe);
  Drain();
}

void LinePort::ReadIn() {
  if (hung_up_ || !RxHasRoom()) return;
  std::uint8_t buf[1024];
  ssize_t n = transport_.Read(buf, sizeof buf);
  if (n > 0) {
    if (rx_head_ > 0 && rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    }
    Decode(buf, static_cast<std::size_t>(n), 0, rx_);
  } else if (n == 0) {
    HungUp();  // end of file: the caller is gone
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    HungUp();  // EIO from a hung-up terminal, a reset connection
  }
}

void LinePort::Service() {
  if (hung_up_ || in_fd() < 0) return;
  pollfd p{in_fd(), static_cast<short>(RxHasRoom() ? POLLIN : 0), 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) ReadIn();
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) HungUp();
  }
}

bool LinePort::Carrier() {
  if (SignalHangupSeen()) return false;
  ServiceSoon();
  if (hung_up_) return false;
  if (!transport_.serial()) return true;
  const std::int64_t now = clock_.SteadyMs();
  if (sent_since_modem_ >= kModemEveryBytes || now - last_modem_ >= kModemEveryMs || now < last_modem_) {
    modem_carrier_ = transport_.ModemCarrier();
    last_modem_ = now;
    sent_since_modem_ = 0;
  }
  return modem_carrier_;
}

void LinePort::Drain() {
  while (!TxEmpty() && !hung_up_) {
    const std::uint8_t* p = tx_.data() + tx_head_;
    ssize_t w = transport_.Write(p, TxCount());
    if (w > 0) {
      tx_head_ += static_cast<std::size_t>(w);
      last_progress_ = clock_.SteadyMs();
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    HungUp();  // EPIPE, EIO, a reset: nobody to send to
  }
  if (hung_up_ || TxEmpty()) {
    tx_.clear();
    tx_head_ = 0;
  }
}

bool LinePort::WaitWritable(int ms) {
  pollfd p{out_fd(), POLLOUT, 0};
  int r = poll(&p, 1, ms);
  if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    HungUp();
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
  // Nobody to wait for: the transmit that follows drops the byte.
  if (hung_up_ || SignalHangupSeen()) return true;
  Drain();
  if (TxCount() < tx_capacity_) return true;
  WaitWritable(50);
  Drain();
  // A line stuck past the time-out reports room, so that the transmit that
  // follows reports the time-out instead of waiting for ever.
  return TxCount() < tx_capacity_ || Stalled() || hung_up_ || SignalHangupSeen();
}

bool LinePort::Send(std::uint8_t b) {
  // Dropped when the caller is gone; carrier detect tells the door.
  if (hung_up_ || SignalHangupSeen()) return true;
  std::uint8_t enc[kMaxLineBytes];
  std::size_t need = 1;
  if (filters_.empty()) {
    enc[0] = b;
  } else {
    need = Encode(0, b, enc);
  }
  if (TxCount() + need > tx_capacity_) {
    // Bytes that sat in the buffer while the program was busy were never
    // offered to the line: only a line that refuses them now is stalled.
    Drain();
    while (TxCount() + need > tx_capacity_ && !hung_up_) {
      if (Stalled()) return false;
      if (SignalHangupSeen()) return true;
      WaitWritable(100);
      Drain();
    }
    if (hung_up_) return true;
  }
  Push(enc, need);
  return true;
}

std::size_t LinePort::SendBlock(const std::uint8_t* p, std::size_t n, bool wait_room) {
  std::size_t i = 0;
  while (i < n) {
    if (hung_up_ || SignalHangupSeen()) return n;  // dropped, as Send drops them
    // Without filters, what fits in the buffer goes in at once.
    const std::size_t free = TxCount() < tx_capacity_ ? tx_capacity_ - TxCount() : 0;
    if (filters_.empty() && free > 0) {
      const std::size_t k = std::min(free, n - i);
      if (wait_room) {
        ServiceSoon(static_cast<int>(std::min<std::size_t>(k, kServiceEveryCalls)));
        if (hung_up_) return n;
      }
      Push(p + i, k);
      i += k;
      continue;
    }
    if (wait_room) {
      // As a status loop waits: no longer once the caller is gone, and the
      // rest is dropped.
      for (;;) {
        const bool carrier = Carrier();
        if (Room()) break;
        if (!carrier || SignalHangupSeen()) return n;
      }
    }
    if (!Send(p[i])) return i;
    ++i;
  }
  return n;
}

LineFossil::LineFossil(Clock& clock, EnvFn getenv, int tx_timeout_ms, std::size_t tx_buffer)
    : clock_(clock), getenv_(std::move(getenv)), tx_timeout_ms_(tx_timeout_ms), tx_buffer_(tx_buffer) {
  inherited_.Snapshot();
}

LineFossil::~LineFossil() {
  Shutdown();
  // Now that the sysop's terminal has been given back the message stays readable there.
  WriteFully(2, for_stderr_);
}

LineFossil::Named LineFossil::ValueFor(int port) const {
  std::string name = "FOSSIL_PORT" + std::to_string(port);
  if (const char* v = getenv_ ? getenv_(name.c_str()) : nullptr) return {v, true};
  auto it = defaults_.find(port);
  return {it != defaults_.end() ? it->second : "stdio", false};
}

void LineFossil::SetDefaultPort(int port, const std::string& spec) { defaults_[port] = spec; }

bool LineFossil::PortIsStdio(int port) const {
  PortSpec s = SpecFor(port);
  return s.valid && s.kind == PortSpec::kStdio;
}

bool LineFossil::IsLine(int fd, int port) const { return DescriptorIsLine(fd, SpecFor(port)); }

bool LineFossil::MayBeLine(int fd) const {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISSOCK(st.st_mode) || isatty(fd))) return false;
  if (inherited_.SharedWith(fd)) return true;
  for (int port = 0; port <= 255; ++port) {
    const Named n = ValueFor(port);
    if (!n.from_env && !defaults_.count(port)) continue;
    const PortSpec spec = ParsePortSpec(n.value);
    if (spec.valid && spec.kind == PortSpec::kPath && DescriptorIsLine(fd, spec)) return true;
  }
  return false;
}

bool LineFossil::SendsUtf8() const { return line_ && line_->sends_utf8(); }

LinePort* LineFossil::Port(int port) {
  if (line_ && open_port_ == port) return line_.get();
  return nullptr;
}

void LineFossil::NotDetected(int port, const PortSpec& spec, const std::string& why) {
  const Named n = ValueFor(port);
  const std::string var = "FOSSIL_PORT" + std::to_string(port);
  const std::string named = n.from_env ? var + "=" + n.value : var + " not set, the drop file's line " + n.value;
  const std::string message = named + ": " + why;
  // A value that does not parse and a connection that cannot be made are
  // the sysop's to see at once; standard error never when it is the caller.
  const bool for_sysop = !spec.valid || spec.kind == PortSpec::kTcp;
  const bool own_copy = for_sysop && !(spec.valid && spec.kind == PortSpec::kStdio) && !DescriptorIsLine(2, spec);
  Diag(message, !own_copy);  // standard error gets that copy instead
  if (own_copy) for_stderr_ += std::string(program_invocation_short_name) + ": " + message + "\n";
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
        const PortSpec spec = SpecFor(port);
        auto line = std::make_unique<LinePort>(clock_, tx_timeout_ms_, tx_buffer_);
        OpenResult res = line->Open(spec, inherited_, flow_control_, connect_ms_);
        if (!res.ok) {
          NotDetected(port, spec, res.why);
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

std::size_t FossilDriver::Transmit(int port, const std::uint8_t* p, std::size_t n, bool wait_room) {
  for (std::size_t i = 0; i < n; ++i) {
    Regs r;
    if (wait_room) {
      for (;;) {
        r.ax = Regs::Pair(fossil::kStatus, 0);
        r.dx = static_cast<std::uint16_t>(port);
        Int14(r);
        if (r.ah() & fossil::kAhRoom) break;
        if (!(r.al() & fossil::kAlCarrier) || SignalHangupSeen()) return n;  // nobody to wait for
      }
    }
    r.ax = Regs::Pair(fossil::kTransmit, p[i]);
    r.dx = static_cast<std::uint16_t>(port);
    Int14(r);
    if (r.ah() & fossil::kAhTimeout) return i;
  }
  return n;
}

// The same as a status call and a transmit per byte, without the calls:
// the line is looked at as often as the status calls would have.
std::size_t LineFossil::Transmit(int port, const std::uint8_t* p, std::size_t n, bool wait_room) {
  LinePort* line = Port(port);
  // A port that is not open never has room: its transmit times out at once.
  if (!line) return 0;
  return line->SendBlock(p, n, wait_room);
}

bool FossilDriver::Carrier(int port) {
  Regs r;
  r.ax = Regs::Pair(fossil::kStatus, 0);
  r.dx = static_cast<std::uint16_t>(port);
  Int14(r);
  return (r.al() & fossil::kAlCarrier) != 0;
}

bool LineFossil::Carrier(int port) {
  LinePort* line = Port(port);
  return line && line->Carrier();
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
    if (fds[i].fd == line_->in_fd() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
      line_->ReadIn();
      line_->Serviced();
    }
  }
}

void LineFossil::Flush() {
  if (line_) line_->Drain();
}

// A hang-up is news too: a key wait ends so that the carrier check runs.
bool LineFossil::HasInput() { return line_ && (line_->RxReady() || line_->hung_up()); }

void LineFossil::Shutdown() {
  if (!line_) return;
  line_->FlushAll();
  line_->Close();
}
