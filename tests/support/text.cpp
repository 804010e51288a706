/*
 * Counts and finds parts of a text, and joins lines for writing.
 */
#include "text.h"

int Count(std::string_view hay, std::string_view needle) {
  int n = 0;
  // Moving on by one counts overlaps: "aa" stands twice in "aaa".
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

bool Has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}
