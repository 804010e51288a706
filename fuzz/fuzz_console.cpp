// Any bytes through the local console's ANSI interpreter and through the
// telnet filter: never outside the screen or a buffer, the cursor always on
// it. The console is fed the bytes in runs, as the door writes them, and
// must end exactly where the same bytes fed one at a time leave it.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/line_filters.h"

namespace {

struct Console {
  VideoMemory video;
  AnsiConsole ansi{video};
  int beeps = 0;
  Console() {
    ansi.on_beep = [this] { ++beeps; };
  }
};

bool Same(const Console& a, const Console& b) {
  if (a.video.cursor_col != b.video.cursor_col || a.video.cursor_row != b.video.cursor_row) return false;
  if (a.ansi.attribute() != b.ansi.attribute() || a.beeps != b.beeps) return false;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (!(a.video.Get(c, r) == b.video.Get(c, r))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Console bytes, runs;
  for (std::size_t i = 0; i < size; ++i) bytes.ansi.Write(data[i]);
  // Run lengths from 1 to 64, from a generator the first byte seeds, so
  // that runs end anywhere: inside text, a sequence or its parameters.
  std::uint32_t seed = size > 0 ? data[0] : 0;
  for (std::size_t at = 0; at < size;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t run = 1 + (seed >> 16) % 64;
    const std::size_t n = run < size - at ? run : size - at;
    runs.ansi.Write(std::string_view(reinterpret_cast<const char*>(data + at), n));
    at += n;
  }
  for (const Console* c : {&bytes, &runs}) {
    if (c->video.cursor_col < 1 || c->video.cursor_col > kCols || c->video.cursor_row < 1 ||
        c->video.cursor_row > kRows)
      std::abort();
  }
  if (!Same(bytes, runs)) std::abort();

  TelnetFilter filter;
  std::vector<std::uint8_t> out;
  std::size_t half = size / 2;
  filter.Feed(data, half, out);
  filter.Feed(data + half, size - half, out);
  if (out.size() > size) std::abort();
  return 0;
}
