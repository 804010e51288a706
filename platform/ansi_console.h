// The DOS console device with ANSI.SYS: bytes in, cells of video memory out.
// AnsiParser turns bytes into events; AnsiConsole applies them at the BIOS
// cursor. The same pair renders a caller's byte stream in tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/video.h"

class AnsiParser {
 public:
  struct Handler {
    virtual ~Handler() = default;
    virtual void Glyph(std::uint8_t b) = 0;  // draw a byte's glyph
    // Glyphs of a run of bytes, none of them ESC or a control.
    virtual void Glyphs(const std::uint8_t* p, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) Glyph(p[i]);
    }
    virtual void Control(std::uint8_t b) = 0;  // CR, LF, BS, BEL
    // A complete sequence ESC [ params final. Missing parameters are -1.
    virtual void Sequence(std::uint8_t final, const int* params, int count) = 0;
  };

  explicit AnsiParser(Handler& h) : h_(h) {}
  void Feed(std::uint8_t b);
  // The same as a byte at a time; runs of glyphs and of parameters are
  // taken without a call per byte (the mirror sees every byte sent).
  void Feed(std::string_view s);

 private:
  enum class State { kText, kEscape, kCsi, kQuote };
  static constexpr int kMaxParams = 16;
  Handler& h_;
  State state_ = State::kText;
  std::array<int, kMaxParams> params_{};
  int count_ = 0;
  bool have_digit_ = false;
  std::uint8_t quote_ = 0;
};

class AnsiConsole : private AnsiParser::Handler {
 public:
  explicit AnsiConsole(VideoMemory& v) : video_(v), parser_(*this) {}

  void Write(std::uint8_t b) { parser_.Feed(b); }
  void Write(std::string_view s) { parser_.Feed(s); }

  std::uint8_t attribute() const { return attr_; }
  // Called for each BEL.
  std::function<void()> on_beep;

 private:
  void Glyph(std::uint8_t b) override;
  void Glyphs(const std::uint8_t* p, std::size_t n) override;
  void Control(std::uint8_t b) override;
  void Sequence(std::uint8_t final, const int* params, int count) override;
  void LineFeed();
  void Sgr(int p);

  VideoMemory& video_;
  AnsiParser parser_;
  std::uint8_t attr_ = 0x07;
  int saved_col_ = 1, saved_row_ = 1;
};

// Scrolls the whole screen up one row; the new bottom row is blank in attr.
void ScrollScreenUp(VideoMemory& v, std::uint8_t attr);
