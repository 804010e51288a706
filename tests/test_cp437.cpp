#include <gtest/gtest.h>

#include "platform/cp437.h"

TEST(Cp437, GlyphsAndReverse) {
  EXPECT_EQ(Cp437ToUnicode(0xC9), 0x2554u);  // double box top-left
  EXPECT_EQ(Cp437ToUnicode(0x01), 0x263Au);  // control bytes are glyphs too
  EXPECT_EQ(Cp437ToUnicode(0x00), 0x0000u);
  for (int b = 0x80; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b) << b;
  EXPECT_EQ(UnicodeToCp437('\r'), '\r');
  EXPECT_EQ(UnicodeToCp437(0x4E2D), -1);  // no glyph for it
}
