// The local keyboard as the BIOS gives it: one byte per read, an extended key
// as 0 followed by its PC scan code (scan_codes.h names them).
#pragma once

#include <cstdint>
#include <deque>

struct pollfd;

// Something the waiting loop can block on with poll().
class Pollable {
 public:
  virtual ~Pollable() = default;
  // Fills up to `max` descriptors to watch; returns how many.
  virtual int PollFds(pollfd* fds, int max) = 0;
  // poll() returned; `fds` are the entries this object filled.
  virtual void OnPoll(const pollfd* fds, int n) = 0;
  // Input is already here, so a wait for input must not block.
  virtual bool HasInput() = 0;
  // Before a wait: writes what is waiting to go out, as far as it goes
  // without blocking, so the wait need not watch for room first.
  virtual void Flush() {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyWaiting() = 0;
  // The next byte; only called when KeyWaiting() is true.
  virtual std::uint8_t ReadKey() = 0;
  virtual Pollable* pollable() { return nullptr; }
};

// A keyboard on which no key ever comes.
class NullKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  std::uint8_t ReadKey() override { return 0; }
};

// Keys held in a queue: the base of the stream and terminal keyboards, and
// the scripted keyboard of tests.
class QueuedKeyboard : public Keyboard {
 public:
  bool KeyWaiting() override {
    Fill();
    return !queue_.empty();
  }
  std::uint8_t ReadKey() override {
    Fill();
    if (queue_.empty()) return 0;
    std::uint8_t b = queue_.front();
    queue_.pop_front();
    return b;
  }
  void Push(std::uint8_t b) { queue_.push_back(b); }
  void PushExtended(std::uint8_t scan) {
    queue_.push_back(0);
    queue_.push_back(scan);
  }
  std::size_t queued() const { return queue_.size(); }

 protected:
  // Moves whatever the device has ready into the queue, without blocking.
  virtual void Fill() {}
  std::deque<std::uint8_t> queue_;
};

// Bytes from a descriptor that is not a terminal, taken as keys as they come.
class StreamKeyboard final : public QueuedKeyboard, public Pollable {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}
  Pollable* pollable() override { return this; }
  int PollFds(pollfd* fds, int max) override;
  void OnPoll(const pollfd* fds, int n) override;
  bool HasInput() override { return !queue_.empty(); }

 private:
  void Fill() override;
  void ReadSome();
  int fd_;
  bool eof_ = false;
};
