// File attaches through a BinkleyTerm Style Outbound: the packet written
// beside the node's flow file and named there with "^" (the mailer deletes
// it once sent), all under the node's busy flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "league/ftn_address.h"
#include "league/league_config.h"

// A busy flag older than this was left by a program that died: taken over.
constexpr int kStaleBusySeconds = 12 * 3600;

enum class AttachResult { kQueued, kBusy, kFailed };
struct Attach {
  FtnAddress to;
  AttachResult result = AttachResult::kFailed;
  std::string packet;  // the packet's path once queued
  std::string why;     // busy or failed: why, with the path
};

// Makes a directory and those above it that are missing as the data layer
// makes its files: group-writable (and searchable) in a set-group-ID
// directory. False with *err.
bool MakeSharedDirectories(const std::string& dir, int* err);

// The packet's 8.3 name: four hex digits from the sender, four from the
// sequence, and ".qlp".
std::string PacketFileName(const FtnAddress& from, std::uint32_t seq);

// The packets of one run, queued together: each is written beside its
// node's flow file, all are made durable at once (one sync of the file
// system, not one per packet: a hub sends a packet to every member), then
// each is named in its flow file under the node's busy flag, and the flow
// files are made durable the same way. A packet is named only once it is
// on disk whole, so the mailer never sends half of one.
class OutboundBatch {
 public:
  explicit OutboundBatch(const LeagueConfig& cfg) : cfg_(cfg) {}
  // A name already taken (an unsent packet) is never written over: the
  // number goes up until one is free.
  void Add(const FtnAddress& to, std::uint32_t seq, std::string_view content);
  // One Attach for each Add, in order. kBusy when another program held the
  // node's busy flag: its packet is removed again, nothing named.
  std::vector<Attach> Commit();

 private:
  const LeagueConfig& cfg_;
  std::vector<Attach> attaches_;
};
