// Any bytes through the local console's ANSI interpreter and through the
// telnet filter: never outside the screen or a buffer, the cursor always on it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ansi_console.h"
#include "fossil.h"
#include "line_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VideoMemory v;
  AnsiConsole console(v);
  for (std::size_t i = 0; i < size; ++i) console.Write(data[i]);
  if (v.cursor_col < 1 || v.cursor_col > kCols || v.cursor_row < 1 || v.cursor_row > kRows) std::abort();

  TelnetFilter filter;
  std::vector<std::uint8_t> out;
  std::size_t half = size / 2;
  filter.Feed(data, half, out);
  filter.Feed(data + half, size - half, out);
  if (out.size() > size) std::abort();
  return 0;
}
