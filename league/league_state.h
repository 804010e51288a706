// The league's state: one text file in the data directory, changed only
// under its exclusive lock and always replaced whole, so that a kill or a
// full disk leaves the old state or the new one.
//
//   QUINTLE LEAGUE STATE 1
//   league FSXLEAG
//   address 21:1/101@fsxnet
//   exported 17
//   peer 21:1/100@fsxnet 12 <digest applied or -> <digest sent or ->
//   board 21:1/101@fsxnet 2027-01 Alpha Station
//   entry 301 Jane Doe
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "league/ftn_address.h"
#include "league/league_table.h"
#include "platform/dos_file.h"

// The league's own files in the data directory: the sysop's configuration
// (whose presence alone tells the door a league exists) and the state.
constexpr const char* kLeagueConfigFile = "league.cfg";
constexpr const char* kLeagueStateFile = "Quinleag.Dat";

// What this board knows of a board it exchanges packets with: the newest
// sequence applied from it and that packet's digest (so the same packet
// met again is known), and the digest of what it was last sent.
struct LeaguePeer {
  std::uint32_t applied = 0;
  std::string applied_digest;  // empty: nothing applied yet
  std::string sent_digest;     // empty: nothing sent yet
  friend bool operator==(const LeaguePeer&, const LeaguePeer&) = default;
};

struct LeagueState {
  std::string league;
  FtnAddress address;
  std::uint32_t exported = 0;  // the newest sequence this board has used
  std::map<FtnAddress, LeaguePeer> peers;
  // This board as it last read its own table, and the others: on the hub
  // every member's newest packet, on a member the hub's last table.
  LeagueBoards boards;
  friend bool operator==(const LeagueState&, const LeagueState&) = default;
};

std::string FormatLeagueState(const LeagueState& st);
// Strict: anything this program would not have written is refused, with
// the line and what is wrong in *why.
bool ParseLeagueState(std::string_view text, LeagueState* st, std::string* why);

// The state file held for one run of quinleague.
class LeagueStateLock {
 public:
  static constexpr int kLost = -1;  // another run holds the replaced file

  // Takes the exclusive lock, making the file from `fresh` when it is not
  // there; a file that was replaced between the open and the lock is
  // opened again. `attempts` opens, `pause_ms` apart. 0 or the failed step.
  DosResult Take(DosFiles& dos, const LeagueState& fresh, int attempts, int pause_ms);
  // The whole file as it is now; false with *why when it cannot be had.
  bool Read(LeagueState* st, std::string* why);
  // Replaces the file whole and takes the new file's lock before giving up
  // the old one's. 0, the failed step (the file as it was, still held), or
  // kLost when another run took the new file first: this run must stop.
  DosResult Replace(DosFiles& dos, const LeagueState& st);
  void Release();

 private:
  std::unique_ptr<DosFile> file_;
};

// The state as the door reads it: one shared-lock open (the door retries).
// The failed open, 0, or 100 (damaged) with *why.
DosResult ReadLeagueStateShared(DosFiles& dos, LeagueState* st, std::string* why);
