// Filters between the FOSSIL driver and the caller's line. What the door
// sends passes them top to bottom, one byte at a time; what the line
// delivers passes them bottom to top. Each keeps its state across calls, so
// a command or a character split between two reads or writes is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LineFilter {
 public:
  // The most line bytes one byte from above can become in one filter.
  static constexpr std::size_t kMaxEncoded = 3;

  virtual ~LineFilter() = default;
  // One byte on its way to the line: writes what it becomes to `out`
  // (at most kMaxEncoded bytes) and returns how many.
  virtual std::size_t Encode(std::uint8_t b, std::uint8_t* out) = 0;
  // Bytes from the line: appends what they are above to `out`.
  virtual void Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) = 0;
};

// A raw telnet socket: commands are stripped from what arrives, CR NUL and
// CR LF become one CR; a 255 sent goes out as 255 255.
class TelnetFilter final : public LineFilter {
 public:
  std::size_t Encode(std::uint8_t b, std::uint8_t* out) override;
  void Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) override;

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac, kCr };
  State state_ = State::kData;
};

// A caller's terminal that takes UTF-8. Every character the screens show
// goes out as the UTF-8 form of its code page 437 glyph, the glyphs of the
// control range included; BEL, BS, LF, FF, CR and escape sequences stay
// controls. What the caller types in UTF-8 comes in as the code page 437
// byte of that glyph; input that is not UTF-8 or has no such byte is
// dropped. Switched off, bytes pass both ways unchanged (a terminal that
// answered the probe as code page 437).
class Utf8Filter final : public LineFilter {
 public:
  explicit Utf8Filter(bool on = true) : on_(on) {}
  void set_on(bool on) { on_ = on; }
  bool on() const { return on_; }

  std::size_t Encode(std::uint8_t b, std::uint8_t* out) override;
  void Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) override;

 private:
  enum class Out { kText, kEsc, kEscIntermediate, kCsi };
  bool on_;
  Out out_ = Out::kText;
  // The character being decoded: its bits so far, the continuation bytes
  // still to come, and the least code point its length may encode.
  std::uint32_t cp_ = 0;
  int need_ = 0;
  std::uint32_t min_ = 0;
};
