// One open line: taking in, sending with the time-out, the carrier, the probe.
#include "platform/line_port.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/charset_probe.h"
#include "platform/signals.h"

OpenResult LinePort::Open(const PortSpec& spec, const InheritedDescriptors& inherited, bool flow_control,
                          int connect_ms) {
  OpenResult res = transport_.Open(spec, inherited, flow_control, clock_, connect_ms);
  if (!res.ok) return res;
  filters_ = FilterChain(spec);
  if (spec.charset == PortSpec::kAuto) Probe(CharsetProbe::kWaitMs);
  return res;
}

void LinePort::HungUp() {
  hung_up_ = true;
  NoteLineHangup();
}

void LinePort::PushBelowCharset(const char* s) {
  for (; *s; ++s) {
    std::uint8_t enc[FilterChain::kMaxLineBytes];
    Push(enc, filters_.Encode(static_cast<std::uint8_t>(*s), enc, filters_.below_charset()));
  }
}

// Whatever comes back during the probe is the probe's: no byte of it
// reaches the game.
void LinePort::Probe(int ms) {
  PushBelowCharset(kCharsetProbe);
  CharsetProbe probe(clock_.SteadyMs(), ms);
  std::vector<std::uint8_t> got;
  while (!probe.answered() && !hung_up_ && !SignalHangupSeen()) {
    Drain();
    const std::int64_t left = probe.MsLeft(clock_.SteadyMs());
    if (left <= 0) break;
    pollfd fds[2] = {{in_fd(), POLLIN, 0}, {out_fd(), POLLOUT, 0}};
    const nfds_t count = WantsOutput() && out_fd() != in_fd() ? 2 : 1;
    if (count == 1 && WantsOutput()) fds[0].events |= POLLOUT;
    const int polled = poll(fds, count, static_cast<int>(left));
    note_wait();
    if (polled <= 0) continue;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::uint8_t buf[256];
    const ssize_t n = transport_.Read(buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      HungUp();
    } else if (n > 0) {
      got.clear();
      filters_.Decode(buf, static_cast<std::size_t>(n), got, filters_.below_charset());
      probe.Feed(got.data(), got.size());
    }
  }
  if (Utf8Filter* charset = filters_.charset()) charset->set_on(probe.Utf8());
  if (hung_up_) return;
  PushBelowCharset(kCharsetProbeWipe);
  Drain();
}

void LinePort::ReadIn() {
  if (hung_up_ || !RxHasRoom()) return;
  std::uint8_t buf[1024];
  ssize_t n = transport_.Read(buf, sizeof buf);
  if (n > 0) {
    take_in(buf, static_cast<std::size_t>(n));
  } else if (n == 0) {
    HungUp();  // end of file: the caller is gone
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    HungUp();  // EIO from a hung-up terminal, a reset connection
  }
}

void LinePort::take_in(const std::uint8_t* buf, std::size_t n) {
  if (rx_head_ > 0 && rx_head_ == rx_.size()) {
    rx_.clear();
    rx_head_ = 0;
  }
  filters_.Decode(buf, n, rx_);
}

void LinePort::Service() {
  if (hung_up_ || in_fd() < 0) return;
  pollfd p{in_fd(), static_cast<short>(RxHasRoom() ? POLLIN : 0), 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) ReadIn();
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) HungUp();
  }
}

bool LinePort::Carrier(bool look) {
  if (SignalHangupSeen()) return false;
  ServiceSoon(look ? kServiceEveryCalls : 1);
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
    const std::uint8_t* p = tx_.get() + tx_head_;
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
  if (hung_up_ || TxEmpty()) tx_head_ = tx_tail_ = 0;
}

bool LinePort::WaitWritable(int ms) {
  pollfd p{out_fd(), POLLOUT, 0};
  int r = poll(&p, 1, ms);
  if (ms > 0) note_wait();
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
  std::uint8_t enc[FilterChain::kMaxLineBytes];
  std::size_t need = 1;
  if (filters_.empty()) {
    enc[0] = b;
  } else {
    need = filters_.Encode(b, enc);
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

void LinePort::make_room(std::size_t n) {
  const std::size_t count = TxCount();
  if (count + n > tx_size_) {
    const std::size_t size = std::max(2 * tx_size_, count + n);
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::memcpy(bigger.get(), tx_.get() + tx_head_, count);
    tx_ = std::move(bigger);
    tx_size_ = size;
  } else {
    std::memmove(tx_.get(), tx_.get() + tx_head_, count);
  }
  tx_head_ = 0;
  tx_tail_ = count;
}

std::size_t LinePort::send_block_slowly(const std::uint8_t* p, std::size_t n, bool wait_room) {
  std::size_t i = 0;
  while (i < n) {
    if (hung_up_ || SignalHangupSeen()) return n;  // dropped, as Send drops them
    // Without filters, what fits in the buffer goes in at once.
    const std::size_t free = TxCount() < tx_capacity_ ? tx_capacity_ - TxCount() : 0;
    if (filters_.empty() && free > 0) {
      const std::size_t k = std::min(free, n - i);
      if (wait_room) {
        sent_since_service_ += k;
        if (sent_since_service_ >= kServiceEveryBytes) {
          sent_since_service_ = 0;
          ServiceSoon(kServiceEveryCalls);
          if (hung_up_) return n;
        }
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
