// Any bytes through the UTF-8 filter both ways. What the door sends comes
// back as the same bytes when the caller's terminal echoes it; what the
// caller types decodes the same in any pieces, never to more bytes than
// came; switched off, the filter passes everything.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/line_filters.h"

namespace {

std::vector<std::uint8_t> Decode(const std::uint8_t* data, std::size_t size, std::size_t cut, bool on) {
  Utf8Filter f(on);
  std::vector<std::uint8_t> out;
  f.Feed(data, cut, out);
  f.Feed(data + cut, size - cut, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Typed bytes: one piece, or cut where the first byte says.
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  const std::vector<std::uint8_t> whole = Decode(data, size, 0, true);
  if (Decode(data, size, cut, true) != whole) std::abort();
  if (whole.size() > size) std::abort();
  const std::vector<std::uint8_t> off = Decode(data, size, cut, false);
  if (off != std::vector<std::uint8_t>(data, data + size)) std::abort();

  // Sent bytes: at most kMaxEncoded each, and read back as they were sent.
  Utf8Filter out;
  std::vector<std::uint8_t> sent;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t enc[LineFilter::kMaxEncoded];
    const std::size_t n = out.Encode(data[i], enc);
    if (n < 1 || n > LineFilter::kMaxEncoded) std::abort();
    sent.insert(sent.end(), enc, enc + n);
  }
  Utf8Filter in;
  std::vector<std::uint8_t> back;
  in.Feed(sent.data(), sent.size(), back);
  if (back != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
