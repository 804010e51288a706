// A line's filters built from its port value, and bytes passed through them.
#include "platform/filter_chain.h"

#include "platform/line_transport.h"

FilterChain::FilterChain(const PortSpec& spec) {
  if (spec.charset != PortSpec::kCp437) {
    auto cs = std::make_unique<Utf8Filter>(spec.charset == PortSpec::kUtf8);
    charset_ = cs.get();
    filters_.push_back(std::move(cs));
  }
  if (spec.telnet) filters_.push_back(std::make_unique<TelnetFilter>());
}

std::size_t FilterChain::Encode(std::uint8_t b, std::uint8_t* out, std::size_t level) {
  if (level == filters_.size()) {
    out[0] = b;
    return 1;
  }
  std::uint8_t mid[LineFilter::kMaxEncoded];
  const std::size_t k = filters_[level]->Encode(b, mid);
  std::size_t n = 0;
  for (std::size_t i = 0; i < k; ++i) n += Encode(mid[i], out + n, level + 1);
  return n;
}

void FilterChain::Decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t level) {
  // Bottom up: each filter's output is the input of the one above it.
  for (std::size_t i = filters_.size(); i-- > level;) {
    std::vector<std::uint8_t>& to = i == level ? out : scratch_[i % 2];
    if (&to != &out) to.clear();
    filters_[i]->Feed(in, n, to);
    if (&to == &out) return;
    in = to.data();
    n = to.size();
  }
  out.insert(out.end(), in, in + n);
}
