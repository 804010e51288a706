// Any bytes from the caller at any times, as pairs of a byte and the
// milliseconds since the one before: every byte comes through, in order,
// except a cursor key (ESC, [ or O, and A-D, all within the wait after
// the ESC), which comes as its keypad digit, always when it can.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/caller_keys.h"

namespace {

constexpr std::uint8_t kEsc = 27;

// The digit a cursor key's final byte stands for, or 0: up, down, right, left.
char KeypadDigit(std::uint8_t final_byte) {
  const std::string finals = "ABCD", digits = "8264";
  const std::size_t k = finals.find(static_cast<char>(final_byte));
  return final_byte != 0 && k != std::string::npos ? digits[k] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> in;
  std::vector<std::int64_t> at;
  std::int64_t now = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    now += data[i + 1];
    in.push_back(data[i]);
    at.push_back(now);
  }
  CallerKeys keys;
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    keys.Feed(in[i], at[i]);
    if (keys.MsUntilGiveUp(at[i]) > CallerKeys::kSequenceWaitMs) std::abort();
    while (keys.Ready(at[i])) out.push_back(static_cast<char>(keys.Take()));
  }
  // Once the wait is over, nothing is held back.
  const std::int64_t end = now + CallerKeys::kSequenceWaitMs;
  while (keys.Ready(end)) out.push_back(static_cast<char>(keys.Take()));
  if (keys.Holding() || keys.Ready(end) || keys.Take() != 0) std::abort();

  // What came out is what went in, with the cursor keys that came in time
  // as their digits.
  std::size_t j = 0;
  for (std::size_t i = 0; i < in.size();) {
    const bool key =
        in[i] == kEsc && i + 2 < in.size() && (in[i + 1] == '[' || in[i + 1] == 'O') && KeypadDigit(in[i + 2]) != 0;
    const bool in_time = key && at[i + 2] - at[i] < CallerKeys::kSequenceWaitMs;
    if (j >= out.size()) std::abort();
    if (in_time) {
      if (out[j] != KeypadDigit(in[i + 2])) std::abort();
      i += 3;
    } else {
      if (static_cast<std::uint8_t>(out[j]) != in[i]) std::abort();
      ++i;
    }
    ++j;
  }
  if (j != out.size()) std::abort();
  return 0;
}
