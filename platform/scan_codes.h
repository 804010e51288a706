// The PC keyboard's scan codes the system names: the second byte of an
// extended BIOS key (0, then the scan code).
#pragma once

#include <cstdint>

namespace scan {
// F1-F10 are consecutive codes; F11 and F12 came later, elsewhere.
constexpr std::uint8_t kF1 = 59;
constexpr std::uint8_t kF9 = 67;
constexpr std::uint8_t kF10 = 68;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;

// Function key n (1-12).
constexpr std::uint8_t FunctionKey(int n) {
  return n <= 10 ? static_cast<std::uint8_t>(kF1 + n - 1) : static_cast<std::uint8_t>(kF11 + n - 11);
}

// Alt and a letter (either case); 0 for anything else. The codes follow the
// letters' places on the keyboard, not the alphabet.
constexpr std::uint8_t AltLetter(int ch) {
  constexpr std::uint8_t kByLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') return kByLetter[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kByLetter[ch - 'A'];
  return 0;
}
constexpr std::uint8_t kAltD = AltLetter('d');

static_assert(FunctionKey(9) == kF9 && FunctionKey(10) == kF10 && FunctionKey(12) == kF12);
}  // namespace scan
