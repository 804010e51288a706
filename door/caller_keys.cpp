// The caller's cursor keys read from the bytes of the line, time passed in.
#include "door/caller_keys.h"

namespace {
constexpr std::uint8_t kEsc = 27;

// The keypad digit of a cursor key's final byte, or 0.
std::uint8_t KeypadDigit(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return '8';  // up
    case 'B':
      return '2';  // down
    case 'C':
      return '6';  // right
    case 'D':
      return '4';  // left
    default:
      return 0;
  }
}
}  // namespace

void CallerKeys::Release() {
  for (int i = 0; i < held_; ++i) ready_.push_back(held_bytes_[i]);
  held_ = 0;
}

void CallerKeys::Feed(std::uint8_t b, std::int64_t now_ms) {
  if (held_ > 0 && now_ms - esc_ms_ >= kSequenceWaitMs) Release();
  if (held_ == 1) {
    if (b == '[' || b == 'O') {
      held_bytes_[held_++] = b;
      return;
    }
    Release();
  } else if (held_ == 2) {
    if (std::uint8_t digit = KeypadDigit(b)) {
      held_ = 0;
      ready_.push_back(digit);
      return;
    }
    Release();
  }
  // Nothing held now: this byte may start a sequence of its own.
  if (b == kEsc) {
    held_bytes_[0] = b;
    held_ = 1;
    esc_ms_ = now_ms;
    return;
  }
  ready_.push_back(b);
}

bool CallerKeys::Ready(std::int64_t now_ms) {
  if (ready_.empty() && held_ > 0 && now_ms - esc_ms_ >= kSequenceWaitMs) Release();
  return !ready_.empty();
}

std::uint8_t CallerKeys::Take() {
  if (ready_.empty()) return 0;
  std::uint8_t b = ready_.front();
  ready_.pop_front();
  return b;
}

std::int64_t CallerKeys::MsUntilGiveUp(std::int64_t now_ms) const {
  if (held_ == 0) return 0;
  std::int64_t left = kSequenceWaitMs - (now_ms - esc_ms_);
  return left > 0 ? left : 0;
}
