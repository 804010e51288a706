// The caller's line as descriptors: what a port value names, how it is
// opened, read and written without blocking, and given back at the end.
//   [utf8:|auto:][telnet:](stdio | fd:N | tcp:HOST:PORT | path)
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <map>
#include <string>

class Clock;

struct PortSpec {
  enum Kind { kStdio, kFd, kPath, kTcp } kind = kStdio;
  // What the caller's terminal reads: code page 437 as it is, UTF-8, or
  // found out by a probe when the port opens.
  enum Charset { kCp437, kUtf8, kAuto } charset = kCp437;
  bool telnet = false;
  int fd = -1;
  std::string path;
  std::string host;  // tcp: a name or an address, IPv6 without its brackets
  std::uint16_t port = 0;
  bool valid = true;
  std::string error;  // why the value is not valid
};
PortSpec ParsePortSpec(const std::string& value);

// The descriptors that were open when the program started, each with the
// file it was then. A descriptor named by a port value must be one of
// them: a number the program itself opened later is never the caller.
class InheritedDescriptors {
 public:
  void Snapshot();
  // Empty when `fd` may be the caller's line; otherwise why not.
  std::string Check(int fd) const;
  // Whether another descriptor open at the start was the file `fd` is now.
  bool SharedWith(int fd) const;

 private:
  struct File {
    dev_t dev;
    ino_t ino;
  };
  std::map<int, File> open_;
};

// The outcome of opening a line.
struct OpenResult {
  bool ok = false;
  std::string why;  // what went wrong, for the sysop
};

class LineTransport {
 public:
  LineTransport() = default;
  LineTransport(const LineTransport&) = delete;
  LineTransport& operator=(const LineTransport&) = delete;
  ~LineTransport() { Close(); }

  // A tcp connection is given up after `connect_ms` or on a hang-up signal.
  OpenResult Open(const PortSpec& spec, const InheritedDescriptors& inherited, bool flow_control, Clock& clock,
                  int connect_ms);
  // Terminal settings and descriptor flags as they were found; descriptors
  // of our own closed (a socket we connected is closed, never shut down).
  void Close();

  // Without blocking, as read(2) and write(2) answer.
  ssize_t Read(std::uint8_t* buf, std::size_t n);
  ssize_t Write(const std::uint8_t* p, std::size_t n);
  // Carrier detect of a serial line with modem control; true elsewhere.
  bool ModemCarrier() const;
  bool serial() const { return serial_; }

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  bool OpenDescriptors(int in, int out, bool own);
  void MakeRaw(int fd, bool flow_control);
  OpenResult Connect(const PortSpec& spec, Clock& clock, int connect_ms);

  int in_fd_ = -1, out_fd_ = -1;
  bool own_in_ = false, own_out_ = false;  // descriptors of our own, to close
  bool socket_ = false;
  bool serial_ = false;
  bool opened_ = false;
  // Terminal settings and descriptor flags to restore at the end.
  struct Saved {
    int fd = -1;
    termios tio{};
    bool have_tio = false;
    int flags = -1;
  };
  Saved saved_[2];
};

// True when descriptor `fd` is open on the same file as the line a port
// value names (standard input or output for stdio).
bool DescriptorIsLine(int fd, const PortSpec& spec);
