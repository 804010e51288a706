// Length-prefixed strings of a fixed capacity, as the records and the door
// layer's state keep them: assignment cuts at the capacity, and the length
// byte read from a file is never trusted beyond the field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class PStr {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");

 public:
  static constexpr std::size_t capacity = N;

  PStr() = default;
  PStr(std::string_view s) { assign(s); }  // NOLINT: implicit like a Pascal string
  PStr(const char* s) { assign(s); }       // NOLINT

  PStr& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  PStr& operator=(const char* s) {
    assign(s);
    return *this;
  }

  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
    std::memcpy(data_, s.data(), len_);
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return data_; }
  char operator[](std::size_t i) const { return data_[i]; }
  std::string_view view() const { return {data_, len_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  friend bool operator==(const PStr& a, const PStr& b) { return a.view() == b.view(); }
  friend bool operator==(const PStr& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PStr& a, const char* b) { return a.view() == std::string_view(b); }

  // On-disk form: the length byte, then N character bytes. Bytes behind the
  // length are written as zeros and ignored when read.
  void store(std::uint8_t* out) const {
    out[0] = len_;
    std::memset(out + 1, 0, N);
    std::memcpy(out + 1, data_, len_);
  }
  static PStr load(const std::uint8_t* in) {
    PStr p;
    p.len_ = static_cast<std::uint8_t>(std::min<std::size_t>(in[0], N));
    std::memcpy(p.data_, in + 1, p.len_);
    return p;
  }
  static constexpr std::size_t stored_size = N + 1;

 private:
  std::uint8_t len_ = 0;
  char data_[N] = {};
};

// A general text of the door layer's string type: at most 255 characters.
// The one cut, for a text kept and for a view of one passed on.
constexpr std::size_t kTextCapacity = 255;
inline std::string Cut255(std::string s) {
  if (s.size() > kTextCapacity) s.resize(kTextCapacity);
  return s;
}
inline std::string_view Cut255(std::string_view s) { return s.substr(0, kTextCapacity); }
