// One open line of the FOSSIL driver: its transport, the filters on it,
// and the receive and transmit buffers of line bytes, with the carrier,
// time-out and hang-up rules the driver reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/filter_chain.h"
#include "platform/line_transport.h"
#include "platform/signals.h"

class LinePort {
 public:
  // Received bytes the port holds; past this the line is left to hold them.
  static constexpr std::size_t kRxLimit = 4096;
  // Carrier and input are looked at on the line at most this often; the
  // door asks for the status on every write, so the clock is read only
  // every few status calls.
  static constexpr std::int64_t kServiceEveryMs = 2;
  static constexpr int kServiceEveryCalls = 16;
  // A block sent as if a status call came before each byte is that many
  // calls' worth of looking only once per this many bytes: a screen of
  // short fragments reads the clock a few times, not per fragment.
  static constexpr std::size_t kServiceEveryBytes = 1024;
  // A serial line's modem status is asked for at most this often, or once
  // this many bytes have gone out since: it costs a system call.
  static constexpr std::int64_t kModemEveryMs = 2;
  static constexpr std::size_t kModemEveryBytes = 256;

  // The transmit buffer is allocated whole and never cleared: only the
  // part a burst of output reaches is ever touched.
  LinePort(Clock& clock, int tx_timeout_ms, std::size_t tx_capacity)
      : clock_(clock),
        tx_timeout_ms_(tx_timeout_ms),
        tx_capacity_(tx_capacity),
        tx_(std::make_unique_for_overwrite<std::uint8_t[]>(tx_capacity)),
        tx_size_(tx_capacity) {}
  ~LinePort() { Close(); }
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  // Opens the line a port value names, with its filters; an auto: line is
  // probed for its character set before this returns.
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
  // `look`: the line itself is looked at unless it was within the last
  // kServiceEveryMs (the door's own carrier check, once per burst of output
  // or kilobyte); otherwise as one status call among many.
  bool Carrier(bool look = false);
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
  // A screen's hundreds of short fragments take the first branch.
  std::size_t SendBlock(const std::uint8_t* p, std::size_t n, bool wait_room) {
    if (filters_.empty() && !hung_up_ && TxCount() + n <= tx_capacity_ &&
        !(wait_room && sent_since_service_ + n >= kServiceEveryBytes) && !SignalHangupSeen()) {
      if (wait_room) sent_since_service_ += n;
      Push(p, n);
      return n;
    }
    return send_block_slowly(p, n, wait_room);
  }
  bool Room();
  bool TxEmpty() const { return tx_head_ == tx_tail_; }
  // Writes what the line takes now without waiting.
  void Drain();
  // Waits until everything is written, the line hangs up, or it stalls for
  // the time-out.
  void FlushAll();
  // The line has taken nothing of what waits for the time-out.
  bool Stalled() const { return !TxEmpty() && clock_.SteadyMs() - last_progress_ >= tx_timeout_ms_; }

  int in_fd() const { return transport_.in_fd(); }
  int out_fd() const { return transport_.out_fd(); }
  bool WantsOutput() const { return !TxEmpty() && !hung_up_; }
  bool RxHasRoom() const { return RxCount() < kRxLimit; }
  bool hung_up() const { return hung_up_; }
  bool sends_utf8() const { return filters_.charset() && filters_.charset()->on(); }
  void ReadIn();

 private:
  // The caller is gone: from now on every wait of the program has only the
  // grace after a hang-up (a save waiting on a lock too).
  void HungUp();
  bool WaitWritable(int ms);
  // What a read took, through the filters.
  void take_in(const std::uint8_t* buf, std::size_t n);
  std::size_t send_block_slowly(const std::uint8_t* p, std::size_t n, bool wait_room);
  void Push(const std::uint8_t* p, std::size_t n) {
    if (TxEmpty()) {
      tx_head_ = tx_tail_ = 0;
      last_progress_ = clock_.SteadyMs();
    }
    sent_since_modem_ += n;
    if (tx_tail_ + n > tx_size_) make_room(n);
    std::memcpy(tx_.get() + tx_tail_, p, n);
    tx_tail_ += n;
  }
  // Moves what waits to the front of the buffer, and grows it when even
  // that leaves no room for `n` more (the probe's bytes bypass the capacity).
  void make_room(std::size_t n);
  // Bytes straight to the line, below the character set: the probe's own.
  void PushBelowCharset(const char* s);
  void Probe(int ms);
  std::size_t TxCount() const { return tx_tail_ - tx_head_; }

  Clock& clock_;
  int tx_timeout_ms_;
  std::size_t tx_capacity_;
  LineTransport transport_;
  bool hung_up_ = false;
  FilterChain filters_;
  std::vector<std::uint8_t> rx_;
  std::size_t rx_head_ = 0;
  std::unique_ptr<std::uint8_t[]> tx_;
  std::size_t tx_size_;  // allocated
  std::size_t tx_head_ = 0, tx_tail_ = 0;
  std::int64_t last_progress_ = 0;
  std::int64_t last_service_ = -1000;
  int calls_since_service_ = kServiceEveryCalls;
  std::size_t sent_since_service_ = 0;
  bool modem_carrier_ = true;
  std::int64_t last_modem_ = -1000;
  std::size_t sent_since_modem_ = kModemEveryBytes;
};
