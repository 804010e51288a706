// Registers of a software-interrupt call, as the BIOS, DOS and FOSSIL take them.
#pragma once

#include <cstdint>

// The 16-bit words are the only storage; the byte halves are shifted or masked out of them, so the
// host's byte order does not matter. With ax = 0x1234, ah() gives 0x12 and al() 0x34.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx & 0xFF); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx & 0xFF); }
  // Replaces one half and keeps the other: set_ah(0x4C) on 0x1234 leaves 0x4C34.
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  // Joins two halves, the high one first: 0x12 and 0x34 make 0x1234.
  static std::uint16_t Pair(std::uint8_t hi, std::uint8_t lo) { return static_cast<std::uint16_t>((hi << 8) | lo); }
};
