// The telnet and UTF-8 filters, byte by byte in each direction.
#include "platform/line_filters.h"

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {
constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr std::uint8_t kEsc = 27;

// The controls a screen uses as controls; every other byte is a glyph.
constexpr bool StaysControl(std::uint8_t b) { return b == 7 || b == 8 || b == 10 || b == 12 || b == 13; }
}  // namespace

static_assert(kUtf8MaxBytes <= LineFilter::kMaxEncoded, "a glyph's UTF-8 form fits what a filter may make of a byte");

std::size_t TelnetFilter::Encode(std::uint8_t b, std::uint8_t* out) {
  out[0] = b;
  if (b != kIac) return 1;
  out[1] = kIac;
  return 2;
}

void TelnetFilter::Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one CR
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out.push_back(b);
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          out.push_back(kIac);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // a two-byte command
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

std::size_t Utf8Filter::Encode(std::uint8_t b, std::uint8_t* out) {
  out[0] = b;
  if (!on_) return 1;
  // Inside an escape sequence every byte up to the final one is the
  // sequence's; a byte that cannot be in one ends it and counts as text.
  switch (out_) {
    case Out::kEsc:
      if (b == '[') {
        out_ = Out::kCsi;
        return 1;
      }
      if (b >= 0x20 && b <= 0x2F) {
        out_ = Out::kEscIntermediate;
        return 1;
      }
      out_ = Out::kText;
      if (b >= 0x30 && b <= 0x7E) return 1;
      break;
    case Out::kEscIntermediate:
      if (b >= 0x20 && b <= 0x2F) return 1;
      out_ = Out::kText;
      if (b >= 0x30 && b <= 0x7E) return 1;
      break;
    case Out::kCsi:
      if (b >= 0x20 && b <= 0x3F) return 1;
      out_ = Out::kText;
      if (b >= 0x40 && b <= 0x7E) return 1;
      break;
    case Out::kText:
      break;
  }
  if (b == kEsc) {
    out_ = Out::kEsc;
    return 1;
  }
  if ((b >= 0x20 && b < 0x7F) || StaysControl(b)) return 1;
  // Every code page 437 glyph is in the Basic Multilingual Plane.
  return EncodeUtf8(static_cast<char16_t>(Cp437ToUnicode(b)), out);
}

void Utf8Filter::Feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
  if (!on_) {
    out.insert(out.end(), in, in + n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = in[i];
    if (need_ > 0) {
      if ((c & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (c & 0x3F);
        if (--need_ == 0) {
          // Overlong forms, surrogates and code points past Unicode are no characters.
          const bool valid = cp_ >= min_ && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
          const int b = valid ? UnicodeToCp437(cp_) : -1;
          if (b >= 0) out.push_back(static_cast<std::uint8_t>(b));
        }
        continue;
      }
      need_ = 0;  // cut short: what came so far is dropped, this byte starts afresh
    }
    if (c < 0x80) {
      out.push_back(c);
    } else if ((c & 0xE0) == 0xC0) {
      cp_ = c & 0x1F;
      need_ = 1;
      min_ = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp_ = c & 0x0F;
      need_ = 2;
      min_ = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp_ = c & 0x07;
      need_ = 3;
      min_ = 0x10000;
    }
    // A stray continuation byte, or F8-FF, starts nothing.
  }
}
