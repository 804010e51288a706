// The debug log, the date and time texts, and the DOS sharing set-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/door_api.h"
#include "fakes.h"
#include "files.h"
#include "nodes.h"
#include "platform/dos_file.h"

namespace {

// Checks the date and time texts, the debug log and the share settings on a Rig whose clock and
// BIOS settings the tests can set. WriteDebugLog is given no path: it writes into the current
// directory, and the tests read the file back byte for byte. Logging depends on
// options.DebugLogOn, so each test that expects a line or an error switches it on first. Where no
// time is set, the lines carry the Rig's own 12-22-26 10:30:00.
struct DateCase {
  int y, mo, d, h, mi, s, hs;
  const char* date;
  const char* time;
};

TEST(DateTimeText, TwoDigitsEachJoinedWithDashAndColon) {
  // The year keeps its last two digits, so 2000 gives 00 and 1992 gives 92. Hundredths are
  // dropped, not rounded: 23:59:59 with 99 hundredths stays 23:59:59.
  const DateCase cases[] = {
      {2001, 1, 9, 7, 5, 9, 0, "01-09-01", "07:05:09"},       {1992, 2, 3, 0, 0, 0, 0, "02-03-92", "00:00:00"},
      {2026, 12, 22, 23, 59, 59, 99, "12-22-26", "23:59:59"}, {2000, 10, 31, 12, 30, 5, 50, "10-31-00", "12:30:05"},
      {2099, 7, 4, 9, 10, 11, 0, "07-04-99", "09:10:11"},
  };
  for (const DateCase& c : cases) {
    Rig r;
    r.clock.Set(c.y, c.mo, c.d, c.h, c.mi, c.s, c.hs);
    EXPECT_EQ(DateText(r.door), c.date);
    EXPECT_EQ(TimeText(r.door), c.time);
  }
}

// The order of the members matters: d refers into r, so r has to be built before it.
class DebugLog : public ::testing::Test {
 protected:
  TempDir tmp;
  Rig r;
  Door& d = r.door;
};

TEST_F(DebugLog, OffWritesNothing) {
  WriteDebugLog(d, "Looking for door.sys");
  EXPECT_FALSE(tmp.Has("KV_Debug.Log"));
}

TEST_F(DebugLog, LinesAreDateTimeAndMessageAppendedWithCrLf) {
  d.options.DebugLogOn = true;
  r.clock.Set(2001, 1, 9, 7, 5, 9);
  WriteDebugLog(d, "first");
  // 61000 milliseconds carry 07:05:09 over the minute to 07:06:10. The empty message still gets
  // its line, ending in the three separating blanks.
  r.clock.Advance(61000);
  WriteDebugLog(d, "");
  EXPECT_EQ(tmp.Read("KV_Debug.Log"), "01-09-01  07:05:09   first\r\n01-09-01  07:06:10   \r\n");
}

TEST_F(DebugLog, AnExistingLogIsNeverTruncated) {
  tmp.Write("kv_debug.log", "older line\r\n");
  d.options.DebugLogOn = true;
  WriteDebugLog(d, "newer");
  EXPECT_EQ(tmp.Read("kv_debug.log"), "older line\r\n12-22-26  10:30:00   newer\r\n");
  EXPECT_FALSE(tmp.Has("KV_Debug.Log")) << "the one log, whatever the case of its name";
}

TEST_F(DebugLog, MessagesAreCutTo255Characters) {
  d.options.DebugLogOn = true;
  // The limit counts the message alone. The 21 characters of date, time and blanks come on top,
  // then CR and LF.
  WriteDebugLog(d, std::string(300, 'm'));
  EXPECT_EQ(tmp.Read("KV_Debug.Log"), "12-22-26  10:30:00   " + std::string(255, 'm') + "\r\n");
}

TEST_F(DebugLog, ALogThatCannotBeWrittenIsARunTimeError) {
  d.options.DebugLogOn = true;
  tmp.Write("KV_Debug.Log/x", "");  // a directory of that name
  EXPECT_EQ(r.Ends([&] { WriteDebugLog(d, "m"); }), 1000 + 5);
}

TEST(DebugLogGone, ACurrentDirectoryThatIsGoneIsARunTimeError) {
  TempDir outer;
  outer.Write("gone/.keep", "");
  // The process must enter the directory before removing it, and the file in it must go first, as
  // rmdir takes only an empty directory.
  ASSERT_EQ(chdir((outer / "gone").c_str()), 0);
  ASSERT_EQ(unlink((outer / "gone/.keep").c_str()), 0);
  ASSERT_EQ(rmdir((outer / "gone").c_str()), 0);
  Rig r;
  r.door.options.DebugLogOn = true;
  EXPECT_EQ(r.Ends([&] { WriteDebugLog(r.door, "m"); }), 1000 + 2);
  ASSERT_EQ(chdir(outer.path().c_str()), 0);
}

TEST(DebugLogNodes, NodesStartingAtOnceAllKeepTheirLines) {
  // Several nodes trace their start in the same moment into a log that is
  // not there yet: no line may be lost.
  constexpr int kNodes = 12;
  for (int round = 0; round < 30; ++round) {
    TempDir tmp;
    NodesAtOnce(kNodes, [](Door& d, int n) {
      d.options.DebugLogOn = true;
      WriteDebugLog(d, "node " + std::to_string(n - 1));
    });
    const std::string log = tmp.Read("KV_Debug.Log");
    // The blanks before and the CR LF after keep "node 1" from matching within "node 11".
    for (int n = 0; n < kNodes; ++n)
      ASSERT_NE(log.find("   node " + std::to_string(n) + "\r\n"), std::string::npos) << "round " << round << "\n"
                                                                                      << log;
    // Twelve lines of 29 bytes, plus one byte each for the two-digit nodes 10 and 11, make 350. An
    // exact size also rules out doubled or torn lines.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kNodes) * std::string("12-22-26  10:30:00   node 0\r\n").size() +
                              (kNodes > 10 ? kNodes - 10 : 0));
  }
}

TEST(ShareSetUp, RetryCountAndOpenModeOnlyWithShare) {
  Rig r;
  EXPECT_TRUE(ShareInstalled(r.door));
  r.sys.bios.share.file_mode = 0x02;
  r.door.share_installed = true;
  SetShareRetry(r.door, 200, 100);
  EXPECT_EQ(r.sys.bios.share.pause, 200);
  EXPECT_EQ(r.sys.bios.share.retries, 100);
  EXPECT_EQ(r.sys.bios.share.file_mode, dosmode::kReadWriteDenyNone);

  Rig without;
  without.door.share_installed = false;
  const ShareSettings before = without.sys.bios.share;
  SetShareRetry(without.door, 200, 100);
  EXPECT_EQ(without.sys.bios.share.pause, before.pause);
  EXPECT_EQ(without.sys.bios.share.retries, before.retries);
  EXPECT_EQ(without.sys.bios.share.file_mode, before.file_mode);
}

}  // namespace
