// One run of quinleague in the data directory, under the state file's
// lock from start to end: import what the mailer brought, export what
// changed, write the league bulletins.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_config.h"
#include "league/league_inbound.h"
#include "league/league_packet.h"
#include "league/league_state.h"
#include "platform/dos_files.h"

class LeagueRun {
 public:
  // `say` gets a line for each thing done, refused or failed (`problem`
  // set for these two, which also go to the sysop's diagnostics).
  using Say = std::function<void(const std::string& line, bool problem)>;
  LeagueRun(const LeagueConfig& cfg, DosFiles& dos, Say say) : cfg_(cfg), dos_(dos), say_(std::move(say)) {}

  // The whole run: the exit code, 0 all well, 1 something was refused or
  // failed, 2 the state file is another league's or another board's.
  int Run();

  // The steps, in this order (the benchmarks time them one by one). Begin
  // false: nothing else may run, Finish gives the code.
  bool Begin();
  void Import();
  void ReadOwnTable();
  void Export();
  int Finish();

  const LeagueState& state() const { return state_; }

 private:
  void Problem(const std::string& what);
  // Whether the packet may be applied here, with why not.
  bool Acceptable(const LeaguePacket& p, std::string* why);
  void Refuse(const InboundPacket& p, const std::string& why);
  void Apply(const LeaguePacket& p, const std::string& digest);

  const LeagueConfig& cfg_;
  DosFiles& dos_;
  Say say_;
  LeagueStateLock lock_;
  LeagueState state_, stored_;
  bool stop_ = false;  // the state could not be had: nothing further
  int code_ = 0;
  bool failed_ = false;
  std::vector<InboundPacket> applied_;
  std::vector<std::pair<InboundPacket, std::string>> refused_;
};
