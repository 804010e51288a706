// What the tests look for in text: how often a part stands in it, whether
// it stands there at all, and lines joined as a file holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How often `needle` stands in `hay`, overlapping places counted.
int Count(std::string_view hay, std::string_view needle);

// Whether `part` stands in `s`.
bool Has(std::string_view s, std::string_view part);

// Lines each followed by `eol`, as a drop file or a text file is written.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol);
