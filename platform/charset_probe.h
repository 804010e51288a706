// The character-set probe of an auto: line: the terminal is asked where a
// two-byte UTF-8 character left its cursor, and its answer chooses.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads a terminal's answer to the cursor-position request ESC "[6n":
// ESC "[" row ";" column "R". Anything around it is passed over.
class CursorReport {
 public:
  // True once a whole report has come; `column()` then holds its column.
  bool Feed(std::uint8_t b);
  int column() const { return column_; }

 private:
  enum class State { kIdle, kEsc, kRow, kColumn };
  State state_ = State::kIdle;
  int row_ = 0, column_ = 0;
  bool digits_ = false;
};

// The bytes of the probe, in order: to column 1, a two-byte UTF-8
// character, the cursor-position request. A terminal that reports column 2
// took the character as one cell: it reads UTF-8.
extern const char kCharsetProbe[];
// Wipes the probe's traces on the caller's screen.
extern const char kCharsetProbeWipe[];
// Whether a reported column says the terminal reads UTF-8.
constexpr bool ProbeColumnMeansUtf8(int column) { return column == 2; }

// One probe, from the moment it was sent until the terminal has answered
// or the wait is over. Time is passed in.
class CharsetProbe {
 public:
  // A terminal that has not answered by then reads code page 437.
  static constexpr int kWaitMs = 500;

  explicit CharsetProbe(std::int64_t sent_ms, int wait_ms = kWaitMs) : deadline_ms_(sent_ms + wait_ms) {}
  // What the terminal sent, below the character set. True once it has
  // answered; every byte up to the answer is the probe's, not the caller's.
  bool Feed(const std::uint8_t* p, std::size_t n);
  bool answered() const { return answered_; }
  // How long the answer may still take at `now_ms`; 0 once the wait is over.
  std::int64_t MsLeft(std::int64_t now_ms) const { return now_ms < deadline_ms_ ? deadline_ms_ - now_ms : 0; }
  // Whether the terminal reads UTF-8, as far as it has said.
  bool Utf8() const { return answered_ && ProbeColumnMeansUtf8(report_.column()); }

 private:
  std::int64_t deadline_ms_;
  CursorReport report_;
  bool answered_ = false;
};
