// The player record (41 bytes) shared by the player file and the high-score
// file, and the ten-entry high-score table.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pstring.h"

// Stored as 41 bytes: the name in 0-32, points in 33-36, games in 37-38, best score in 39-40.
// Store and Load must agree on these offsets.
struct PlayerRecord {
  static constexpr std::size_t kSize = 41;
  PStr<32> Name;
  std::int32_t TotalPoints = 0;
  std::int16_t GamesPlayed = 0;
  std::int16_t BestScore = 0;

  // Low byte first whatever the machine: 1000 points become E8 03 00 00. `out` needs room for
  // kSize bytes.
  void Store(std::uint8_t* out) const {
    Name.store(out);
    auto tp = static_cast<std::uint32_t>(TotalPoints);
    for (int i = 0; i < 4; ++i) out[33 + i] = static_cast<std::uint8_t>(tp >> (8 * i));
    auto g = static_cast<std::uint16_t>(GamesPlayed), b = static_cast<std::uint16_t>(BestScore);
    out[37] = static_cast<std::uint8_t>(g);
    out[38] = static_cast<std::uint8_t>(g >> 8);
    out[39] = static_cast<std::uint8_t>(b);
    out[40] = static_cast<std::uint8_t>(b >> 8);
  }
  // Signs come back through the casts: FF FF reads as -1. Values are not checked for range.
  static PlayerRecord Load(const std::uint8_t* in) {
    PlayerRecord r;
    r.Name = PStr<32>::load(in);
    std::uint32_t tp = 0;
    for (int i = 0; i < 4; ++i) tp |= static_cast<std::uint32_t>(in[33 + i]) << (8 * i);
    r.TotalPoints = static_cast<std::int32_t>(tp);
    r.GamesPlayed = static_cast<std::int16_t>(in[37] | (in[38] << 8));
    r.BestScore = static_cast<std::int16_t>(in[39] | (in[40] << 8));
    return r;
  }
  friend bool operator==(const PlayerRecord& a, const PlayerRecord& b) {
    return a.Name == b.Name && a.TotalPoints == b.TotalPoints && a.GamesPlayed == b.GamesPlayed &&
           a.BestScore == b.BestScore;
  }
};

using HighScoreTable = std::array<PlayerRecord, 10>;
// Ten records of 41 bytes; it must follow any change to either number.
constexpr std::size_t kHighScoreFileSize = 410;
