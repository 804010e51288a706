// The character-set probe's bytes, the cursor report and the probe's answer.
#include "platform/charset_probe.h"

namespace {
constexpr std::uint8_t kEsc = 27;
constexpr int kReportLimit = 10000;  // larger numbers are no screen position
}  // namespace

// A terminal that takes the two bytes as two characters ends in column 3, not 2.
const char kCharsetProbe[] = "\r\xC3\xA9\x1b[6n";
const char kCharsetProbeWipe[] = "\r   \r";

bool CursorReport::Feed(std::uint8_t b) {
  // ESC restarts the match in any state, so a report cut off by another sequence cannot spoil the
  // next one.
  if (b == kEsc) {
    state_ = State::kEsc;
    return false;
  }
  const bool digit = b >= '0' && b <= '9';
  switch (state_) {
    case State::kIdle:
      return false;
    case State::kEsc:
      state_ = b == '[' ? State::kRow : State::kIdle;
      row_ = 0;
      digits_ = false;
      return false;
    case State::kRow:
      if (digit) {
        // Tested before the multiplication, so the number never passes 99999 however many digits
        // come.
        if (row_ < kReportLimit) row_ = row_ * 10 + (b - '0');
        return false;
      }
      if (b == ';') {
        state_ = State::kColumn;
        column_ = 0;
        digits_ = false;
        return false;
      }
      state_ = State::kIdle;
      return false;
    case State::kColumn:
      if (digit) {
        if (column_ < kReportLimit) column_ = column_ * 10 + (b - '0');
        digits_ = true;
        return false;
      }
      state_ = State::kIdle;
      if (b != 'R') return false;
      if (!digits_) column_ = 1;  // an omitted number is 1
      return true;
  }
  return false;
}

bool CharsetProbe::Feed(const std::uint8_t* p, std::size_t n) {
  // Stops at the byte that completes the report and leaves the rest of the block unread. Once
  // answered, later calls feed nothing, so the reported column stays. A report split over calls
  // still matches, since report_ keeps its state.
  for (std::size_t i = 0; i < n && !answered_; ++i) answered_ = report_.Feed(p[i]);
  return answered_;
}
