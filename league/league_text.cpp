/*
 * Converts names, numbers, months and lines between memory and the league's text files. Lines are
 * cut first, then words, as views into the caller's text, which must outlive them; the parsers
 * then check each piece. They accept just one spelling of a value and answer nullopt to any other,
 * so text that was read is written back unchanged.
 */
#include "league/league_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace {

// Takes an unsigned char because bytes from 128 up would be negative as a signed char and count as
// controls.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// Lowercase is refused, as the escapes are written in upper case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// Without spaces or signs, a valid name is always a single word on its line.
bool ValidLeagueName(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string CleanLeagueName(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!IsControl(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// "50% Club" becomes "50%25 Club": '%' is 0x25, whose halves 2 and 5 pick the two digits.
std::string EscapeLeagueName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (IsControl(b) || c == '%') {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> UnescapeLeagueName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsControl(b)) return std::nullopt;
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be there before they are read; "50%2" is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    // Only what the writer escapes, and never a control code: names are
    // cleaned before they are written.
    if (hi < 0 || lo < 0 || hi * 16 + lo != '%') return std::nullopt;
    out.push_back('%');
    // Leaves i on the second digit, and the loop's own step moves past it.
    i += 2;
  }
  return out;
}

std::optional<std::uint64_t> ParseLeagueNumber(std::string_view s, std::uint64_t max) {
  // Nineteen digits always fit in 64 bits, so the sum below cannot overflow before it is compared
  // with `max`. "0" is a number, "07" is not.
  if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

YearMonth MonthOf(const DateTime& t) { return {t.year, t.month}; }

YearMonth NextMonth(YearMonth m) { return m.month == 12 ? YearMonth{m.year + 1, 1} : YearMonth{m.year, m.month + 1}; }

// The zero padding gives the seven characters that ParseMonth requires.
std::string MonthText(YearMonth m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", m.year, m.month);
  return buf;
}

std::optional<YearMonth> ParseMonth(std::string_view s) {
  if (s.size() != 7 || s[4] != '-') return std::nullopt;
  int v[2] = {0, 0};
  const std::string_view parts[2] = {s.substr(0, 4), s.substr(5, 2)};
  for (int p = 0; p < 2; ++p)
    for (char c : parts[p]) {
      if (c < '0' || c > '9') return std::nullopt;
      v[p] = v[p] * 10 + (c - '0');
    }
  if (v[0] < 2000 || v[1] < 1 || v[1] > 12) return std::nullopt;
  return YearMonth{v[0], v[1]};
}

std::string MonthName(YearMonth m) {
  static const char* const kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
  if (!m.known() || m.month > 12) return "";
  return std::string(kNames[m.month - 1]) + " " + std::to_string(m.year);
}

// A file that cannot be examined gives the empty month. The month is taken in local time; tm
// counts years from 1900 and months from 0, so 127 and 0 mean 2027-01.
YearMonth FileMonth(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  std::tm tm{};
  const time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1};
}

// Empty text is no lines and succeeds; "a\nb" fails, as a missing final newline may mean the text
// was cut short.
bool SplitLines(std::string_view text, std::vector<std::string_view>* lines) {
  lines->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return false;
    lines->push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return true;
}

// Splits at the first space alone, so a second one stays at the front of the rest and fails the
// strict parsers.
Split SplitWord(std::string_view line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return {line, {}};
  return {line.substr(0, sp), line.substr(sp + 1)};
}

// High half first: the bytes 10 and 255 give "0aff".
std::string HexBytes(const unsigned char* bytes, std::size_t n) {
  static const char kLower[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kLower[bytes[i] >> 4]);
    s.push_back(kLower[bytes[i] & 15]);
  }
  return s;
}

std::string Expected(std::string_view word) {
  std::string s = "\"";
  s += word;
  s += "\" expected";
  return s;
}
