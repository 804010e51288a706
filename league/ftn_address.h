// FidoNet-technology addresses, zone:net/node[.point][@domain], and where
// a BinkleyTerm Style Outbound keeps a node's files.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

struct FtnAddress {
  int zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // lower case; empty when not given

  // The one spelling: no leading zeros, ".0" left out, the domain when known.
  std::string Text() const;
  friend auto operator<=>(const FtnAddress&, const FtnAddress&) = default;
};

// Zone 1-32767, net, node and point 0-32767, a domain of 1-16 letters,
// digits, '-' or '_' (taken in lower case). *why says what is wrong.
std::optional<FtnAddress> ParseFtnAddress(std::string_view text, std::string* why = nullptr);
// Only the spelling Text() gives, as packets and the state file carry it.
std::optional<FtnAddress> ParseCanonicalFtnAddress(std::string_view text);

// Where BSO keeps the files for `to`: the outbound of the board's own zone,
// or the same path with ".zzz" (three lower-case hex digits) for another
// zone; a point's files in "NNNNnnnn.pnt/". `base` is the file name without
// its extension: net and node in four hex digits each, or 0000PPPP.
struct BsoPlace {
  std::string dir;
  std::string base;
};
BsoPlace BsoPlaceOf(const std::string& outbound, int own_zone, const FtnAddress& to);
