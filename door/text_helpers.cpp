// The door layer's small text functions.
#include "door/text_helpers.h"

#include <algorithm>

#include "platform/pstring.h"

namespace {
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

// The early return keeps a negative n from turning into a huge count in the cast to size_t; an n
// past the end gives the whole text.
std::string LeftChars(std::string_view text, int n) {
  if (n <= 0) return "";
  return Cut255(std::string(text.substr(0, static_cast<std::size_t>(n))));
}

// Right-aligns: "42" in width 5 gets three blanks before it. A text longer than the width keeps
// its first characters, and a negative width counts as 0.
std::string PadLeft(std::string_view text, int width) {
  if (width < 0) width = 0;
  // No text is longer than 255: a wider field would push the text itself out.
  if (width > 255) width = 255;
  auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return Cut255(std::string(text.substr(0, w)));
  return Cut255(std::string(w - text.size(), ' ') + std::string(text));
}

// Needs no upper limit on width: the text stands first, so the final cut to 255 takes only padding
// from a wider field.
std::string PadRight(std::string_view text, int width) {
  if (width < 0) width = 0;
  auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return Cut255(std::string(text.substr(0, w)));
  return Cut255(std::string(text) + std::string(w - text.size(), ' '));
}

// The left margin is half the spare room, rounded down: "abc" in width 10 gets 3 blanks before it
// and, with fill, 4 after.
std::string CenterPad(std::string_view text, int width, bool fill) {
  if (width > 255) width = 255;  // as in PadLeft: the text must stay in
  int len = static_cast<int>(text.size());
  // Unlike the Pad functions, this does not cut to width. It also catches a negative width before
  // the cast below.
  if (len > width) return Cut255(std::string(text));
  std::string s(static_cast<std::size_t>((width - len) / 2), ' ');
  s += text;
  if (fill && static_cast<int>(s.size()) < width) s.append(static_cast<std::size_t>(width) - s.size(), ' ');
  return Cut255(s);
}

std::string CenterText(std::string_view text, int width) { return CenterPad(text, width, false); }

std::string RepeatChar(int n, char c) {
  if (n <= 0) return "";
  return std::string(static_cast<std::size_t>(std::min(n, 255)), c);
}

std::string LongToStr(std::int32_t v) { return std::to_string(v); }
std::string WordToStr(std::uint16_t v) { return std::to_string(v); }

std::string FirstWords(std::string_view text, int n) {
  std::string out;
  std::size_t pos = 0;
  // Each single blank ends a word, so two in a row enclose an empty word that counts towards n.
  // After a final blank pos equals the size, which substr still accepts.
  for (int w = 0; w < n && pos <= text.size(); ++w) {
    std::size_t sp = text.find(' ', pos);
    std::string_view word = text.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
    if (w > 0) out += ' ';
    out += word;
    if (sp == std::string_view::npos) break;
    pos = sp + 1;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return Cut255(out);
}

// Capitals go to the first letter and those after a blank or hyphen, the rest become small:
// "mary-ANN o'neil" gives "Mary-Ann O'neil". Only a-z and A-Z change.
std::string ProperName(std::string_view text) {
  std::string s(Cut255(text));
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool starts = i == 0 || s[i - 1] == ' ' || s[i - 1] == '-';
    if (starts) {
      if (IsLower(s[i])) s[i] = static_cast<char>(s[i] - 32);
    } else if (IsUpper(s[i])) {
      s[i] = static_cast<char>(s[i] + 32);
    }
  }
  return s;
}

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return Cut255(std::string(text.substr(i)));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return Cut255(std::string(text.substr(0, n)));
}

std::string UpperText(std::string_view text) {
  std::string s = Cut255(std::string(text));
  for (char& c : s)
    if (IsLower(c)) c = static_cast<char>(c - 32);
  return s;
}

// Fills from the right, one digit per four bits: 26 gives A, then 1, then two zeros, so "001A".
std::string HexWord(std::uint16_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    v = static_cast<std::uint16_t>(v >> 4);
  }
  return s;
}

std::int32_t TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    neg = text[i] == '-';
    ++i;
  }
  // A blank text or a lone sign ends here, with the same 0 that "0" gives.
  if (i >= text.size()) return 0;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    // Testing the limit after each digit keeps v small enough that the next step cannot overflow
    // 64 bits, however long the text.
    v = v * 10 + (c - '0');
    if (v > 2147483647LL) return 0;  // out of range of the number type: not a number
  }
  return static_cast<std::int32_t>(neg ? -v : v);
}
