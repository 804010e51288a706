/*
 * Turns FTN addresses from text into numbers and back, and works out from them the directory and
 * base name of a node's outbound files. ParseFtnAddress is the lenient reader, Text the single
 * writer, and ParseCanonicalFtnAddress joins the two to accept only what Text would write.
 */
#include "league/ftn_address.h"

#include <cstdio>

namespace {

// 1-5 digits, at most 32767; leading zeros are the caller's choice.
std::optional<int> Number(std::string_view s) {
  // Five digits at most keep v within 99999, so the sum below cannot overflow. An empty part, as
  // the net in "1:/3", is refused here too.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 32767) return std::nullopt;
  return v;
}

std::optional<FtnAddress> Fail(std::string* why, const char* what) {
  if (why) *why = what;
  return std::nullopt;
}

// The width is a minimum: Hex(2, 3) gives "002", while a larger value keeps all its digits.
std::string Hex(int v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

}  // namespace

std::string FtnAddress::Text() const {
  // Appended piece by piece: GCC 12 takes a literal before a temporary
  // string for an overlapping copy (-Wrestrict) in Release builds.
  std::string s = std::to_string(zone);
  s += ':';
  s += std::to_string(net);
  s += '/';
  s += std::to_string(node);
  if (point != 0) {
    s += '.';
    s += std::to_string(point);
  }
  if (!domain.empty()) {
    s += '@';
    s += domain;
  }
  return s;
}

std::optional<FtnAddress> ParseFtnAddress(std::string_view text, std::string* why) {
  FtnAddress a;
  // The domain is cut off first, so that what is left holds just the numbers and their separators.
  const std::size_t at = text.find('@');
  if (at != std::string_view::npos) {
    const std::string_view d = text.substr(at + 1);
    if (d.empty() || d.size() > 16) return Fail(why, "the domain after '@' must have 1-16 characters");
    for (char c : d) {
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return Fail(why, "the domain may hold letters, digits, '-' and '_' only");
      a.domain.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    text = text.substr(0, at);
  }
  const std::size_t colon = text.find(':'), slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return Fail(why, "not of the form zone:net/node[.point][@domain]");
  // Searched from the slash on: a dot further left stays inside the zone or net, where Number
  // refuses it.
  const std::size_t dot = text.find('.', slash);
  const auto zone = Number(text.substr(0, colon));
  const auto net = Number(text.substr(colon + 1, slash - colon - 1));
  const auto node =
      Number(text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1));
  const auto point = dot == std::string_view::npos ? std::optional<int>(0) : Number(text.substr(dot + 1));
  if (!zone || !net || !node || !point) return Fail(why, "zone, net, node and point are numbers from 0 to 32767");
  if (*zone == 0) return Fail(why, "zone 0 is no zone");
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  a.point = *point;
  return a;
}

std::optional<FtnAddress> ParseCanonicalFtnAddress(std::string_view text) {
  auto a = ParseFtnAddress(text);
  // "1:02/3" parses, but Text gives "1:2/3", so it is refused; so is a domain with capitals.
  if (!a || a->Text() != text) return std::nullopt;
  return a;
}

BsoPlace BsoPlaceOf(const std::string& outbound, int own_zone, const FtnAddress& to) {
  // Trailing slashes go first so that a zone suffix joins the directory's own name. With "/out/",
  // own zone 1 and 2:5020/1042.7, the result is "/out.002/139c0412.pnt" and "00000007".
  std::string dir = outbound;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (to.zone != own_zone) {
    dir += '.';
    dir += Hex(to.zone, 3);
  }
  const std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point == 0) return {dir, node};
  return {dir + "/" + node + ".pnt", "0000" + Hex(to.point, 4)};
}
