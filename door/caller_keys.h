// The caller's cursor keys. A VT or xterm terminal sends ESC "[" or ESC "O"
// followed by A, B, C or D for up, down, right and left; they act as the
// keypad digits 8, 2, 6 and 4 the screens ask for. Every other byte, a lone
// ESC and an ESC followed by anything else included, comes through as it
// was sent, in order. Time is passed in: a sequence whose rest has not come
// within kSequenceWaitMs of its ESC is given up as the bytes it was.
#pragma once

#include <cstdint>
#include <deque>

class CallerKeys {
 public:
  static constexpr std::int64_t kSequenceWaitMs = 100;

  // A byte from the caller, taken at `now_ms`.
  void Feed(std::uint8_t b, std::int64_t now_ms);
  // True when a key can be taken at `now_ms`.
  bool Ready(std::int64_t now_ms);
  // The next key; only when Ready() said so.
  std::uint8_t Take();
  // Bytes are held back for a sequence that may still be coming: only then
  // does time matter.
  bool Holding() const { return held_ > 0; }
  // Milliseconds from `now_ms` until a held sequence is given up.
  std::int64_t MsUntilGiveUp(std::int64_t now_ms) const;

 private:
  void Release();

  std::uint8_t held_bytes_[2] = {0, 0};
  int held_ = 0;
  std::int64_t esc_ms_ = 0;
  std::deque<std::uint8_t> ready_;
};
