// The league's Hall of Fame as the board's own is shown: an ANSI bulletin
// with the board's logo and a plain-text one, and the same lines on the
// caller's screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "league/league_table.h"
#include "platform/dos_files.h"

constexpr const char* kLeagueAnsiBulletin = "Quinleag.ans";
constexpr const char* kLeagueAsciiBulletin = "Quinleag.asc";

extern const char* const kLeagueTitle;

// The five parts of an entry line: the caller's name, dots, the board's
// name, dots, the score; boards start in column 39, scores in column 68.
std::vector<std::string> LeagueEntryParts(const LeagueRow& row);
// The line under the rule: the league and its month, centred.
std::string LeagueSubtitle(std::string_view league, YearMonth month);

// A bulletin's lines without their CR LF; each line a list of pieces, the
// way a screen writes them (the ANSI pieces carry their colours).
using BulletinLines = std::vector<std::vector<std::string>>;
BulletinLines LeagueBulletinLines(std::string_view league, const LeagueTable& table, bool ansi);
std::string LeagueBulletinText(const BulletinLines& lines);

struct LeagueBulletinNames {
  std::string ansi = kLeagueAnsiBulletin;
  std::string ascii = kLeagueAsciiBulletin;
};
// Writes both bulletins, each replaced whole (staged, never torn); a
// refused create is tried 10 times 300 ms apart, on the clock of `dos`.
// Gives, for each one not written, its name and why.
std::vector<std::string> WriteLeagueBulletins(DosFiles& dos, const LeagueBulletinNames& names, std::string_view league,
                                              const LeagueTable& table);
