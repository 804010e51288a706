// A pseudo-terminal for a test: the master, the slave's name, the slave
// itself when asked for, all close-on-exec and closed with the object.
#pragma once

#include <string>

struct PtyOptions {
  bool open_slave = false;  // the slave opened here too (no controlling terminal)
  int rows = 0, cols = 0;   // the window size set on it; the system's when 0
};

class PseudoTerminal {
 public:
  explicit PseudoTerminal(PtyOptions options = {});
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Every part asked for is open; error() says which step failed otherwise.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& name() const { return name_; }
  // The descriptor, now the caller's to close (-1 when there is none).
  int take_master();
  int take_slave();
  // The master closed: whoever has the slave open sees a hang-up.
  void close_master();

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
  std::string error_;
};

// Writes to the terminal named `slave` until it takes nothing more, as a
// console nobody reads is: the next byte written to it would wait. Whether
// it ended full (false when it could not be opened).
bool fill_terminal(const std::string& slave, char junk = 'x');
