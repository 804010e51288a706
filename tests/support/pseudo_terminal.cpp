#include "pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

PseudoTerminal::PseudoTerminal(PtyOptions options) {
  // The first step that fails is told; those after it are not taken.
  auto failed = [this](const std::string& step) {
    error_ = step + ": " + std::strerror(errno);
    return true;
  };
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 && failed("posix_openpt")) return;
  if (grantpt(master_) != 0 && failed("grantpt")) return;
  if (unlockpt(master_) != 0 && failed("unlockpt")) return;
  name_ = ptsname(master_);
  if (options.rows > 0 && options.cols > 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) != 0 && failed("TIOCSWINSZ")) return;
  }
  if (options.open_slave) {
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 && failed(name_)) return;
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  close_master();
}

int PseudoTerminal::take_master() {
  const int fd = master_;
  master_ = -1;
  return fd;
}

int PseudoTerminal::take_slave() {
  const int fd = slave_;
  slave_ = -1;
  return fd;
}

void PseudoTerminal::close_master() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool fill_terminal(const std::string& slave, char junk) {
  const int fd = open(slave.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // The line moves bytes on to the master's side a little later: full is
  // when a round after a pause takes nothing more.
  const std::string bytes(4096, junk);
  bool full = false;
  for (bool took = true; took;) {
    took = false;
    while (write(fd, bytes.data(), bytes.size()) > 0) took = true;
    full = errno == EAGAIN;
    usleep(20 * 1000);
  }
  close(fd);
  return full;
}
