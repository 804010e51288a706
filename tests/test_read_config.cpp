// ReadConfig: what the game and quinbull take from "quintle.cfg", the
// retries while it cannot be opened, and short and long files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "diag_capture.h"
#include "door/door_api.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "platform/dos_file.h"

namespace {

// A text field takes 256 bytes whatever its text: one length byte, the text, then zeros up to the
// end. "HOF.ASC" gives the byte 7, seven letters and 248 zeros. The length has a single byte to
// live in, so a text here may have 255 characters at most.
std::string Field(const std::string& text) {
  std::string f(1, static_cast<char>(text.size()));
  f += text;
  f.resize(256, '\0');
  return f;
}

// The defaults are spelled out here and not taken from ConfigDefaults, so the tests compare the
// program's record with bytes built independently of it. A test changes the members it cares about
// and writes Bytes() to disk.
struct Cfg {
  std::array<std::uint8_t, 16> colors = {10, 8, 8, 12, 15, 9, 15, 1, 8, 15, 9, 15, 15, 15, 15, 1};
  std::string bbs = "Your BBS Name";
  std::int16_t idle = 3;
  std::uint8_t status = 0;
  std::string ansi = "Quinhigh.ans";
  std::string ascii = "Quinhigh.asc";

  // The file's bytes, built from the documented layout.
  std::string Bytes() const {
    // The order of the appends is the layout: colours at 0, board name at 16, idle minutes at 272,
    // status at 274, the two bulletin names at 275 and 531, 787 bytes in all.
    std::string b(colors.begin(), colors.end());
    b += Field(bbs);
    // Low byte first. Going through uint16_t keeps the shift below free of sign bits: -1 becomes
    // 0xFFFF and gives FF FF.
    b += static_cast<char>(static_cast<std::uint16_t>(idle) & 0xFF);
    b += static_cast<char>(static_cast<std::uint16_t>(idle) >> 8);
    b += static_cast<char>(status);
    b += Field(ansi);
    b += Field(ascii);
    return b;
  }
};

class ReadConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  Rig rig;
  Door& d = rig.door;
  GameData g;

  // The tests tell three outcomes apart by this number: -1 when ReadConfig comes back to its
  // caller, 0 when the program ends with that exit code, and 1000 plus the error number for a
  // run-time error, so 1100 for error 100.
  int Read() {
    return rig.Ends([&] { ReadConfig(d, g); });
  }
  // Time is the rig's fake clock, so waits between attempts can be checked to the exact
  // millisecond.
  std::int64_t Elapsed(std::int64_t since) const { return rig.clock.ms() - since; }
};

TEST_F(ReadConfigTest, TakesEveryField) {
  Cfg c;
  for (std::size_t i = 0; i < 16; ++i) c.colors[i] = static_cast<std::uint8_t>(i);  // slot n holds n - 1
  c.bbs = "Night Owl BBS";
  c.idle = 7;
  c.status = 1;
  c.ansi = "C:\\BBS\\HOF.ANS";
  c.ascii = "HOF.ASC";
  dir.Write("QUINTLE.CFG", c.Bytes());  // the DOS name ignores case
  const auto t0 = rig.clock.ms();
  EXPECT_EQ(Read(), -1);
  // The first attempt opens the file, so no 200 ms wait may have been spent.
  EXPECT_EQ(Elapsed(t0), 0);
  for (int slot = 1; slot <= 16; ++slot) {
    const int expected = slot == BbsNameColor ? 9 : slot - 1;
    EXPECT_EQ(g.ConfigColors[static_cast<std::size_t>(slot)], expected) << "slot " << slot;
  }
  EXPECT_EQ(g.configured_board_name.str(), "Night Owl BBS");
  EXPECT_EQ(d.IdleLimit, 7);
  EXPECT_TRUE(d.StatusLineVisible);
  EXPECT_EQ(g.config.AnsiBulletinName.str(), "C:\\BBS\\HOF.ANS");
  EXPECT_EQ(g.config.AsciiBulletinName.str(), "HOF.ASC");
}

TEST_F(ReadConfigTest, BbsNameColourZeroBecomesWhiteOtherZerosStayBlack) {
  Cfg c;
  // With every stored colour at 0, the one slot that is treated differently stands out: it must
  // read 15 while the other fifteen stay 0.
  c.colors.fill(0);
  dir.Write("quintle.cfg", c.Bytes());
  ASSERT_EQ(Read(), -1);
  for (int slot = 1; slot <= 16; ++slot)
    EXPECT_EQ(g.ConfigColors[static_cast<std::size_t>(slot)], slot == BbsNameColor ? 15 : 0) << "slot " << slot;
  EXPECT_EQ(g.config.color(BbsNameColor), 0) << "the record itself keeps what the file holds";
}

TEST_F(ReadConfigTest, IdleMinutesFitTheEightBitLimit) {
  const struct {
    // The limit is clamped, not cut to its low byte, and three cases tell the two apart: cutting
    // would turn 256 into 0, 300 into 44 and -1 into 255, where 255, 255 and 0 are expected.
    std::int16_t stored;
    int limit;
  } cases[] = {{0, 0}, {1, 1}, {60, 60}, {255, 255}, {256, 255}, {300, 255}, {32767, 255}, {-1, 0}, {-32768, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    Cfg c;
    c.idle = k.stored;
    dir.Write("quintle.cfg", c.Bytes());
    // 99 is none of the expected limits, so a read that leaves IdleLimit untouched fails in every
    // case.
    d.IdleLimit = 99;
    ASSERT_EQ(Read(), -1);
    EXPECT_EQ(d.IdleLimit, k.limit);
  }
}

TEST_F(ReadConfigTest, StatusLineSwitch) {
  // The 2 shows that any nonzero byte switches the line on, not just 1.
  for (std::uint8_t stored : {0, 1, 2}) {
    Cfg c;
    c.status = stored;
    dir.Write("quintle.cfg", c.Bytes());
    // Start from the opposite of the expected state, otherwise a read that never sets the switch
    // would pass.
    d.StatusLineVisible = stored == 0;
    ASSERT_EQ(Read(), -1);
    EXPECT_EQ(d.StatusLineVisible, stored != 0) << int(stored);
  }
}

TEST_F(ReadConfigTest, BackgroundEightShowsBlackToTheCaller) {
  Cfg c;
  // Slots count from 1 while the file's colours start at byte 0, hence the - 1.
  c.colors[DieBackColor - 1] = 8;
  c.colors[ScoreHighlightColor - 1] = 8;
  dir.Write("quintle.cfg", c.Bytes());
  ASSERT_EQ(Read(), -1);
  // The 8 is kept as configured; it turns to black only on its way to the caller, which the rest
  // of the test follows from DoorWrite through the bytes sent to the emulated screen.
  EXPECT_EQ(g.color(DieBackColor), 8);
  rig.Remote();
  DoorWrite(d, Color::Fg(15).On(g.color(DieBackColor)), "X");
  Screen s;
  s.Feed(rig.fossil.sent);
  EXPECT_EQ(s.Ch(1, 1), 'X');
  // The attribute holds the background in its high four bits and the foreground in the low four:
  // 15 on 0 is 0x0F, whereas a background of 8 let through would give 0x8F.
  EXPECT_EQ(s.Attr(1, 1), 0x0F) << "bright white on black";
}

TEST_F(ReadConfigTest, LongFileOnlyItsFirstRecordCounts) {
  Cfg c;
  c.bbs = "First";
  Cfg other;
  other.bbs = "Second";
  other.colors.fill(1);
  // Two whole records and 16 more bytes, 1590 in all. The second record differs in name and
  // colours, so reading the wrong one cannot go unnoticed.
  dir.Write("quintle.cfg", c.Bytes() + other.Bytes() + "trailing garbage");
  ASSERT_EQ(Read(), -1);
  EXPECT_EQ(g.configured_board_name.str(), "First");
  EXPECT_EQ(g.ConfigColors[LogoColor], 10);
}

TEST_F(ReadConfigTest, GarbageIsReadWithinItsFields) {
  // Exactly one record long, so this is no short file: each length byte says 255, the idle minutes
  // are 0xFFFF, which is -1, and the status byte is nonzero.
  dir.Write("quintle.cfg", std::string(787, '\xFF'));
  ASSERT_EQ(Read(), -1);
  EXPECT_EQ(g.configured_board_name.str(), std::string(255, '\xFF'));
  EXPECT_EQ(g.config.AsciiBulletinName.size(), 255u);
  EXPECT_EQ(g.ConfigColors[LogoColor], 255);
  EXPECT_EQ(d.IdleLimit, 0) << "-1 minutes";
  EXPECT_TRUE(d.StatusLineVisible);
  // Drawn, a colour out of range never reaches past the colour map.
  rig.Remote();
  DoorWrite(d, Color::Fg(g.color(LogoColor)).On(g.color(DieBackColor)), "X");
  Screen s;
  s.Feed(rig.fossil.sent);
  EXPECT_EQ(s.Attr(1, 1), 0x0F);
}

TEST_F(ReadConfigTest, ShortFileIsARunTimeError) {
  const std::string full = Cfg{}.Bytes();
  // The sizes are the edges: nothing at all, a single byte, the colours without any text, and one
  // byte less than a full record.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{786}}) {
    SCOPED_TRACE(size);
    dir.Write("quintle.cfg", full.substr(0, size));
    EXPECT_EQ(Read(), 1000 + 100);
  }
}

// Read before the game's exit path is in place, a short file is still
// logged as a run-time error, and the sysop is told which file and why.
TEST_F(ReadConfigTest, ShortFileIsLoggedAndNamedToTheSysop) {
  // Has to exist before Read() so that the message to the sysop is caught.
  DiagCapture diag;
  dir.Write("quintle.cfg", Cfg{}.Bytes().substr(0, 786));
  EXPECT_EQ(Read(), 1000 + 100);
  const std::string log = dir.Read("PROG_ERR.LOG");
  // Position 0, not merely found: the entry must be the very start of the log.
  EXPECT_EQ(log.find("Date : "), 0u) << log;
  EXPECT_NE(log.find("\r\nRun-time error occurred\r\nNode : "), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nExitcode = 100\r\nI/O ERROR      :Disk read error"), std::string::npos) << log;
  EXPECT_NE(LocalScreen(rig.sys).find("Exitcode = 100"), std::string::npos);
  EXPECT_EQ(diag.Count({"Quintle.Cfg", dir.path() + "/quintle.cfg", "shorter than its 787 bytes"}), 1) << diag.All();
  // With the exit path installed, the entry is left to it: no second one.
  dir.Write("PROG_ERR.LOG", "");
  // An empty callback is enough to stand for the exit path. The log was emptied just before, so
  // any entry written by the second read would show.
  rig.door.options.ExitCallback = [] {};
  EXPECT_EQ(Read(), 1000 + 100);
  EXPECT_EQ(dir.Read("PROG_ERR.LOG"), "");
}

// A short file has no system reason: whatever failed before it in the
// process (another file's open, a write the disk refused), the sysop is
// told it is short, and never that earlier failure's reason.
TEST_F(ReadConfigTest, AShortFileIsToldAsShortWhateverFailedBefore) {
  dir.Write("Locked.Dat", "x");
  ASSERT_EQ(mkdir((dir.path() + "/Sub").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::function<int()> fail;  // the earlier failure: its DOS error
    const char* reason;         // its system reason, which must not be told
  } cases[] = {
      {"another file not found",
       [&] {
         DosFile f;
         return int(f.Open(d.dos, "NOSUCH.DAT", dosmode::kReadDenyWrite));
       },
       "No such file or directory"},
      {"a directory opened as a file",
       [&] {
         DosFile f;
         return int(f.Open(d.dos, "SUB", dosmode::kReadDenyWrite));
       },
       "Is a directory"},
      {"a write the disk refused",
       [&] {
         DosFile f;
         if (f.Open(d.dos, "LOCKED.DAT", dosmode::kReadWriteDenyAll) != 0) return -1;
         // Set after the open and limited to writes, so the open itself succeeds and the write
         // alone fails with ENOSPC.
         d.dos.set_fault_hook([](DosOp op, const std::string&) { return op == DosOp::kWrite ? ENOSPC : 0; });
         const int err = f.Write("y", 1);
         // The hook belongs to d.dos, which ReadConfig uses next; take it off before leaving.
         d.dos.set_fault_hook(nullptr);
         return err;
       },
       "No space left on device"},
  };
  dir.Write("quintle.cfg", Cfg{}.Bytes().substr(0, 786));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_NE(k.fail(), 0);
    // Created after the earlier failure, so whatever that failure reported itself is not counted
    // against the check that its reason is absent.
    DiagCapture diag;
    EXPECT_EQ(Read(), 1000 + 100);
    EXPECT_EQ(diag.Count({"Quintle.Cfg (" + dir.path() +
                          "/quintle.cfg) could not be read whole: shorter than its 787 "
                          "bytes; run quincfg to write it again"}),
              1)
        << diag.All();
    EXPECT_EQ(diag.Count({k.reason}), 0) << diag.All();
  }
}

// A file that cannot be opened is tried 20 times, 200 ms apart, then the
// program ends with code 0 after its message.
TEST_F(ReadConfigTest, MissingFileEndsAfterTwentyAttempts) {
  const auto t0 = rig.clock.ms();
  EXPECT_EQ(Read(), 0);
  // A wait follows the last attempt too: 20 waits make 4000 ms, while waiting only between
  // attempts would make 3800.
  EXPECT_EQ(Elapsed(t0), 20 * 200);
  EXPECT_NE(LocalScreen(rig.sys).find("Error Reading Quintle.Cfg"), std::string::npos) << LocalScreen(rig.sys);
  EXPECT_EQ(g.ConfigColors[LogoColor], 0) << "nothing of the record is used";
}

TEST_F(ReadConfigTest, MessageGoesToTheLocalScreenOnly) {
  rig.Remote();
  ASSERT_EQ(Read(), 0);
  // The caller is connected here, so an empty send buffer means the message was kept from them,
  // not that there was nobody to send to.
  EXPECT_EQ(rig.fossil.sent, "");
  // CR LF after the text: the cursor is at the start of the next row.
  EXPECT_EQ(rig.sys.bios.WhereY(), 2);
  EXPECT_EQ(rig.sys.bios.WhereX(), 1);
}

TEST_F(ReadConfigTest, OpenModesAgainstAnotherNode) {
  dir.Write("quintle.cfg", Cfg{}.Bytes());
  const struct {
    const char* what;
    std::uint8_t other_mode;
    bool read;
  } cases[] = {
      {"another reader", dosmode::kReadDenyWrite, true},
      {"a writer denying all", dosmode::kReadWriteDenyAll, false},
      {"a writer in compatibility mode", dosmode::kCompatReadWrite, false},
      {"an opener denying none", dosmode::kReadWriteDenyNone, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Lives for one pass of the loop, so the file is held while Read() runs and the next case
    // starts with its own opener.
    OtherNode other("quintle.cfg", k.other_mode);
    ASSERT_EQ(other.open_result, 0);
    // Without the reset, the board name read in an earlier case would still be there when a
    // refused one expects it empty.
    g = GameData{};
    const auto t0 = rig.clock.ms();
    EXPECT_EQ(Read(), k.read ? -1 : 0);
    EXPECT_EQ(Elapsed(t0), k.read ? 0 : 4000);
    EXPECT_EQ(g.configured_board_name.str(), k.read ? "Your BBS Name" : "");
  }
}

TEST_F(ReadConfigTest, ReadOnceTheOtherNodeLetsGo) {
  dir.Write("quintle.cfg", Cfg{}.Bytes());
  OtherNode other("quintle.cfg", dosmode::kCompatReadWrite);
  ASSERT_EQ(other.open_result, 0);
  // The release comes while ReadConfig waits: attempts at 0, 200, 400, 600 and 800 ms are refused
  // and the one at 1000 ms finds the file free.
  rig.clock.At(1000, [&] { other.Release(); });
  const auto t0 = rig.clock.ms();
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(Elapsed(t0), 1000) << "five refused attempts, the sixth one opens";
  EXPECT_EQ(g.configured_board_name.str(), "Your BBS Name");
  EXPECT_EQ(LocalScreen(rig.sys).find("Error"), std::string::npos);
}

// What no retry can make a file is refused at once, not tried for four
// seconds; the sysop is told what is there.
TEST_F(ReadConfigTest, ADirectoryInThePlaceOfTheFileIsNeverRead) {
  const struct {
    const char* what;
    std::function<int(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755); }, "Is a directory"},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, "a FIFO, not a regular file"},
      {"a link to a device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); },
       "a character device, not a regular file"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case needs an empty directory, since the name quintle.cfg can be taken only once, and a
    // fresh rig, since the previous one has already seen its program end.
    TempDir here;
    Rig fresh;
    ASSERT_EQ(k.make(here / "quintle.cfg"), 0);
    DiagCapture diag;
    const auto t0 = fresh.clock.ms();
    EXPECT_EQ(fresh.Ends([&] { ReadConfig(fresh.door, g); }), 0);
    EXPECT_EQ(fresh.clock.ms() - t0, 0);
    EXPECT_NE(LocalScreen(fresh.sys).find("Error Reading Quintle.Cfg"), std::string::npos);
    EXPECT_GE(diag.Count({here.path() + "/quintle.cfg", k.reason}), 1) << diag.All();
  }
}

}  // namespace

// quincfg's own pair: a missing file gets the defaults, an existing one is
// never replaced by them, whatever keeps it from being read.
namespace {

// Members are built in the order they are declared, so share and clock must stay above dos, which
// is constructed from them. With no retries, a held file is reported at once.
class EditorConfigFile : public ::testing::Test {
 protected:
  TempDir dir;
  FakeClock clock;
  ShareSettings share;
  DosFiles dos{share, clock};
  EditorConfigFile() { share.retries = 0; }
};

TEST_F(EditorConfigFile, MissingFileIsWrittenWithTheDefaults) {
  ConfigRecord working = ConfigDefaults();
  EXPECT_EQ(LoadConfig(dos, working), 0);
  // Compared with the bytes Cfg builds, not with Store(), so a mistake shared by saving and
  // loading would still show.
  EXPECT_EQ(dir.Read("quintle.cfg"), Cfg{}.Bytes());
  EXPECT_EQ(working.Store(), ConfigDefaults().Store());
}

TEST_F(EditorConfigFile, ExistingFileIsLoaded) {
  Cfg c;
  c.bbs = "Mine";
  c.idle = 42;
  c.colors.fill(0);
  dir.Write("Quintle.CFG", c.Bytes());
  ConfigRecord working = ConfigDefaults();
  EXPECT_EQ(LoadConfig(dos, working), 0);
  EXPECT_EQ(working.BbsName.str(), "Mine");
  EXPECT_EQ(working.IdleMinutes, 42);
  // This is where the editor and the game part: ReadConfig hands the game 15 for the same stored
  // 0.
  EXPECT_EQ(working.color(BbsNameColor), 0) << "the editor shows and keeps 0";
  // Loading must not write the file back, not even in a tidied form.
  EXPECT_EQ(dir.Read("Quintle.CFG"), c.Bytes());
}

TEST_F(EditorConfigFile, UnreadableFileIsLeftAlone) {
  Cfg c;
  c.bbs = "Mine";
  const struct {
    const char* what;
    std::string content;
    bool held;
    int error;
  } cases[] = {
      {"held by a game node", c.Bytes(), true, doserr::kAccessDenied},
      {"short", c.Bytes().substr(0, 700), false, doserr::kReadPastEof},
      {"empty", "", false, doserr::kReadPastEof},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dir.Write("quintle.cfg", k.content);
    // Held by pointer because only one case needs the other opener; it lets go at the end of the
    // pass, before the next case rewrites the file.
    std::unique_ptr<OtherNode> node;
    if (k.held) node = std::make_unique<OtherNode>("quintle.cfg", dosmode::kReadWriteDenyAll);
    ConfigRecord working = ConfigDefaults();
    EXPECT_EQ(LoadConfig(dos, working), k.error);
    EXPECT_EQ(dir.Read("quintle.cfg"), k.content);
    EXPECT_EQ(working.Store(), ConfigDefaults().Store()) << "the working values stay";
  }
}

TEST_F(EditorConfigFile, SaveReplacesTheWholeFile) {
  // The old file is 804 bytes long. Writing 787 over its start without cutting it would leave 17
  // old bytes behind, which the comparison of the whole file catches.
  dir.Write("quintle.cfg", Cfg{}.Bytes() + "a longer old file");
  ConfigRecord working = ConfigDefaults();
  working.BbsName = "Saved";
  EXPECT_EQ(SaveConfig(dos, working), 0);
  Cfg expected;
  expected.bbs = "Saved";
  EXPECT_EQ(dir.Read("quintle.cfg"), expected.Bytes());
}

}  // namespace
