// File attaches through a BinkleyTerm Style Outbound: the packet written
// beside the node's flow file and named there with "^" (the mailer deletes
// it once sent), all under the node's busy flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ftn_address.h"
#include "league_config.h"

// A busy flag older than this was left by a program that died: taken over.
constexpr int kStaleBusySeconds = 12 * 3600;

enum class AttachResult { kQueued, kBusy, kFailed };
struct Attach {
  AttachResult result = AttachResult::kFailed;
  std::string packet;  // the packet's path once queued
  std::string why;     // busy or failed: why, with the path
};

// The packet's 8.3 name: four hex digits from the sender, four from the
// sequence, and ".qlp".
std::string PacketFileName(const FtnAddress& from, std::uint32_t seq);

// Queues `content` for `to`. A name already taken (an unsent packet) is
// never written over: the number goes up until one is free. kBusy when
// another program holds the node's busy flag: nothing was written.
Attach AttachPacket(const LeagueConfig& cfg, const FtnAddress& to, std::uint32_t seq, std::string_view content);
