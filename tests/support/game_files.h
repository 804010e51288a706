// The files a BBS and a sysop leave in the game's directory, as the tests
// write them: the configuration, a caller's DORINFO1.DEF, player and
// high-score records as bytes; and the records read back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "game/config_record.h"
#include "game/records.h"

// quintle.cfg's bytes for `c`.
std::string config_bytes(const ConfigRecord& c = ConfigDefaults());

// The default configuration as the directory's quintle.cfg.
void WriteConfig(const TempDir& dir);

// DORINFO1.DEF of a remote caller on COM1 at 38400 with ANSI and
// `minutes` left: the board THE DICE PALACE, its sysop Sam Sysop.
std::string remote_dorinfo(const std::string& first = "ANN", const std::string& last = "SMITH", int minutes = 60);

// The default configuration and a DORINFO1.DEF of a remote caller.
void WriteDoorFiles(const TempDir& dir, const std::string& dorinfo = remote_dorinfo());

// A player record of these figures.
PlayerRecord Player(const std::string& name, std::int32_t points = 0, std::int16_t games = 0, std::int16_t best = 0);

// One player record as the files hold it: 41 bytes, little-endian, laid
// out here byte by byte rather than by the code under test.
std::string PlayerBytes(const std::string& name, std::int32_t points, std::int16_t games, std::int16_t best);

// A high-score file (410 bytes) of these names and best scores, each with
// `points` in `games`, free entries after them.
std::string HighScoreBytes(const std::vector<std::pair<std::string, int>>& entries, std::int32_t points = 1000,
                           std::int16_t games = 5);

// The records of a player or high-score file's bytes, a short tail left out.
std::vector<PlayerRecord> Records(const std::string& bytes);
