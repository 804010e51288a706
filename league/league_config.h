// league.cfg: the sysop's description of this board's place in the league,
// lines of `key = value`. Every fault is a configuration error that names
// its line; the key's value is never repeated in one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/ftn_address.h"
#include "league/league_bulletins.h"
#include "platform/dos_files.h"

enum class Flavour { kNormal, kCrash, kHold, kDirect };
// The flow file's extension for a flavour: flo, clo, hlo, dlo.
const char* FlowExtension(Flavour f);

constexpr std::size_t kLeagueKeyBytes = 32;

struct LeagueConfig {
  LeagueConfig() = default;
  LeagueConfig(const LeagueConfig&) = default;
  LeagueConfig& operator=(const LeagueConfig&) = default;
  ~LeagueConfig();  // the key does not outlive its use

  std::string league;
  FtnAddress address;
  std::string board;                // cleaned; empty: quintle.cfg's board name
  std::optional<FtnAddress> hub;    // set on a member
  std::vector<FtnAddress> members;  // set on the hub
  std::string outbound, inbound;
  bool has_key = false;
  std::array<unsigned char, kLeagueKeyBytes> key{};
  Flavour flavour = Flavour::kNormal;
  LeagueBulletinNames bulletins;

  bool is_hub() const { return !hub; }
  bool IsMember(const FtnAddress& a) const;
};

// The text of league.cfg checked as text: keys, values, what must be
// there. False with *error naming the line.
bool ParseLeagueConfig(std::string_view text, LeagueConfig* cfg, std::string* error);

// league.cfg in the current directory, with what the text alone cannot
// tell: the file's permissions when it holds the key, the directories,
// the board's name and bulletin names from quintle.cfg. False with *error
// saying what is wrong and how to mend it.
bool ReadLeagueConfig(DosFiles& dos, LeagueConfig* cfg, std::string* error);
