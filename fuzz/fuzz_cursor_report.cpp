// Any bytes as a terminal's answer to the character-set probe: the cursor
// report is found exactly where ESC [ row ; column R first stands, with the
// column it carries, and the probe reads the same in any pieces.
#include <cstdint>
#include <cstdlib>

#include "platform/charset_probe.h"

namespace {

constexpr std::uint8_t kEsc = 27;
bool Digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// Where the first whole report ends (its R), or `size`; its column.
std::size_t FirstReport(const std::uint8_t* p, std::size_t size, int* column) {
  for (std::size_t r = 0; r < size; ++r) {
    if (p[r] != 'R') continue;
    std::size_t i = r;
    while (i > 0 && Digit(p[i - 1])) --i;
    const std::size_t col_start = i;
    if (i == 0 || p[i - 1] != ';') continue;
    --i;
    while (i > 0 && Digit(p[i - 1])) --i;
    if (i < 2 || p[i - 1] != '[' || p[i - 2] != kEsc) continue;
    // Numbers stop growing at five digits: no screen is that large.
    int c = 0;
    for (std::size_t k = col_start; k < r; ++k)
      if (c < 10000) c = c * 10 + (p[k] - '0');
    *column = col_start == r ? 1 : c;
    return r;
  }
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int want_column = 0;
  const std::size_t end = FirstReport(data, size, &want_column);
  CursorReport report;
  std::size_t got = size;
  for (std::size_t i = 0; i < size; ++i) {
    if (report.Feed(data[i])) {
      got = i;
      break;
    }
  }
  if (got != end) std::abort();
  if (end < size && report.column() != want_column) std::abort();

  CharsetProbe whole(0), pieces(0);
  whole.Feed(data, size);
  for (std::size_t i = 0; i < size; i += 3) pieces.Feed(data + i, size - i < 3 ? size - i : 3);
  if (whole.answered() != (end < size) || pieces.answered() != whole.answered()) std::abort();
  if (whole.Utf8() != (end < size && ProbeColumnMeansUtf8(want_column)) || pieces.Utf8() != whole.Utf8()) std::abort();
  return 0;
}
