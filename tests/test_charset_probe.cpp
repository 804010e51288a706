// The character-set probe of an auto: line: the terminal's cursor report
// read among other bytes, and the probe's answer and its deadline, exact
// to the millisecond on a clock passed in.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset_probe.h"

namespace {

TEST(CursorReportTest, ColumnOfAReportAmongOtherBytes) {
  // A column of -1 means that a report is expected but its exact column is not checked, only that
  // it does not count as UTF-8. Where whole is false the column is not looked at.
  struct Case {
    const char* what;
    std::string in;
    bool whole;
    int column;
  };
  // A column left out counts as 1, while a report without the semicolon is no report. A new escape
  // drops a sequence that was cut short and starts again.
  const Case cases[] = {
      {"plain", "\x1b[1;2R", true, 2},
      {"cp437 terminal", "\x1b[5;3R", true, 3},
      {"keys before it", "ab\x1b[24;80R", true, 80},
      {"omitted column", "\x1b[3;R", true, 1},
      {"no column", "\x1b[3R", false, 0},
      {"cut short then whole", "\x1b[1;\x1b[1;2R", true, 2},
      {"garbage", "\x1b[xyz;2R", false, 0},
      {"huge numbers", "\x1b[99999999;99999999R", true, -1},
  };
  for (const Case& c : cases) {
    CursorReport r;
    bool whole = false;
    // Once a report is whole, the || stops any further Feed, so column() still belongs to that
    // report.
    for (char ch : c.in) whole = whole || r.Feed(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(whole, c.whole) << c.what;
    if (c.whole && c.column >= 0) {
      EXPECT_EQ(r.column(), c.column) << c.what;
    }
    if (c.column < 0) {
      EXPECT_FALSE(ProbeColumnMeansUtf8(r.column())) << c.what;
    }
  }
}

// Feeds `bytes` to the probe in pieces of `piece`; whether it answered.
bool FeedInPieces(CharsetProbe& p, const std::string& bytes, std::size_t piece) {
  // A piece of 0 would never advance, so it must be at least 1. The last piece may be shorter, as
  // substr stops at the end; empty input feeds nothing.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    p.Feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  }
  return p.answered();
}

TEST(CharsetProbeTest, TheAnswerChoosesInAnyPieces) {
  struct Case {
    const char* what;
    std::string answer;
    bool answered;
    bool utf8;
  };
  // Column 2 means UTF-8 and column 3 code page 437. The first whole report decides, so a later
  // one with column 2 changes nothing.
  const Case cases[] = {
      {"UTF-8 terminal", "\x1b[1;2R", true, true},
      {"code page 437 terminal", "\x1b[1;3R", true, false},
      {"keys around the answer", "q\x1b[7;2Rw", true, true},
      {"a second report is not read", "\x1b[1;3R\x1b[1;2R", true, false},
      {"no answer", "", false, false},
      {"garbage", "\x1b[?;x\x1b[R junk\x1b[", false, false},
  };
  for (const Case& c : cases) {
    // Single bytes and threes cut the report inside its sequence, and the last size hands it over
    // in one go. The + 1 keeps that size above zero for the empty answer.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.answer.size() + 1}) {
      CharsetProbe p(1000);
      EXPECT_EQ(FeedInPieces(p, c.answer, piece), c.answered) << c.what << ", pieces of " << piece;
      EXPECT_EQ(p.Utf8(), c.utf8) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(CharsetProbeTest, TheWaitEndsAtItsDeadline) {
  CharsetProbe p(1000);
  EXPECT_EQ(p.MsLeft(1000), CharsetProbe::kWaitMs);
  // The deadline is the start time plus kWaitMs: one millisecond before it 1 is left, at it 0, and
  // later it stays at 0.
  EXPECT_EQ(p.MsLeft(1000 + CharsetProbe::kWaitMs - 1), 1);
  EXPECT_EQ(p.MsLeft(1000 + CharsetProbe::kWaitMs), 0);
  EXPECT_EQ(p.MsLeft(99999), 0);
  // The second argument replaces the default wait, so the deadline is 0 + 20 and 15 ms are left at
  // 5.
  CharsetProbe shorter(0, 20);
  EXPECT_EQ(shorter.MsLeft(5), 15);
  EXPECT_FALSE(shorter.Utf8()) << "no answer reads code page 437";
}

}  // namespace
