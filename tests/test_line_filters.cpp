// The filters between the driver and the caller's line, byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line_filters.h"

namespace {

// What the filter sends for `bytes`, written one byte at a time.
std::string EncodeAll(LineFilter& f, const std::string& bytes) {
  // One buffer serves every byte, so only the first n bytes that Encode reports may be appended;
  // the rest is left over from earlier bytes. The filter belongs to the caller and keeps its state
  // between calls, which lets a sequence begin in one EncodeAll and end in another.
  std::string out;
  for (char c : bytes) {
    std::uint8_t enc[LineFilter::kMaxEncoded];
    const std::size_t n = f.Encode(static_cast<std::uint8_t>(c), enc);
    out.append(reinterpret_cast<const char*>(enc), n);
  }
  return out;
}

// What the filter delivers for `bytes`, fed in pieces of `piece` bytes.
std::string FeedAll(LineFilter& f, const std::string& bytes, std::size_t piece) {
  // This is never cleared between pieces: Feed has to add to it, not replace what is there.
  std::vector<std::uint8_t> out;
  // A piece of 0 would never move on through a text that isn't empty. The last piece may be short:
  // 3 bytes in pieces of 2 are fed as 2 and 1.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    f.Feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), out);
  }
  return std::string(out.begin(), out.end());
}

// The strings are made from literals that end at the first zero byte, so byte 0 cannot be a case
// here.
struct GlyphCase {
  const char* what;
  std::string cp437;
  std::string utf8;
};

// Code page 437 bytes and their glyphs as UTF-8 (the `display` column).
const GlyphCase kGlyphs[] = {
    {"plain text", "Roll 5", "Roll 5"},
    {"smiling face", "\x01", "\xE2\x98\xBA"},
    {"dice pointer", "\x18", "\xE2\x86\x91"},
    {"down arrow", "\x19", "\xE2\x86\x93"},
    {"right arrow", "\x1A", "\xE2\x86\x92"},
    {"tab is a circle", "\x09", "\xE2\x97\x8B"},
    {"vertical tab", "\x0B", "\xE2\x99\x82"},
    {"eighth notes", "\x0E", "\xE2\x99\xAB"},
    {"down triangle", "\x1F", "\xE2\x96\xBC"},
    {"house", "\x7F", "\xE2\x8C\x82"},
    {"C cedilla", "\x80", "\xC3\x87"},
    {"light shade", "\xB0", "\xE2\x96\x91"},
    {"sharp s", "\xE1", "\xC3\x9F"},
    {"middle dot", "\xFA", "\xC2\xB7"},
    {"black square", "\xFE", "\xE2\x96\xA0"},
    {"no-break space", "\xFF", "\xC2\xA0"},
    {"box corner and line", "\xDA\xC4\xBF", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"},
    {"controls stay controls", "\x07\x08\n\x0C\r", "\x07\x08\n\x0C\r"},
    {"colour then glyph", "\x1b[1;33;40m\xFE", "\x1b[1;33;40m\xE2\x96\xA0"},
    {"clear and home", "\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
    {"cursor position", "\x1b[12;40H\x18", "\x1b[12;40H\xE2\x86\x91"},
    {"private mode", "\x1b[?25l", "\x1b[?25l"},
    {"two-byte escape",
     "\x1b"
     "7\x18\x1b"
     "8",
     "\x1b"
     "7\xE2\x86\x91\x1b"
     "8"},
    {"charset designation", "\x1b(U\xB0", "\x1b(U\xE2\x96\x91"},
    {"escape cut by a glyph", "\x1b\xFE", "\x1b\xE2\x96\xA0"},
    {"sequence cut by a glyph", "\x1b[1;\xFE", "\x1b[1;\xE2\x96\xA0"},
};

TEST(Utf8Out, GlyphsAsUtf8ControlsAndSequencesAsTheyAre) {
  for (const GlyphCase& c : kGlyphs) {
    // A new filter for each case, so that a sequence left open by one cannot change how the next
    // is read.
    Utf8Filter f;
    EXPECT_EQ(EncodeAll(f, c.cp437), c.utf8) << c.what;
  }
}

// A sequence split between two writes is still a sequence: its letters are
// not glyphs, and what follows it is text again.
TEST(Utf8Out, SequencesSplitAcrossWrites) {
  const std::string screen = "\x1b[0;1;37;40m\x18\x1b[2J\x1b[H\xB0 \x1b[?7h\x01";
  Utf8Filter whole;
  const std::string want = EncodeAll(whole, screen);
  // The text is 28 bytes long, so the cuts run from 1 to 27 and both parts have at least one byte.
  // Cut at 1, for example, the escape byte is parted from its bracket.
  for (std::size_t cut = 1; cut < screen.size(); ++cut) {
    Utf8Filter f;
    const std::string got = EncodeAll(f, screen.substr(0, cut)) + EncodeAll(f, screen.substr(cut));
    EXPECT_EQ(got, want) << "cut at " << cut;
  }
  // The loop shows only that split and whole output agree; this pins what both must be.
  EXPECT_EQ(want, "\x1b[0;1;37;40m\xE2\x86\x91\x1b[2J\x1b[H\xE2\x96\x91 \x1b[?7h\xE2\x98\xBA");
}

TEST(Utf8Out, SwitchedOffPassesEveryByte) {
  Utf8Filter f(false);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(EncodeAll(f, all), all);
  // 256 bytes in pieces of 7 make 36 full pieces and a last one of 4.
  EXPECT_EQ(FeedAll(f, all, 7), all);
}

// Here the UTF-8 is the input and the code page 437 text the expected result, the reverse of
// GlyphCase.
struct InCase {
  const char* what;
  std::string utf8;
  std::string cp437;
};

// What has no code page 437 byte, or is not well-formed UTF-8, is dropped with nothing in its
// place, and the text after it survives. In "cut short" the Q that breaks off the character is
// itself delivered.
const InCase kTyped[] = {
    {"ascii keys", "yN 1\r", "yN 1\r"},
    {"control keys", "\x1b\x08\x03", "\x1b\x08\x03"},
    {"e acute", "\xC3\xA9", "\x82"},
    {"sharp s", "\xC3\x9F", "\xE1"},
    {"light shade", "\xE2\x96\x91", "\xB0"},
    {"up arrow glyph", "\xE2\x86\x91", "\x18"},
    {"no code page 437 form",
     "a\xE2\x82\xAC"
     "b",
     "ab"},
    {"four bytes", "\xF0\x9F\x98\x80x", "x"},
    {"overlong slash", "\xC0\xAF/", "/"},
    {"surrogate", "\xED\xA0\x80z", "z"},
    {"cut short", "\xE2\x96Q", "Q"},
    {"stray continuation", "\x80\xBFk", "k"},
    {"cursor key stays bytes", "\x1b[A", "\x1b[A"},
};

TEST(Utf8In, TypedCharactersBecomeCodePage437InAnyPieces) {
  for (const InCase& c : kTyped) {
    // Light shade, E2 96 91, is thus fed byte by byte, then as E2 96 and 91, then whole.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, c.utf8.size()}) {
      Utf8Filter f;
      EXPECT_EQ(FeedAll(f, c.utf8, piece), c.cp437) << c.what << ", pieces of " << piece;
    }
  }
}

// Every glyph the screens send comes back as its byte when typed.
TEST(Utf8In, EveryGlyphSentReadsBackAsItsByte) {
  for (int b = 1; b < 256; ++b) {
    // These six are sent as controls or begin a sequence, so they have no glyph to read back. Tab
    // (9) and vertical tab (11) stay in, because they are sent as glyphs.
    if (b == 7 || b == 8 || b == 10 || b == 12 || b == 13 || b == 27) continue;
    Utf8Filter out, in;
    const std::string sent = EncodeAll(out, std::string(1, static_cast<char>(b)));
    EXPECT_EQ(FeedAll(in, sent, 1), std::string(1, static_cast<char>(b))) << "byte " << b;
  }
}

}  // namespace
