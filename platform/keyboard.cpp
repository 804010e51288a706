/*
 * Feeds bytes read from a descriptor into the key queue, either when the waiting loop reports it
 * ready or when a key is asked for and the queue is empty.
 */
#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int StreamKeyboard::PollFds(pollfd* fds, int max) {
  if (eof_ || max < 1) return 0;
  fds[0] = pollfd{fd_, POLLIN, 0};
  return 1;
}

void StreamKeyboard::OnPoll(const pollfd* fds, int n) {
  if (n >= 1 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadSome();
}

void StreamKeyboard::Fill() {
  if (eof_ || !queue_.empty()) return;
  pollfd p{fd_, POLLIN, 0};
  // The zero timeout makes this a check that returns at once.
  if (poll(&p, 1, 0) > 0) ReadSome();
}

void StreamKeyboard::ReadSome() {
  std::uint8_t buf[256];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) queue_.push_back(buf[i]);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    eof_ = true;  // at end of file no more local keys come
  }
}
