// The FOSSIL serial driver, reached through an interrupt-14h-shaped call.
// Port n is the line named by the environment variable FOSSIL_PORT<n>:
//   stdio          the caller on standard input and output (the default)
//   fd:N           a socket, terminal or FIFO descriptor the BBS left open
//   tcp:HOST:PORT  a connection the door makes to a port the BBS listens on
//   a path         a serial device, a pseudo-terminal or a Unix socket
// and in front of any of these, each a filter between driver and line:
//   telnet:        raw telnet (commands stripped on input, 255 doubled on
//                  output, CR NUL and CR LF as CR)
//   utf8:          a terminal that reads UTF-8: code page 437 converted
//   auto:          probe the terminal once when the port opens and choose
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/line_transport.h"
#include "platform/regs.h"

// Function numbers and status bits of the interface the door layer uses.
namespace fossil {
constexpr std::uint8_t kTransmit = 0x01;  // AL = byte; AH = status, bit 7 time-out
constexpr std::uint8_t kReceive = 0x02;   // AL = byte (waits)
constexpr std::uint8_t kStatus = 0x03;    // AH, AL = line and modem status
constexpr std::uint8_t kInit = 0x04;      // DX = port (00FFh: none); AX = 1954h
constexpr std::uint8_t kDeinit = 0x05;
constexpr std::uint8_t kFlushOutput = 0x08;  // wait until all is sent
constexpr std::uint8_t kFlowControl = 0x0F;  // AL bit 1 = CTS/RTS
constexpr std::uint8_t kInitExt = 0x1C;
constexpr std::uint16_t kSignature = 0x1954;
constexpr std::uint8_t kAhDataReady = 0x01;
constexpr std::uint8_t kAhRoom = 0x20;
constexpr std::uint8_t kAhEmpty = 0x40;
constexpr std::uint8_t kAhTimeout = 0x80;
constexpr std::uint8_t kAlCarrier = 0x80;
constexpr std::uint8_t kAlAlways = 0x08;
}  // namespace fossil

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual void Int14(Regs& r) = 0;
  // Sends `n` bytes on `port` as the door sends each of them: with
  // `wait_room`, after waiting for room as a status loop would. Returns how
  // many were taken before a transmit reported its time-out (all of them
  // once the caller is gone: those are dropped). The default
  // makes those calls one by one; a driver may take the bytes as a block.
  virtual std::size_t Transmit(int port, const std::uint8_t* p, std::size_t n, bool wait_room);
  // Carrier detect of `port`, as the status call reports it; the door asks
  // once per burst of output and per kilobyte of it, and a driver may answer
  // without the rest of the status.
  virtual bool Carrier(int port);
  // For the waiting loop: the line's descriptors, when it has any.
  virtual Pollable* pollable() { return nullptr; }
  // True when port `port` is the caller on standard input and output.
  virtual bool PortIsStdio(int /*port*/) const { return false; }
  // True when descriptor `fd` is the line of port `port`.
  virtual bool IsLine(int /*fd*/, int /*port*/) const { return false; }
  // Before the drop file has named the caller's port: true when `fd` is a
  // terminal or socket that some port's line may be (the same file as
  // standard input or output, a descriptor the BBS left open, a device a
  // FOSSIL_PORT<n> names).
  virtual bool MayBeLine(int /*fd*/) const { return false; }
  // The line of port `port` when no FOSSIL_PORT<n> names one (a drop file
  // that names the caller's descriptor sets it); a port value as above.
  virtual void SetDefaultPort(int /*port*/, const std::string& /*spec*/) {}
  // The character set of port `port`'s line when its value has neither
  // utf8: nor auto: in front (a drop file that names the caller's
  // character set sets it).
  virtual void SetDefaultCharset(int /*port*/, PortSpec::Charset /*charset*/) {}
  // Port `port` has no line unless FOSSIL_PORT<n> names one: a drop file
  // named a line (`line`, as the sysop is shown it) that cannot be opened
  // here, for `why`. Opening the port fails as for a line that is not there.
  virtual void RefuseDefaultPort(int /*port*/, const std::string& /*line*/, const std::string& /*why*/) {}
  // The program ends: what is buffered goes out (within the time-out) and
  // every line is given back as it was found.
  virtual void Shutdown() {}
};

class LinePort;

// The driver over real lines. Environment lookups go through `getenv` so
// tests can name their own lines. Made before the program opens any file
// of its own: it notes which descriptors the program was started with.
class LineFossil final : public FossilDriver, public Pollable {
 public:
  using EnvFn = std::function<const char*(const char*)>;
  static constexpr int kConnectMs = 5000;  // a tcp: connection is given up after this

  LineFossil(Clock& clock, EnvFn getenv, int tx_timeout_ms = 30000, std::size_t tx_buffer = 16384);
  ~LineFossil() override;

  void Int14(Regs& r) override;
  std::size_t Transmit(int port, const std::uint8_t* p, std::size_t n, bool wait_room) override;
  bool Carrier(int port) override;
  Pollable* pollable() override;
  bool PortIsStdio(int port) const override;
  bool IsLine(int fd, int port) const override;
  bool MayBeLine(int fd) const override;
  void SetDefaultPort(int port, const std::string& spec) override;
  void SetDefaultCharset(int port, PortSpec::Charset charset) override;
  void RefuseDefaultPort(int port, const std::string& line, const std::string& why) override;
  void Shutdown() override;

  int PollFds(pollfd* fds, int max) override;
  void OnPoll(const pollfd* fds, int n) override;
  bool HasInput() override;
  void Flush() override;

  // Tests of the bounds.
  void set_connect_ms(int ms) { connect_ms_ = ms; }
  // Whether the open line sends UTF-8 (utf8:, or auto: that found it).
  bool SendsUtf8() const;

 private:
  struct Named {
    std::string value;
    bool from_env = false;
  };
  Named ValueFor(int port) const;
  PortSpec SpecFor(int port) const;
  LinePort* Port(int port);
  void NotDetected(int port, const PortSpec& spec, const std::string& why);

  Clock& clock_;
  EnvFn getenv_;
  int tx_timeout_ms_;
  std::size_t tx_buffer_;
  int connect_ms_ = kConnectMs;
  bool flow_control_ = false;
  int open_port_ = -1;
  InheritedDescriptors inherited_;
  std::unique_ptr<LinePort> line_;
  std::map<int, std::string> defaults_;
  std::map<int, PortSpec::Charset> default_charsets_;
  struct Refusal {
    std::string line, why;
  };
  std::map<int, Refusal> refused_;
  // For standard error once the sysop's terminal has been given back.
  std::string for_stderr_;
};
