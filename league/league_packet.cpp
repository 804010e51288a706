/*
 * Writes league packets as text and reads them back. FormatPacket sets down the header lines, adds
 * PacketBody and, with a key, closes with a MAC over everything before it. ReadPacket goes the
 * other way: magic, size, characters, version, league and MAC are checked on the raw lines, and
 * only then does ParseFields walk the rest through a Body, which keeps the place and the message
 * of the first fault. Both sides fix the same order of lines, so a change to one needs the same
 * change in the other.
 */
#include "league/league_packet.h"

#include <sodium.h>

#include <vector>

#include "league/league_config.h"

const char* const kPacketMagic = "QUINTLE LEAGUE PACKET ";

namespace {

constexpr const char* kVersion1 = "QUINTLE LEAGUE PACKET 1";
constexpr std::size_t kMacHex = 2 * crypto_auth_hmacsha256_BYTES;

std::string Mac(std::string_view signed_part, const unsigned char* key) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), key);
  return HexBytes(mac, sizeof mac);
}

bool VerifyMac(std::string_view signed_part, std::string_view hex, const unsigned char* key) {
  // The length is settled first, so each of the 32 bytes below finds its two digits.
  if (hex.size() != kMacHex) return false;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  for (std::size_t i = 0; i < sizeof mac; ++i) {
    int v = 0;
    for (char c : hex.substr(2 * i, 2)) {
      // Lower case only, as the reader takes one spelling: "0a" gives 0 and then 0 * 16 + 10 = 10,
      // while "0A" is refused.
      const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    mac[i] = static_cast<unsigned char>(v);
  }
  // Constant time: how much of a forged MAC is right never shows.
  return crypto_auth_hmacsha256_verify(mac, reinterpret_cast<const unsigned char*>(signed_part.data()),
                                       signed_part.size(), key) == 0;
}

PacketReading Refuse(std::string why) {
  PacketReading r;
  r.verdict = PacketVerdict::kRefused;
  r.why = std::move(why);
  return r;
}

// The fields after the header, each line in its place.
class Body {
 public:
  // Keeps a reference to `lines`, which must outlive the Body. `end` is one past the last field
  // line, so a MAC line can be left out.
  Body(const std::vector<std::string_view>& lines, std::size_t from, std::size_t end)
      : lines_(lines), at_(from), end_(end) {}
  bool Field(std::string_view word, std::string_view* value) {
    line_ = at_ + 1;
    if (at_ >= end_ || SplitWord(lines_[at_]).head != word) return Fail(Expected(word));
    *value = SplitWord(lines_[at_]).rest;
    ++at_;
    return true;
  }
  bool Next(std::string_view word) const { return at_ < end_ && SplitWord(lines_[at_]).head == word; }
  bool done() const { return at_ >= end_; }
  // What is wrong with the line last taken, or with the next when none was.
  bool Fail(const std::string& what) {
    why = "line " + std::to_string(line_) + ": " + what;
    return false;
  }
  bool FailNext(const std::string& what) {
    line_ = at_ + 1;
    return Fail(what);
  }
  std::string why;

 private:
  const std::vector<std::string_view>& lines_;
  std::size_t at_, end_, line_ = 0;
};

// Reads the five single fields, then all board lines, then all row lines. On false *p may be half
// filled; ReadPacket then drops it and returns a fresh refusal.
bool ParseFields(Body& in, LeaguePacket* p) {
  std::string_view v;
  if (!in.Field("kind", &v)) return false;
  if (v == "board")
    p->kind = PacketKind::kBoard;
  else if (v == "table")
    p->kind = PacketKind::kTable;
  else
    return in.Fail("kind is board or table");
  if (!in.Field("from", &v)) return false;
  auto from = ParseCanonicalFtnAddress(v);
  if (!from) return in.Fail("from is not an address");
  if (!in.Field("to", &v)) return false;
  auto to = ParseCanonicalFtnAddress(v);
  if (!to) return in.Fail("to is not an address");
  if (!in.Field("seq", &v)) return false;
  auto seq = ParseLeagueNumber(v, UINT32_MAX);
  if (!seq || *seq == 0) return in.Fail("seq is a number from 1 to 4294967295");
  if (!in.Field("month", &v)) return false;
  auto month = ParseMonth(v);
  if (!month) return in.Fail("month is YYYY-MM");
  p->from = *from;
  p->to = *to;
  p->seq = static_cast<std::uint32_t>(*seq);
  p->month = *month;
  while (in.Next("board")) {
    in.Field("board", &v);
    const Split s = SplitWord(v);
    auto addr = ParseCanonicalFtnAddress(s.head);
    auto name = UnescapeLeagueName(s.rest);
    if (!addr) return in.Fail("a board's address is not an address");
    if (!name || name->empty() || name->size() > kLeagueBoardNameMax)
      return in.Fail("a board's name has 1-25 characters, '%' and control codes escaped");
    // Compared with the greatest address so far, so a repeated board is refused as well as one out
    // of order, and the emplace below always adds.
    if (!p->boards.empty() && !(p->boards.rbegin()->first < *addr)) return in.Fail("boards out of address order");
    if (p->boards.size() == kLeagueTableSize) return in.Fail("more than ten boards");
    p->boards.emplace(*addr, LeagueBoard{*addr, *name, *month, {}});
  }
  std::vector<LeagueRow> rows;
  while (in.Next("row")) {
    in.Field("row", &v);
    const Split s = SplitWord(v), a = SplitWord(s.rest);
    auto score = ParseLeagueNumber(s.head, 32767);
    auto addr = ParseCanonicalFtnAddress(a.head);
    auto name = UnescapeLeagueName(a.rest);
    if (!score) return in.Fail("a row's score is a number from 0 to 32767");
    // Rows may name only boards already listed, so the lookup by address further down never
    // creates one.
    if (!addr || !p->boards.count(*addr)) return in.Fail("a row's board is not one of the packet's boards");
    if (!name || name->empty() || name->size() > kLeagueNameMax)
      return in.Fail("a row's name has 1-32 characters, '%' and control codes escaped");
    const LeagueRow row{{*name, static_cast<std::int16_t>(*score)}, *addr, {}};
    // Only the row before needs comparing. After 301, a row of 302 is refused; another 301 passes
    // if its board's address is the same or higher.
    if (!rows.empty()) {
      const LeagueRow& last = rows.back();
      if (row.entry.score > last.entry.score || (row.entry.score == last.entry.score && row.board < last.board))
        return in.Fail("rows out of order (best first, equal scores by board address)");
    }
    if (rows.size() == kLeagueTableSize) return in.Fail("more than ten rows");
    rows.push_back(row);
    p->boards[*addr].entries.push_back(row.entry);
  }
  // Both loops stop at the first line with another word, so a board line after the rows ends up
  // here too. That line was not taken yet, hence FailNext.
  if (!in.done()) return in.FailNext("unknown or misplaced line");
  // A board's packet may come without rows, but a table lists a board only for the sake of its
  // rows.
  if (p->kind == PacketKind::kBoard) {
    if (p->boards.size() != 1 || p->boards.begin()->first != p->from)
      return in.Fail("a board's packet has one board: its sender");
  } else {
    for (const auto& [addr, b] : p->boards)
      if (b.entries.empty()) return in.Fail("a table's board " + addr.Text() + " has no row");
  }
  return true;
}

}  // namespace

// Sender, destination and sequence number are left out, so the same content gives the same text,
// and the same LeagueDigest, for every destination. The month is stamped on a copy of the boards
// before merging, so they merge as boards of one month.
std::string PacketBody(YearMonth month, const LeagueBoards& boards) {
  std::string s = "month " + MonthText(month) + "\n";
  LeagueBoards same_month = boards;
  for (auto& [addr, b] : same_month) {
    b.month = month;
    s += "board " + addr.Text() + " " + EscapeLeagueName(b.name) + "\n";
  }
  for (const LeagueRow& r : MergeLeague(same_month).rows)
    s += "row " + std::to_string(r.entry.score) + " " + r.board.Text() + " " + EscapeLeagueName(r.entry.name) + "\n";
  return s;
}

std::string LeagueDigest(std::string_view bytes) {
  unsigned char d[16];
  crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return HexBytes(d, sizeof d);
}

std::string FormatPacket(const LeaguePacket& p, const unsigned char* key) {
  std::string s = std::string(kVersion1) + "\n";
  s += "league " + p.league + "\n";
  s += std::string("kind ") + (p.kind == PacketKind::kBoard ? "board" : "table") + "\n";
  s += "from " + p.from.Text() + "\n";
  s += "to " + p.to.Text() + "\n";
  s += "seq " + std::to_string(p.seq) + "\n";
  s += PacketBody(p.month, p.boards);
  // The MAC is taken over `s` as it stands, the LF of the last row included; ReadPacket cuts off
  // exactly the same bytes.
  if (key) s += "mac " + Mac(s, key) + "\n";
  return s;
}

PacketReading ReadPacket(std::string_view bytes, std::string_view league, const unsigned char* key) {
  const std::string_view magic = kPacketMagic;
  if (bytes.substr(0, magic.size()) != magic) return {};
  if (bytes.size() > kMaxPacketBytes)
    return Refuse("larger than " + std::to_string(kMaxPacketBytes) + " bytes, which no league packet is");
  std::vector<std::string_view> lines;
  if (!SplitLines(bytes, &lines)) return Refuse("the last line is not ended: cut short on the way?");
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (char c : lines[i])
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        return Refuse("line " + std::to_string(i + 1) + ": a control character");
  if (lines[0] != kVersion1)
    return Refuse("a packet format this quinleague does not read (" + std::string(lines[0]) + ")");
  if (lines.size() < 2 || SplitWord(lines[1]).head != "league") return Refuse("line 2: \"league\" expected");
  // Decided before the MAC is looked at: another league may sign with another key, and its packet
  // is to be told apart, not refused.
  if (SplitWord(lines[1]).rest != league) {
    PacketReading r;
    r.verdict = PacketVerdict::kForeignLeague;
    r.why = "of league " + std::string(SplitWord(lines[1]).rest);
    return r;
  }
  // Nothing more is believed before the MAC is: it covers every line
  // before its own, which must be the last.
  std::size_t end = lines.size();
  // Only the last line counts as the MAC. A mac line further up stays among the fields, where
  // ParseFields refuses it as misplaced.
  const bool has_mac = SplitWord(lines.back()).head == "mac";
  if (key) {
    if (!has_mac) return Refuse("no MAC, and this league signs its packets (key in league.cfg)");
    // Drops the last line and its LF. A full MAC line is 4 + 64 characters and the LF, 69 bytes,
    // so of a 500-byte packet the first 431 are signed.
    const std::size_t signed_bytes = bytes.size() - lines.back().size() - 1;
    if (!VerifyMac(bytes.substr(0, signed_bytes), SplitWord(lines.back()).rest, key))
      return Refuse("the MAC does not match: signed with another key, or changed on the way");
    --end;
  } else if (has_mac) {
    return Refuse("a MAC, but league.cfg sets no key: the sender's league signs its packets");
  }
  PacketReading r;
  r.packet.league = std::string(league);
  Body in(lines, 2, end);
  if (!ParseFields(in, &r.packet)) return Refuse(in.why);
  r.verdict = PacketVerdict::kPacket;
  return r;
}
