/*
 * Produces the configuration, drop file and record bytes the game reads, and writes the first two
 * into a temporary directory. Records are made in two ways, byte by byte in PlayerBytes and
 * through PlayerRecord::Store in HighScoreBytes, while Records turns such bytes back into values.
 */
#include "game_files.h"

std::string config_bytes(const ConfigRecord& c) {
  const auto b = c.Store();
  return std::string(b.begin(), b.end());
}

void WriteConfig(const TempDir& dir) { dir.Write("quintle.cfg", config_bytes()); }

std::string remote_dorinfo(const std::string& first, const std::string& last, int minutes) {
  return "THE DICE PALACE\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n" + first + "\r\n" + last +
         "\r\nSpringfield\r\n1\r\n100\r\n" + std::to_string(minutes) + "\r\n";
}

void WriteDoorFiles(const TempDir& dir, const std::string& dorinfo) {
  WriteConfig(dir);
  dir.Write("DORINFO1.DEF", dorinfo);
}

PlayerRecord Player(const std::string& name, std::int32_t points, std::int16_t games, std::int16_t best) {
  PlayerRecord r;
  r.Name = name;
  r.TotalPoints = points;
  r.GamesPlayed = games;
  r.BestScore = best;
  return r;
}

std::string PlayerBytes(const std::string& name, std::int32_t points, std::int16_t games, std::int16_t best) {
  // The length byte and the name share the first 33 bytes, zeros after the name, so a name has at
  // most 32 characters.
  std::string b(1, static_cast<char>(name.size()));
  b += name;
  b.resize(33, '\0');
  const auto p = static_cast<std::uint32_t>(points);
  // Lowest byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i) b += static_cast<char>(p >> (8 * i));
  b += static_cast<char>(static_cast<std::uint16_t>(games) & 0xFF);
  b += static_cast<char>(static_cast<std::uint16_t>(games) >> 8);
  b += static_cast<char>(static_cast<std::uint16_t>(best) & 0xFF);
  b += static_cast<char>(static_cast<std::uint16_t>(best) >> 8);
  return b;
}

std::string HighScoreBytes(const std::vector<std::pair<std::string, int>>& entries, std::int32_t points,
                           std::int16_t games) {
  std::string f;
  for (const auto& [name, score] : entries) {
    PlayerRecord r;
    r.Name = name;
    r.TotalPoints = points;
    r.GamesPlayed = games;
    r.BestScore = static_cast<std::int16_t>(score);
    std::uint8_t b[PlayerRecord::kSize];
    r.Store(b);
    f.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  // Zeros fill the free entries; at 41 bytes each, ten entries fit and further ones would be cut
  // off.
  f.resize(kHighScoreFileSize, '\0');
  return f;
}

std::vector<PlayerRecord> Records(const std::string& bytes) {
  std::vector<PlayerRecord> v;
  // A whole record must fit: of 100 bytes, the loop takes those at 0 and 41 and stops at 82, as
  // 123 is past the end.
  for (std::size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize)
    v.push_back(PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
  return v;
}
