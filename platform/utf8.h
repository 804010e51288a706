// UTF-8 encoding of the characters the screens show, for the caller's
// terminal and the sysop's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most bytes a character of the Basic Multilingual Plane takes in
// UTF-8; every code page 437 glyph is one of those.
constexpr std::size_t kUtf8MaxBytes = 3;

// Writes `cp` as UTF-8 to `out` (room for kUtf8MaxBytes); how many bytes.
constexpr std::size_t EncodeUtf8(char16_t cp, std::uint8_t* out) {
  if (cp < 0x80) {
    out[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
  out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 3;
}

// Appends `cp` as UTF-8.
inline void AppendUtf8(std::string& out, char16_t cp) {
  std::uint8_t bytes[kUtf8MaxBytes];
  out.append(reinterpret_cast<const char*>(bytes), EncodeUtf8(cp, bytes));
}
