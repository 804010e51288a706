// Door start-up: the banner, the defaults, the environment switches.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"
#include "files.h"
#include "platform/dos_file.h"

namespace {

// Gives each test its own directory, clock and door. Environment values must be set before Run,
// since DoorInit reads them.
class Init : public ::testing::Test {
 protected:
  // Returns the exit code if DoorInit ends the door, or -1 if it returns normally.
  int Run() {
    return r.Ends([&] { DoorInit(d); });
  }
  // No value removes the variable, which is not the same as setting it to an empty text.
  void Env(const char* name, std::optional<std::string> value) {
    if (value) {
      r.env[name] = *value;
    } else {
      r.env.erase(name);
    }
  }

  TempDir tmp;
  Rig r;
  Door& d = r.door;
};

// The blank after \xFE also ends the hex escape; without it the C of "Compiled" would be read as
// another hex digit.
const std::string kBanner = "\xFE Compiled Using Kavrin Version 3.2 Feb 26, 1992";

TEST_F(Init, TheBannerStandsOnRowTwoOfAClearScreen) {
  // Fills the screen with something visible first, so a cell that DoorInit failed to clear would
  // show up.
  r.sys.video.Fill('#', 0x4E);
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(r.Row(1), std::string(80, ' '));
  EXPECT_EQ(r.Row(2), kBanner + std::string(80 - kBanner.size(), ' '));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(r.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(r.sys.video.cursor_row, 3);
  EXPECT_EQ(r.sys.video.cursor_col, 1);
  EXPECT_EQ(r.fossil.sent, "") << "the banner is for the sysop only";
}

TEST_F(Init, EveryPieceOfStateGetsItsDefault) {
  // Every field below is first given a value other than its default, so a default that DoorInit
  // forgets to set is caught. A new piece of state needs a line in both halves of the test.
  DoorInfo& i = d.info;
  i.MinutesLeft = 77;
  i.Graphics = GraphicsMode::kAnsi;
  i.LocalMode = false;
  i.ComPort = 3;
  i.Security = 9;
  i.UserName = "Someone";
  i.ProgramName = "Old";
  i.NodeId = "99";
  d.IdleLimit = d.IdleCountdown = 9;
  d.remembered_slot = d.remembered_minute = 123;
  d.CurrentColor = Color::Fg(3).On(3).Blink();
  d.Snoop = false;
  d.StatusLineVisible = true;
  d.StatusPage = 4;
  d.page_top[2] = "x";
  d.page_bottom[9] = "y";
  d.fossil_present = true;
  d.ExtendedKey = d.UserKeysOn = d.WaitingForKey = true;
  d.UserHotKeys[7].key = "R";
  d.options.DropFileFormat = DropFormat::kDoor32Sys;
  d.options.ExitCallback = [] {};
  ASSERT_EQ(Run(), -1);

  // Still the full five: DoorInit makes no time check, and the first one afterwards takes a
  // minute.
  EXPECT_EQ(i.MinutesLeft, 5);
  EXPECT_EQ(i.Graphics, GraphicsMode::kPlain);
  EXPECT_TRUE(i.LocalMode);
  EXPECT_EQ(i.ComPort, 0);
  EXPECT_EQ(i.Security, 0);
  EXPECT_EQ(i.UserName.str(), "");
  EXPECT_EQ(i.ProgramName.str(), "");
  EXPECT_EQ(i.NodeId.str(), "01");
  EXPECT_EQ(d.IdleLimit, 5);
  EXPECT_EQ(d.IdleCountdown, 5);
  EXPECT_EQ(d.remembered_slot, 0);
  // Zero is also what midnight reads as, so a first check at 00:00 takes no minute, while one at
  // 10:30 does.
  EXPECT_EQ(d.remembered_minute, 0);
  EXPECT_EQ(d.CurrentColor, Color::Fg(15));
  EXPECT_TRUE(d.Snoop);
  EXPECT_FALSE(d.StatusLineVisible);
  EXPECT_EQ(d.StatusPage, 1);
  for (int p = 0; p < 10; ++p) {
    EXPECT_TRUE(d.page_top[static_cast<std::size_t>(p)].empty());
    EXPECT_TRUE(d.page_bottom[static_cast<std::size_t>(p)].empty());
  }
  EXPECT_FALSE(d.fossil_present);
  EXPECT_FALSE(d.ExtendedKey);
  EXPECT_FALSE(d.UserKeysOn);
  EXPECT_FALSE(d.WaitingForKey);
  for (const HotKey& h : d.UserHotKeys) EXPECT_TRUE(h.key.empty());
  EXPECT_EQ(d.options.DropFileFormat, DropFormat::kDorinfo);
  EXPECT_FALSE(d.options.ExitCallback);
}

struct SwitchCase {
  std::optional<std::string> value;
  bool on;
};

TEST(InitSwitches, OutbuffOnInAnyCaseBuffersOutputElseFlowControl) {
  // The whole value must match apart from case: a longer word or a leading blank leaves the switch
  // off.
  const SwitchCase cases[] = {
      {"on", true}, {"On", true},          {"ON", true},   {"oN", true},   {"YES", false},
      {"", false},  {std::nullopt, false}, {"ONE", false}, {" ON", false}, {"OFF", false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    TempDir tmp;
    Rig r;
    if (c.value) r.env["OUTBUFF"] = *c.value;
    ASSERT_EQ(r.Ends([&] { DoorInit(r.door); }), -1);
    EXPECT_EQ(r.door.OutputBuffered, c.on);
    EXPECT_EQ(r.fossil.flow_control_calls, c.on ? 0 : 1);
    // Start-up makes no FOSSIL call other than the flow-control switch: probing and opening the
    // port are left to FossilInit.
    for (const Regs& call : r.fossil.calls) {
      EXPECT_EQ(call.ah(), fossil::kFlowControl);
      EXPECT_EQ(call.al(), 0x02);  // CTS/RTS
    }
  }
}

TEST(InitSwitches, KvDebugOnInAnyCaseSwitchesTheLogOn) {
  const SwitchCase cases[] = {
      {"on", true},          {"ON", true},   {"On", true},   {"ONE", false}, {"", false},
      {std::nullopt, false}, {"off", false}, {"yes", false}, {"1", false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    TempDir tmp;
    Rig r;
    if (c.value) r.env["KV_DEBUG"] = *c.value;
    ASSERT_EQ(r.Ends([&] { DoorInit(r.door); }), -1);
    EXPECT_EQ(r.door.options.DebugLogOn, c.on);
    // The notice is wiped by the clear that comes after it.
    EXPECT_EQ(r.Row(1), std::string(80, ' '));
    EXPECT_EQ(r.Row(2).substr(0, 10), kBanner.substr(0, 10));
    // Switching the log on does not create the file yet.
    EXPECT_FALSE(tmp.Has("KV_Debug.Log"));
  }
}

TEST_F(Init, RasemMustNameADirectoryThatCanBeEntered) {
  tmp.Write("sem/.keep", "");
  // A trailing backslash or slash is accepted as well as the bare name.
  for (const std::string& ok : {tmp / "sem", tmp / "sem\\", tmp / "sem/"}) {
    Rig rig;
    rig.env["RASEM"] = ok;
    EXPECT_EQ(rig.Ends([&] { DoorInit(rig.door); }), -1) << ok;
  }
  const std::string bad = tmp / "nosem";
  Env("RASEM", bad + "\\");
  EXPECT_EQ(Run(), 6);
  EXPECT_EQ(r.Row(1).substr(0, 54), "A Directory Change error has occured trying to locate ");
  // The directory is shown without its trailing backslash, which the blank after it proves.
  EXPECT_EQ(r.Row(2).substr(0, bad.size() + 1), bad + " ");
  EXPECT_FALSE(tmp.Has("PROG_ERR.LOG")) << "ends before the exit callback write nothing";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Testing the directory must not leave the door in another one, since later files are opened
  // relative to the current directory.
  EXPECT_EQ(std::string(cwd), tmp.path());
}

TEST_F(Init, RasemHoldsFortyFiveCharacters) {
  const std::string prefix = tmp.path() + "/";
  ASSERT_LT(prefix.size(), 45u);
  // Pads the path to exactly 45 characters. With a prefix of 20 the directory's name is 25 x long,
  // while RASEM holds 80 characters and is cut back to that same path.
  const std::string kept(45 - prefix.size(), 'x');
  tmp.Write(kept + "/.keep", "");
  Env("RASEM", prefix + std::string(60, 'x'));  // no such directory, but its first 45 characters name one
  EXPECT_EQ(Run(), -1);
}

TEST_F(Init, StartDateAndTimeAreTakenNow) {
  // Single digits show that each part is padded to two; the year keeps its last two digits and the
  // final 42 is dropped.
  r.clock.Set(2001, 1, 9, 7, 5, 9, 42);
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(d.info.StartDate.str(), "01-09-01");
  EXPECT_EQ(d.info.StartTime.str(), "07:05:09");
}

TEST_F(Init, FilesAreSharedAndRetriedAsDosWasToldToDo) {
  ASSERT_EQ(Run(), -1);
  EXPECT_TRUE(d.share_installed);
  EXPECT_EQ(r.sys.bios.share.pause, 10);
  EXPECT_EQ(r.sys.bios.share.retries, 8);
  // Deny-none lets other programs keep the same files open for reading and writing.
  EXPECT_EQ(r.sys.bios.share.file_mode, dosmode::kReadWriteDenyNone);
}

TEST_F(Init, DirectWritesGoToTheColourScreenWithoutRetraceWaits) {
  // Both start out wrong, so the values checked below must come from DoorInit.
  d.video_segment = 0;
  d.retrace_wait = true;
  ASSERT_EQ(Run(), -1);
  // B800 is the segment of colour text memory, and offset 0 is its first page.
  EXPECT_EQ(d.video_segment, 0xB800);
  EXPECT_EQ(d.video_offset, 0);
  EXPECT_FALSE(d.retrace_wait);  // the display is a VGA
}

}  // namespace
