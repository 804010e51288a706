// The small text forms the league's files share: names carried as code
// page 437 bytes with control characters escaped, so no line break gets
// into a line; decimal numbers in one spelling only; the month; lines that
// end at LF and nowhere else.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

// The longest names the league carries: a caller's as the player file
// holds it, a board's as the league's screens have room for.
constexpr std::size_t kLeagueNameMax = 32;
constexpr std::size_t kLeagueBoardNameMax = 25;

// A league's name: 1-8 letters or digits.
bool ValidLeagueName(std::string_view s);

// Drops codes 0-31 and 127, as the drop-file reader does.
std::string CleanLeagueName(std::string_view s);
// '%' and the control codes as %XX (upper-case hex); every other byte,
// code page 437's upper half included, as it is.
std::string EscapeLeagueName(std::string_view s);
// The inverse, for names that were cleaned before they were written:
// nullopt for a control code, raw or escaped, and for any escape the
// writer would not have made.
std::optional<std::string> UnescapeLeagueName(std::string_view s);

// Digits only, no leading zero, at most `max`.
std::optional<std::uint64_t> ParseLeagueNumber(std::string_view s, std::uint64_t max);

struct YearMonth {
  int year = 0;
  int month = 0;  // 1-12; 0: none known
  bool known() const { return month != 0; }
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};
YearMonth MonthOf(const DateTime& t);
YearMonth NextMonth(YearMonth m);
// "2027-01", and back (years 2000-9999).
std::string MonthText(YearMonth m);
std::optional<YearMonth> ParseMonth(std::string_view s);
// "January 2027", for the screens.
std::string MonthName(YearMonth m);
// The local year and month of a file's last write, as the monthly reset
// reads it; none when the file is not there.
YearMonth FileMonth(const std::string& path);

// The lines of `text`, each ended by LF; false when the last one is not.
bool SplitLines(std::string_view text, std::vector<std::string_view>* lines);
// The text before the first space and the text after it.
struct Split {
  std::string_view head, rest;
};
Split SplitWord(std::string_view line);

std::string HexBytes(const unsigned char* bytes, std::size_t n);
// What a strict reader says of a line that is not the one it wants:
// "\"word\" expected".
std::string Expected(std::string_view word);
