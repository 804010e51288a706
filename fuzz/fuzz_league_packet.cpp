// Any bytes as a league packet, read as a member's packet reaches the hub
// and the hub's a member, signed or not: the reader must never crash, hang
// or read outside the bytes, and a packet it takes must be exactly what the
// writer makes of it (one spelling of everything, so nothing the writer
// would not have written is ever taken). The same bytes go to the state
// file's reader, which the door uses too, with the same demand.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "league/league_packet.h"
#include "league/league_state.h"

namespace {

const unsigned char kKey[crypto_auth_hmacsha256_KEYBYTES] = {7, 1, 2, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  if (size < 1) return 0;
  // The first byte: whether the league signs. The fuzzer cannot forge a
  // MAC, so a right one is added, to reach what the reader does after it.
  const bool keyed = data[0] & 1;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (keyed && (data[0] & 2)) {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kKey);
    bytes += "mac " + HexBytes(mac, sizeof mac) + "\n";
  }
  const PacketReading r = ReadPacket(bytes, "TEST", keyed ? kKey : nullptr);
  if (r.verdict == PacketVerdict::kPacket && FormatPacket(r.packet, keyed ? kKey : nullptr) != bytes) std::abort();
  if (r.verdict == PacketVerdict::kRefused && r.why.empty()) std::abort();
  LeagueState st;
  std::string why;
  if (ParseLeagueState(bytes, &st, &why) && FormatLeagueState(st) != bytes) std::abort();
  return 0;
}
