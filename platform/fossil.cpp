// The FOSSIL driver's calls over the open line, and the default block transmit.
#include "platform/fossil.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_short_name

#include "platform/blocking_write.h"
#include "platform/diag.h"
#include "platform/line_port.h"
#include "platform/signals.h"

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
  if (auto r = refused_.find(port); r != refused_.end()) return {r->second.line, false};
  auto it = defaults_.find(port);
  return {it != defaults_.end() ? it->second : "stdio", false};
}

PortSpec LineFossil::SpecFor(int port) const {
  const Named n = ValueFor(port);
  if (!n.from_env) {
    if (auto r = refused_.find(port); r != refused_.end()) {
      PortSpec none;
      none.valid = false;
      none.error = r->second.why;
      return none;
    }
  }
  PortSpec spec = ParsePortSpec(n.value);
  // A utf8: or auto: of the value's own wins over what the drop file says.
  const auto cs = default_charsets_.find(port);
  if (spec.valid && spec.charset == PortSpec::kCp437 && cs != default_charsets_.end()) spec.charset = cs->second;
  return spec;
}

void LineFossil::SetDefaultPort(int port, const std::string& spec) {
  refused_.erase(port);
  defaults_[port] = spec;
}

void LineFossil::SetDefaultCharset(int port, PortSpec::Charset charset) { default_charsets_[port] = charset; }

void LineFossil::RefuseDefaultPort(int port, const std::string& line, const std::string& why) {
  defaults_.erase(port);
  refused_[port] = Refusal{line, why};
}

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
        note_wait();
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
// the line is looked at as the status calls would have, at most every
// kServiceEveryBytes bytes while there is room.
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
  return line && line->Carrier(true);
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
