// The filters of one line, in order: the character set nearest the driver,
// telnet nearest the line. What the driver sends goes down through them,
// what the line delivers comes up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/line_filters.h"

struct PortSpec;

class FilterChain {
 public:
  // Line bytes one byte from the driver can become through every filter
  // (two at most: the character set and telnet).
  static constexpr std::size_t kMaxLineBytes = LineFilter::kMaxEncoded * LineFilter::kMaxEncoded;

  FilterChain() = default;
  // The filters a port value names; an auto: line's character set starts
  // switched off, until its probe has answered.
  explicit FilterChain(const PortSpec& spec);

  bool empty() const { return filters_.empty(); }
  // The character-set filter, when the line has one.
  Utf8Filter* charset() const { return charset_; }
  // The level just below the character set: the probe's own bytes go in
  // and come out there, untranslated.
  std::size_t below_charset() const { return charset_ ? 1 : 0; }

  // The line bytes for `b`, through the filters from `level` down, into
  // `out` (room for kMaxLineBytes); how many.
  std::size_t Encode(std::uint8_t b, std::uint8_t* out, std::size_t level = 0);
  // What the line delivered, up through the filters to `level`, appended
  // to `out`.
  void Decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t level = 0);

 private:
  std::vector<std::unique_ptr<LineFilter>> filters_;  // nearest the driver first
  Utf8Filter* charset_ = nullptr;                     // filters_[0] when there is one
  std::vector<std::uint8_t> scratch_[2];
};
