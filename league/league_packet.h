// League packets: what one board tells another through the mailer. A
// small text, one field a line, every line ended by LF:
//
//   QUINTLE LEAGUE PACKET 1
//   league FSXLEAG
//   kind board                       (a member's own table; "table" from the hub)
//   from 21:1/101@fsxnet
//   to 21:1/100@fsxnet
//   seq 17
//   month 2027-01
//   board 21:1/101@fsxnet Alpha Station      (boards in address order)
//   row 301 21:1/101@fsxnet Jane Doe         (best first; equal scores by board)
//   mac <HMAC-SHA-256 of every byte above, 64 hex digits>   (only with a key)
//
// Names are code page 437 bytes, '%' and control codes escaped as %XX.
// Nothing in a packet names a file. The reader is strict: one spelling of
// everything, so a packet it takes is exactly the one the writer made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "league/ftn_address.h"
#include "league/league_table.h"

// Read no further than this: the largest packet the writer can make (ten
// entries, every name full of '%') is well under it.
constexpr std::size_t kMaxPacketBytes = 4096;
// The first bytes of every league packet of any version.
extern const char* const kPacketMagic;

enum class PacketKind { kBoard, kTable };

struct LeaguePacket {
  PacketKind kind = PacketKind::kBoard;
  std::string league;
  FtnAddress from, to;
  std::uint32_t seq = 0;
  YearMonth month;
  // A board's packet: the sender's board alone. The hub's: the boards of
  // the table's rows. Every board of the packet's month.
  LeagueBoards boards;
};

// The part of a packet that says something: month, boards and rows.
std::string PacketBody(YearMonth month, const LeagueBoards& boards);
// A short digest (BLAKE2b, 32 hex digits) to know a body or packet again.
std::string LeagueDigest(std::string_view bytes);

// The packet's bytes; signed when `key` is given (kLeagueKeyBytes).
std::string FormatPacket(const LeaguePacket& p, const unsigned char* key);

enum class PacketVerdict {
  kPacket,         // well formed, of this league, the MAC right when a key is set
  kNotOurs,        // not a league packet at all
  kForeignLeague,  // a packet of another league
  kRefused,        // a league packet this board must not take; `why` says why
};
struct PacketReading {
  PacketVerdict verdict = PacketVerdict::kNotOurs;
  LeaguePacket packet;
  std::string why;
};
PacketReading ReadPacket(std::string_view bytes, std::string_view league, const unsigned char* key);
