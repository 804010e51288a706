// UTF-8 encoding at the boundaries of its lengths, as the screens use it.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

TEST(Utf8Encoding, EachLengthAtItsBoundaries) {
  struct Case {
    char16_t cp;
    std::string want;
  };
  const Case cases[] = {
      {u'\0', std::string(1, '\0')},
      {u'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},  // e acute
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2591, "\xE2\x96\x91"},  // light shade
      {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::uint8_t out[kUtf8MaxBytes] = {};
    const std::size_t n = EncodeUtf8(c.cp, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), c.want) << static_cast<unsigned>(c.cp);
    std::string appended = "x";
    AppendUtf8(appended, c.cp);
    EXPECT_EQ(appended, "x" + c.want) << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
