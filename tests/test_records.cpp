// The records byte for byte: the 787-byte configuration record and the
// 41-byte player record that the player and high-score files are made of.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/config_record.h"
#include "game/records.h"

namespace {

// Load takes a pointer to unsigned bytes, so callers keep the returned vector in a variable while
// it reads. A char of '\xFF' arrives as 255.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A length-prefixed field as the file holds it: length, text, zeros.
std::string Field(const std::string& text, std::size_t capacity) {
  // One byte for the length, then capacity bytes for the text, so a field is capacity + 1 long:
  // 256 for the configuration texts, 33 for a player name.
  std::string f(1, static_cast<char>(text.size()));
  f += text;
  f.resize(capacity + 1, '\0');
  return f;
}

// The idle minutes come in as two separate bytes, so the expected byte order is stated by each
// test and not computed by the same kind of code that is being tested.
std::string ConfigBytes(const std::array<std::uint8_t, 16>& colors, const std::string& bbs, std::uint8_t idle_lo,
                        std::uint8_t idle_hi, std::uint8_t status, const std::string& ansi, const std::string& ascii) {
  std::string b(colors.begin(), colors.end());
  b += Field(bbs, 255);
  b += static_cast<char>(idle_lo);
  b += static_cast<char>(idle_hi);
  b += static_cast<char>(status);
  b += Field(ansi, 255);
  b += Field(ascii, 255);
  return b;
}

// --------------------------------------------------------- configuration

TEST(ConfigRecordBytes, StoredAtTheDocumentedOffsets) {
  ConfigRecord c;
  // Slot n gets n + 100, a different value for each slot, so swapped or shifted slots show: slot 1
  // puts 101 at byte 0.
  for (int slot = 1; slot <= 16; ++slot) c.set_color(slot, static_cast<std::uint8_t>(slot + 100));
  c.BbsName = "The Board";
  // The two halves differ, which makes a swapped byte order visible.
  c.IdleMinutes = 0x1234;
  c.StatusLineOn = 1;
  c.AnsiBulletinName = "C:\\BBS\\HOF.ANS";
  c.AsciiBulletinName = "HOF.ASC";
  const auto b = c.Store();
  ASSERT_EQ(b.size(), 787u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(b[i], i + 101) << "slot " << i + 1 << " is the byte at " << i;
  // Byte 16 is the length of the board name and its text starts at 17. The field ends at 16 + 256
  // = 272, where the idle minutes begin.
  EXPECT_EQ(b[16], 9);
  EXPECT_EQ(std::string(b.begin() + 17, b.begin() + 26), "The Board");
  EXPECT_EQ(b[272], 0x34) << "little-endian";
  EXPECT_EQ(b[273], 0x12);
  EXPECT_EQ(b[274], 1);
  // 275 is 272 plus two bytes of minutes and one of status; 256 further on, at 531, comes the
  // length of the second bulletin name.
  EXPECT_EQ(b[275], 14);
  EXPECT_EQ(std::string(b.begin() + 276, b.begin() + 290), "C:\\BBS\\HOF.ANS");
  EXPECT_EQ(b[531], 7);
  EXPECT_EQ(std::string(b.begin() + 532, b.begin() + 539), "HOF.ASC");
  // Behind each text: nothing but zeros.
  EXPECT_EQ(std::string(b.begin() + 26, b.begin() + 272), std::string(246, '\0'));
  EXPECT_EQ(std::string(b.begin() + 290, b.begin() + 531), std::string(241, '\0'));
  EXPECT_EQ(std::string(b.begin() + 539, b.end()), std::string(248, '\0'));
}

TEST(ConfigRecordBytes, LoadedFromTheDocumentedOffsets) {
  std::array<std::uint8_t, 16> colors{};
  // Falling values: byte i holds 15 - i and belongs to slot i + 1, so slot n reads 16 - n.
  for (std::size_t i = 0; i < 16; ++i) colors[i] = static_cast<std::uint8_t>(15 - i);
  // FE FF is 0xFFFE, low byte first, and must come out as -2 and not 65534.
  const std::string file = ConfigBytes(colors, "Night Owl", 0xFE, 0xFF, 1, "A.ANS", "B.ASC");
  ASSERT_EQ(file.size(), 787u);
  const auto bytes = Bytes(file);
  const ConfigRecord c = ConfigRecord::Load(bytes.data());
  for (int slot = 1; slot <= 16; ++slot) EXPECT_EQ(c.color(slot), 16 - slot);
  EXPECT_EQ(c.BbsName.str(), "Night Owl");
  EXPECT_EQ(c.IdleMinutes, -2) << "16-bit signed";
  EXPECT_EQ(c.StatusLineOn, 1);
  EXPECT_EQ(c.AnsiBulletinName.str(), "A.ANS");
  EXPECT_EQ(c.AsciiBulletinName.str(), "B.ASC");
}

TEST(ConfigRecordBytes, BytesBehindATextCarryNoMeaning) {
  std::string file = ConfigBytes({}, "Short", 3, 0, 0, "X.ANS", "Y.ASC");
  // Each loop starts after the length byte and the five characters of its text and stops where the
  // field ends, so the lengths and the neighbouring fields stay intact.
  for (std::size_t i = 16 + 1 + 5; i < 272; ++i) file[i] = 'g';
  for (std::size_t i = 275 + 1 + 5; i < 531; ++i) file[i] = static_cast<char>(0xFF);
  for (std::size_t i = 531 + 1 + 5; i < 787; ++i) file[i] = '\x1b';
  const auto bytes = Bytes(file);
  const ConfigRecord c = ConfigRecord::Load(bytes.data());
  EXPECT_EQ(c.BbsName.str(), "Short");
  EXPECT_EQ(c.AnsiBulletinName.str(), "X.ANS");
  EXPECT_EQ(c.AsciiBulletinName.str(), "Y.ASC");
  EXPECT_EQ(c.IdleMinutes, 3);
  // Stored again, the garbage is gone.
  const auto again = c.Store();
  // Store must fill the rest of each field with zeros of its own and not carry over what was
  // loaded.
  EXPECT_EQ(std::string(again.begin(), again.end()), ConfigBytes({}, "Short", 3, 0, 0, "X.ANS", "Y.ASC"));
}

TEST(ConfigRecordBytes, FullLengthTextsFillTheirFields) {
  const std::string bbs(255, 'B'), ansi(255, 'N'), ascii(255, 'S');
  // At 255 characters a field has no padding left, so an offset wrong by one would pull in a byte
  // of the next field. The minutes 00 80 are 0x8000, the lowest 16-bit value.
  const std::string file = ConfigBytes({}, bbs, 0, 0x80, 0, ansi, ascii);
  const auto bytes = Bytes(file);
  const ConfigRecord c = ConfigRecord::Load(bytes.data());
  EXPECT_EQ(c.BbsName.str(), bbs);
  EXPECT_EQ(c.AnsiBulletinName.str(), ansi);
  EXPECT_EQ(c.AsciiBulletinName.str(), ascii);
  EXPECT_EQ(c.IdleMinutes, -32768);
  const auto again = c.Store();
  EXPECT_EQ(std::string(again.begin(), again.end()), file);
}

TEST(ConfigRecordBytes, DefaultsAreTheDocumentedOnes) {
  const ConfigRecord c = ConfigDefaults();
  // Written out by hand: a default changed in the program must be changed here as well, on
  // purpose.
  const std::array<std::uint8_t, 16> colors = {10, 8, 8, 12, 15, 9, 15, 1, 8, 15, 9, 15, 15, 15, 15, 1};
  const auto b = c.Store();
  EXPECT_EQ(std::string(b.begin(), b.end()),
            ConfigBytes(colors, "Your BBS Name", 3, 0, 0, "Quinhigh.ans", "Quinhigh.asc"));
}

TEST(ConfigRecordBytes, SlotLabels) {
  // The empty entry at index 0 lets the slot number index the table directly.
  const char* labels[17] = {"",
                            "Quintle Logo",
                            "ScoreBoard Liner",
                            "Stat Box",
                            "Avg.....",
                            "High....",
                            "Games...",
                            "ScoreCard",
                            "Die Back Color",
                            "Instruction Box",
                            "BBS Name",
                            "Player Name",
                            "Instructions",
                            "Pointer to Dice",
                            "Dice Highlight",
                            "Die Dot Color",
                            "Score Highlight"};
  for (int slot = 1; slot <= 16; ++slot) EXPECT_STREQ(SlotLabel(slot), labels[slot]) << slot;
  // Slots outside 1 to 16 give an empty string, which callers can print, and not a null pointer.
  EXPECT_STREQ(SlotLabel(0), "");
  EXPECT_STREQ(SlotLabel(17), "");
}

// ----------------------------------------------------------------- player

std::string PlayerBytes(const std::string& name_field, std::uint32_t points, std::uint16_t games, std::uint16_t best) {
  // The name field comes ready made, so a test can pass a length byte or padding that Field would
  // not produce. With 33 bytes of name, 4 of points and 2 each for games and best score, the
  // record is 41 bytes.
  std::string b = name_field;
  // Lowest byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) b += static_cast<char>(points >> (8 * i));
  b += static_cast<char>(games);
  b += static_cast<char>(games >> 8);
  b += static_cast<char>(best);
  b += static_cast<char>(best >> 8);
  return b;
}

// Every number is given twice, as the signed value the record holds and as the unsigned bits
// expected on disk, so negative values need no conversion in the test: -2 points are 0xFFFFFFFE.
struct PlayerCase {
  const char* what;
  std::string name;
  std::int32_t points;
  std::int16_t games;
  std::int16_t best;
  std::uint32_t points_bits;
  std::uint16_t games_bits, best_bits;
};

TEST(PlayerRecordBytes, StoredAndLoadedLittleEndian) {
  const PlayerCase cases[] = {
      {"fresh", "Al", 0, 0, 0, 0, 0, 0},
      {"ordinary", "Jane Doe", 0x01020304, 0x0506, 375, 0x01020304, 0x0506, 375},
      {"largest", std::string(32, 'z'), 0x7FFFFFFF, 0x7FFF, 0x7FFF, 0x7FFFFFFF, 0x7FFF, 0x7FFF},
      {"negative", "Wrapped", -2, -1, -32768, 0xFFFFFFFE, 0xFFFF, 0x8000},
      {"empty name", "", 7, 1, 7, 7, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRecord r;
    r.Name = c.name;
    r.TotalPoints = c.points;
    r.GamesPlayed = c.games;
    r.BestScore = c.best;
    std::uint8_t out[PlayerRecord::kSize];
    // Filled beforehand so that a byte Store leaves unwritten, such as the padding behind a short
    // name, shows up as 0xAA.
    std::fill(std::begin(out), std::end(out), 0xAA);
    r.Store(out);
    const std::string expected = PlayerBytes(Field(c.name, 32), c.points_bits, c.games_bits, c.best_bits);
    ASSERT_EQ(expected.size(), 41u);
    EXPECT_EQ(std::string(std::begin(out), std::end(out)), expected);
    const auto bytes = Bytes(expected);
    // The same expected bytes are loaded back, so reading is checked against the layout and not
    // merely against Store.
    EXPECT_EQ(PlayerRecord::Load(bytes.data()), r);
  }
}

TEST(PlayerRecordBytes, ANameLongerThan32IsCutOnAssignment) {
  PlayerRecord r;
  r.Name = std::string(40, 'n');
  EXPECT_EQ(r.Name.size(), 32u);
  std::uint8_t out[PlayerRecord::kSize];
  r.Store(out);
  // The stored length is that of the cut name. A 40 here would claim more text than the field has
  // room for.
  EXPECT_EQ(out[0], 32);
}

TEST(PlayerRecordBytes, LengthBeyondTheCapacityIsReadAsTheCapacity) {
  // 33 is the first length too large for the field and 255 the largest a byte can hold.
  for (int len : {33, 100, 255}) {
    SCOPED_TRACE(len);
    std::string field(1, static_cast<char>(len));
    field += std::string(32, 'Q');
    // The numbers right behind the name must not become part of it.
    const auto bytes = Bytes(PlayerBytes(field, 0x41414141, 0x4242, 0x4343));
    const PlayerRecord r = PlayerRecord::Load(bytes.data());
    EXPECT_EQ(r.Name.str(), std::string(32, 'Q'));
    // The numbers are found at their fixed place behind the 33-byte field, whatever the length
    // byte claims.
    EXPECT_EQ(r.TotalPoints, 0x41414141);
    EXPECT_EQ(r.GamesPlayed, 0x4242);
    EXPECT_EQ(r.BestScore, 0x4343);
  }
}

TEST(PlayerRecordBytes, BytesBehindTheNameCarryNoMeaning) {
  std::string field = Field("Bob", 32);
  // Index 4 is the first byte after the length and the three letters of Bob.
  for (std::size_t i = 4; i < field.size(); ++i) field[i] = static_cast<char>(0xC0 + i);
  const auto bytes = Bytes(PlayerBytes(field, 10, 1, 10));
  const PlayerRecord r = PlayerRecord::Load(bytes.data());
  EXPECT_EQ(r.Name.str(), "Bob");
  PlayerRecord clean;
  clean.Name = "Bob";
  clean.TotalPoints = 10;
  clean.GamesPlayed = 1;
  clean.BestScore = 10;
  // Equal to a record that never saw the garbage, so comparing players does not depend on
  // leftovers in the file.
  EXPECT_EQ(r, clean);
}

TEST(PlayerRecordBytes, NamesCompareExactly) {
  PlayerRecord a, b;
  a.Name = "Jane Doe";
  b.Name = "JANE DOE";
  EXPECT_FALSE(a == b) << "upper and lower case are different players";
  // One trailing space is enough to make another name; nothing is trimmed before comparing.
  b.Name = "Jane Doe ";
  EXPECT_FALSE(a == b) << "lengths differ";
}

TEST(HighScoreTableBytes, AFreeEntryIsAllZerosOnDisk) {
  std::uint8_t out[PlayerRecord::kSize];
  // Starting from 0x55 proves that the zeros are written by Store and were not there before.
  std::fill(std::begin(out), std::end(out), 0x55);
  PlayerRecord{}.Store(out);
  EXPECT_EQ(std::string(std::begin(out), std::end(out)), std::string(41, '\0'));
}

}  // namespace
