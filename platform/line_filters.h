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

// Reads a terminal's answer to the cursor-position request ESC "[6n":
// ESC "[" row ";" column "R". Anything around it is passed over.
class CursorReport {
 public:
  // True once a whole report has come; `column()` then holds its column.
  bool Feed(std::uint8_t b);
  int column() const { return column_; }

 private:
  enum class State { kIdle, kEsc, kRow, kColumn };
  State state_ = State::kIdle;
  int row_ = 0, column_ = 0;
  bool digits_ = false;
};

// The bytes of the probe of an `auto:` line, in order: to column 1, a
// two-byte UTF-8 character, the cursor-position request. A terminal that
// reports column 2 took the character as one cell: it reads UTF-8.
extern const char kCharsetProbe[];
// Wipes the probe's traces on the caller's screen.
extern const char kCharsetProbeWipe[];
// Whether a reported column says the terminal reads UTF-8.
constexpr bool ProbeColumnMeansUtf8(int column) { return column == 2; }
