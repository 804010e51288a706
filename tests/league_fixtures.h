// What the league's tests share: a board's high-score file of a given
// month, league.cfg texts, keys, and a board's directories.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "league_config.h"
#include "records.h"

// Two keys of 32 bytes, as league.cfg spells them.
inline const std::string kLeagueKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline const std::string kOtherLeagueKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

inline std::string HighScoreBytes(const std::vector<std::pair<std::string, int>>& entries) {
  std::string f;
  for (const auto& [name, score] : entries) {
    PlayerRecord r;
    r.Name = name;
    r.TotalPoints = 1000;
    r.GamesPlayed = 5;
    r.BestScore = static_cast<std::int16_t>(score);
    std::uint8_t b[PlayerRecord::kSize];
    r.Store(b);
    f.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  f.resize(kHighScoreFileSize, '\0');
  return f;
}

// Gives a file the last-write time of the middle of a month, local time,
// as the monthly reset would read it.
inline void SetFileMonth(const std::string& path, int year, int month) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  const timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A board in a directory of the test: data/, out/ and in/ below `root`.
struct LeagueBoardDirs {
  std::string root, data, out, in;
  explicit LeagueBoardDirs(const std::string& r) : root(r), data(r + "/data"), out(r + "/out"), in(r + "/in") {
    for (const std::string* d : {&root, &data, &out, &in}) mkdir(d->c_str(), 0755);
  }
};

// A league.cfg for a member (hub set) or the hub (members set).
inline std::string LeagueConfigText(const std::string& address, const std::string& board, const std::string& hub,
                                    const std::string& members, const LeagueBoardDirs& dirs,
                                    const std::string& key = kLeagueKey) {
  std::string s = "league = TEST\naddress = " + address + "\nboard = " + board + "\n";
  if (!hub.empty()) s += "hub = " + hub + "\n";
  if (!members.empty()) s += "members = " + members + "\n";
  s += "outbound = " + dirs.out + "\ninbound = " + dirs.in + "\n";
  if (!key.empty()) s += "key = " + key + "\n";
  return s;
}

inline LeagueConfig ParsedLeagueConfig(const std::string& text) {
  LeagueConfig cfg;
  std::string error;
  if (!ParseLeagueConfig(text, &cfg, &error)) throw std::runtime_error("league.cfg of the test: " + error);
  return cfg;
}
