// League packets: what the writer makes the reader takes back exactly, a
// key signs them, and everything else a packet could be is refused for a
// reason the sysop can act on.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "league/league_config.h"
#include "league/league_packet.h"
#include "league_fixtures.h"

namespace {

// The packet functions take the key as raw bytes, so the digits go through the parser of
// league.cfg. A key alone would be refused there, hence the complete hub around it. The array is
// returned by value and outlives the configuration it came from.
std::array<unsigned char, kLeagueKeyBytes> KeyBytes(const std::string& hex) {
  return ParsedLeagueConfig(
             "league = TEST\naddress = 21:1/100@fsxnet\nmembers = 21:1/101\noutbound = /o\ninbound = /i\n"
             "key = " +
             hex + "\n")
      .key;
}

// The text must be a valid address: the result is dereferenced without a check.
FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

// The month is the one both packets below carry. A packet's text has a single month line, so a
// board of another month could not come back equal from the reader.
LeagueBoard Board(const char* address, const char* name, std::vector<LeagueEntry> entries) {
  return {Addr(address), name, {2027, 1}, std::move(entries)};
}

LeaguePacket BoardPacket() {
  LeaguePacket p;
  p.kind = PacketKind::kBoard;
  p.league = "TEST";
  p.from = Addr("21:1/101@fsxnet");
  p.to = Addr("21:1/100@fsxnet");
  p.seq = 7;
  p.month = {2027, 1};
  p.boards[p.from] = Board("21:1/101@fsxnet", "Alpha 100%", {{"Jane Doe", 301}, {"Bob", 250}, {"Bob", 250}});
  return p;
}

// Two boards share the best score, 301, so the order of equal rows can be tested. With two rows
// each the table has four, well under the limit of ten.
LeaguePacket TablePacket() {
  LeaguePacket p;
  p.kind = PacketKind::kTable;
  p.league = "TEST";
  p.from = Addr("21:1/100@fsxnet");
  p.to = Addr("21:1/102@fsxnet");
  p.seq = 12;
  p.month = {2027, 1};
  p.boards[Addr("21:1/101@fsxnet")] = Board("21:1/101@fsxnet", "Alpha", {{"Jane Doe", 301}, {"Bob", 200}});
  p.boards[Addr("21:1/102@fsxnet")] = Board("21:1/102@fsxnet", "Beta", {{"Ann", 301}, {"Cy", 250}});
  return p;
}

void ExpectSame(const LeaguePacket& a, const LeaguePacket& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.league, b.league);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.seq, b.seq);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.boards, b.boards);
}

// Changes the first place only. A pattern that is not there throws, because a case would otherwise
// hand the reader an unchanged packet and blame the reader for taking it.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the packet: " + from);
  return s.replace(at, from.size(), to);
}

class LeaguePacketTest : public ::testing::Test {
 protected:
  // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure.
  // Since this runs before each test, 1 is as good as 0.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  const std::array<unsigned char, kLeagueKeyBytes> key_ = KeyBytes(kLeagueKey);
  const std::array<unsigned char, kLeagueKeyBytes> other_ = KeyBytes(kOtherLeagueKey);
};

}  // namespace

TEST_F(LeaguePacketTest, WhatTheWriterMakesTheReaderTakesBack) {
  // Each kind goes through unsigned and signed. The cast on nullptr is needed because a braced
  // list in a loop must have one type, and nullptr has a type of its own.
  for (const LeaguePacket& p : {BoardPacket(), TablePacket()})
    for (const unsigned char* key : {static_cast<const unsigned char*>(nullptr), key_.data()}) {
      SCOPED_TRACE(std::string(p.kind == PacketKind::kBoard ? "board" : "table") + (key ? ", signed" : ""));
      const std::string bytes = FormatPacket(p, key);
      const PacketReading r = ReadPacket(bytes, "TEST", key);
      ASSERT_EQ(r.verdict, PacketVerdict::kPacket) << r.why << "\n" << bytes;
      ExpectSame(r.packet, p);
      // Writing the packet read gives the same bytes again, so nothing in the text was lost or
      // read more loosely than it is written.
      EXPECT_EQ(FormatPacket(r.packet, key), bytes);
    }
}

TEST_F(LeaguePacketTest, TheTablesRowsAreBestFirstEqualScoresByBoard) {
  const std::string bytes = FormatPacket(TablePacket(), nullptr);
  const std::string rows = bytes.substr(bytes.find("row "));
  EXPECT_EQ(rows,
            "row 301 21:1/101@fsxnet Jane Doe\n"
            "row 301 21:1/102@fsxnet Ann\n"
            "row 250 21:1/102@fsxnet Cy\n"
            "row 200 21:1/101@fsxnet Bob\n");
  EXPECT_NE(bytes.find("board 21:1/101@fsxnet Alpha\nboard 21:1/102@fsxnet Beta\n"), std::string::npos);
}

TEST_F(LeaguePacketTest, ASignedPacketChangedOrSignedOtherwiseIsRefused) {
  const std::string good = FormatPacket(BoardPacket(), key_.data());
  // The MAC is the last line, so this runs to the end of the packet, line end included. One case
  // below keeps its first 40 characters, "mac " and 36 of the value.
  const std::string mac_line = good.substr(good.find("mac "));
  struct Case {
    const char* what;
    std::string bytes;
    const unsigned char* key;
    const char* why;
  };
  std::string flipped = good;
  // 'J' is 0x4a and becomes 0x4b, 'K'. The packet stays well formed, with a name as good as the
  // old one, so only the MAC can tell that it was changed.
  flipped[flipped.find("Jane")] ^= 0x01;  // "Kane"
  // The MAC must be the last line: a row added after it makes the packet count as one without a
  // MAC. The last case is the other way round, where the reader has no key. It refuses what it
  // cannot check and does not read the packet as if it were unsigned.
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, key_.data(), "the MAC does not match"},
      {"another key", FormatPacket(BoardPacket(), other_.data()), key_.data(), "the MAC does not match"},
      {"no MAC", FormatPacket(BoardPacket(), nullptr), key_.data(), "no MAC, and this league signs"},
      {"a MAC cut short", Replace(good, mac_line, mac_line.substr(0, 40) + "\n"), key_.data(),
       "the MAC does not match"},
      {"a line after the MAC", good + "row 1 21:1/101@fsxnet X\n", key_.data(), "no MAC"},
      {"a MAC where no key is set", good, nullptr, "a MAC, but league.cfg sets no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PacketReading r = ReadPacket(c.bytes, "TEST", c.key);
    EXPECT_EQ(r.verdict, PacketVerdict::kRefused);
    EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
  }
}

TEST_F(LeaguePacketTest, AnythingTheWriterWouldNotMakeIsRefused) {
  // The packets here are unsigned and read without a key. With a MAC the changes would be refused
  // as a mismatch, and the rule each case is about would never be reached.
  const std::string good = FormatPacket(BoardPacket(), nullptr);
  const std::string table = FormatPacket(TablePacket(), nullptr);
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  LeaguePacket other_board = BoardPacket();
  // The board is replaced, but the sender stays 21:1/101, so the packet is well formed and wrong
  // only in whose games it brings.
  other_board.boards = {{Addr("21:1/103@fsxnet"), Board("21:1/103@fsxnet", "Gamma", {{"Eve", 300}})}};
  std::string eleven = table;
  // Four rows and seven more make eleven, one over the limit. A score of 1 is below the table's
  // lowest, 200, so the rows remain in order and only their number is wrong.
  for (int i = 0; i < 7; ++i) eleven += "row 1 21:1/102@fsxnet Filler\n";
  const std::vector<Case> cases = {
      {"cut short", good.substr(0, good.size() - 1), "not ended"},
      {"CR LF line ends", Replace(good, "kind board\n", "kind board\r\n"), "line 3: a control character"},
      {"a raw control code in a name", Replace(good, "Jane", "Ja\x1bne"), "line 9: a control character"},
      {"an escaped control code", Replace(good, "Jane", "Ja%1Bne"), "line 9: a row's name"},
      {"a format of another version", Replace(good, "PACKET 1", "PACKET 2"), "does not read"},
      {"fields out of order",
       Replace(good, "from 21:1/101@fsxnet\nto 21:1/100@fsxnet\n", "to 21:1/100@fsxnet\nfrom 21:1/101@fsxnet\n"),
       "line 4: \"from\" expected"},
      {"an unknown kind", Replace(good, "kind board", "kind news"), "line 3: kind"},
      {"sequence 0", Replace(good, "seq 7", "seq 0"), "line 6: seq"},
      {"a sequence with a leading zero", Replace(good, "seq 7", "seq 07"), "line 6: seq"},
      {"a sequence beyond 32 bits", Replace(good, "seq 7", "seq 4294967296"), "line 6: seq"},
      {"a month out of range", Replace(good, "month 2027-01", "month 2027-13"), "line 7: month"},
      {"an address spelt otherwise", Replace(good, "from 21:1/101@fsxnet", "from 21:1/0101@fsxnet"), "line 4: from"},
      {"a board name too long", Replace(good, "Alpha 100%25", std::string(26, 'A')), "line 8: a board's name"},
      {"a caller's name too long", Replace(good, "Jane Doe", std::string(33, 'J')), "line 9: a row's name"},
      {"an empty name", Replace(good, " Jane Doe\n", " \n"), "line 9: a row's name"},
      {"a row of a board the packet does not have", Replace(good, "row 250 21:1/101", "row 250 21:1/105"),
       "line 10: a row's board"},
      {"rows out of order", Replace(good, "row 301", "row 249"), "line 10: rows out of order"},
      {"a score out of range", Replace(good, "row 301", "row 32768"), "line 9: a row's score"},
      {"a board's packet naming another board", FormatPacket(other_board, nullptr), "one board: its sender"},
      {"a second board in a board's packet", Replace(good, "row 301", "board 21:1/102@fsxnet Other\nrow 301"),
       "one board: its sender"},
      {"boards out of order",
       Replace(table, "board 21:1/101@fsxnet Alpha\nboard 21:1/102@fsxnet Beta\n",
               "board 21:1/102@fsxnet Beta\nboard 21:1/101@fsxnet Alpha\n"),
       "line 9: boards out of address order"},
      {"a table's board without a row",
       Replace(table, "board 21:1/102@fsxnet Beta\n", "board 21:1/102@fsxnet Beta\nboard 21:1/103@fsxnet Gamma\n"),
       "21:1/103@fsxnet has no row"},
      {"eleven rows", eleven, "more than ten rows"},
      {"an unknown line at the end", good + "comment hello\n", "line 12: unknown"},
      {"larger than any packet", good + std::string(kMaxPacketBytes, 'x') + "\n", "larger than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PacketReading r = ReadPacket(c.bytes, "TEST", nullptr);
    EXPECT_EQ(r.verdict, PacketVerdict::kRefused) << c.bytes;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
  }
}

TEST_F(LeaguePacketTest, OtherFilesAndOtherLeaguesAreNotOurs) {
  const std::string good = FormatPacket(BoardPacket(), key_.data());
  EXPECT_EQ(ReadPacket("PK\x03\x04 an archive", "TEST", key_.data()).verdict, PacketVerdict::kNotOurs);
  EXPECT_EQ(ReadPacket("", "TEST", key_.data()).verdict, PacketVerdict::kNotOurs);
  // Of another league: left to that league, whatever else is in it.
  const PacketReading other = ReadPacket(Replace(good, "league TEST", "league OTHER"), "TEST", key_.data());
  // Changing the league's name also breaks the MAC, yet the verdict is not a refusal: the league
  // is looked at before the signature, so a packet for others is never judged with this league's
  // key.
  EXPECT_EQ(other.verdict, PacketVerdict::kForeignLeague);
  // "TES" is the beginning of "TEST": the whole name has to match, not a part.
  EXPECT_EQ(ReadPacket(good, "TES", key_.data()).verdict, PacketVerdict::kForeignLeague);
}

TEST_F(LeaguePacketTest, TenFullEntriesStayUnderTwoKilobytesAndTheWorstUnderTheReadersBound) {
  // Ten boards of the longest addresses and names, each with the longest
  // caller's name: the most a table can hold.
  LeaguePacket p = TablePacket();
  p.boards.clear();
  p.from = Addr("32767:32767/32767.32767@abcdefghijklmnop");
  p.to = Addr("32767:32767/32766.32767@abcdefghijklmnop");
  p.seq = UINT32_MAX;
  // A "W" is written as it is, while a "%" takes three bytes, "%25". The second round therefore
  // has names three times as long in the text, the worst the escaping can do.
  for (const std::string& fill : {std::string("W"), std::string("%")}) {
    p.boards.clear();
    for (int i = 0; i < 10; ++i) {
      FtnAddress a = Addr("32767:32767/32767.32767@abcdefghijklmnop");
      // The points run from 32767 down to 32758: ten different addresses, as the map needs to keep
      // ten boards, and each still five digits long.
      a.point -= i;
      std::string board(kLeagueBoardNameMax, fill[0]), name(kLeagueNameMax, fill[0]);
      p.boards[a] = {a, board, p.month, {{name, 375}}};
    }
    const std::string bytes = FormatPacket(p, key_.data());
    EXPECT_EQ(ReadPacket(bytes, "TEST", key_.data()).verdict, PacketVerdict::kPacket) << fill;
    if (fill == "W") {
      EXPECT_LT(bytes.size(), 2048u);
    }
    // This bound holds for both fills. The 2048 above is asked only of names that need no
    // escaping.
    EXPECT_LE(bytes.size(), kMaxPacketBytes) << "the hub must never write what its members refuse";
  }
}
