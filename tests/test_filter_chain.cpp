// The filters of one line in their order: the character set above telnet,
// and the level below the character set where the probe's own bytes pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/filter_chain.h"
#include "platform/line_transport.h"

using namespace std::string_literals;

namespace {

std::string Encode(FilterChain& c, const std::string& bytes, std::size_t level = 0) {
  std::string out;
  for (char b : bytes) {
    std::uint8_t enc[FilterChain::kMaxLineBytes];
    const std::size_t n = c.Encode(static_cast<std::uint8_t>(b), enc, level);
    out.append(reinterpret_cast<const char*>(enc), n);
  }
  return out;
}

std::string Decode(FilterChain& c, const std::vector<std::string>& reads, std::size_t level = 0) {
  std::vector<std::uint8_t> out;
  for (const std::string& r : reads) c.Decode(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), out, level);
  return std::string(out.begin(), out.end());
}

FilterChain For(const std::string& value) { return FilterChain(ParsePortSpec(value + "stdio")); }

TEST(FilterChainTest, WhatEachPortValuePutsOnTheLine) {
  FilterChain plain = For("");
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(plain.charset(), nullptr);
  EXPECT_EQ(plain.below_charset(), 0u);
  EXPECT_EQ(Encode(plain, "\xFF\x18"s), "\xFF\x18"s);

  FilterChain telnet = For("telnet:");
  EXPECT_EQ(telnet.charset(), nullptr);
  EXPECT_EQ(Encode(telnet, "a\xFF"s), "a\xFF\xFF"s);

  FilterChain utf8 = For("utf8:telnet:");
  ASSERT_NE(utf8.charset(), nullptr);
  EXPECT_TRUE(utf8.charset()->on());
  EXPECT_EQ(utf8.below_charset(), 1u);
  EXPECT_EQ(Encode(utf8, "\x18\xFF"s), "\xE2\x86\x91\xC2\xA0"s) << "no 255 reaches telnet";

  // Until its probe answers, an auto: line's character set passes bytes
  // unchanged, and telnet below it doubles a 255.
  FilterChain probing = For("auto:telnet:");
  ASSERT_NE(probing.charset(), nullptr);
  EXPECT_FALSE(probing.charset()->on());
  EXPECT_EQ(Encode(probing, "\x18\xFF"s), "\x18\xFF\xFF"s);
  probing.charset()->set_on(true);
  EXPECT_EQ(Encode(probing, "\x18"s), "\xE2\x86\x91"s);
}

// Below the character set the probe's UTF-8 character goes out as it is
// and the answer comes back untranslated, with telnet's commands gone.
TEST(FilterChainTest, BelowTheCharacterSetOnlyTelnetActs) {
  FilterChain c = For("utf8:telnet:");
  EXPECT_EQ(Encode(c, "\r\xC3\xA9\x1b[6n"s, c.below_charset()), "\r\xC3\xA9\x1b[6n"s);
  EXPECT_EQ(Encode(c, "\xC3"s), "\xE2\x94\x9C"s) << "the same byte from the door is a glyph";
  EXPECT_EQ(Decode(c, {"\xFF\xFB\x01\xC3\xA9\xFF\xFF"s}, c.below_charset()), "\xC3\xA9\xFF"s);
  EXPECT_EQ(Decode(c, {"\xC3\xA9"s}), "\x82"s);
}

// Each filter keeps its state across reads: a command or a character cut
// between two reads is whole.
TEST(FilterChainTest, PiecesCutAnywhereComeUpWhole) {
  const std::string line = "\xFF\xFA\x18xterm\xFF\xF0\xC3\xA9\r\0z\xE2\x96\x91"s;
  FilterChain whole = For("utf8:telnet:");
  const std::string want = Decode(whole, {line});
  EXPECT_EQ(want, "\x82\rz\xB0"s);
  for (std::size_t cut = 1; cut < line.size(); ++cut) {
    FilterChain c = For("utf8:telnet:");
    EXPECT_EQ(Decode(c, {line.substr(0, cut), line.substr(cut)}), want) << "cut at " << cut;
  }
}

}  // namespace
