// DOS files on Linux: names, sharing modes as locks between processes,
// error numbers, whole-file replacement and Turbo Pascal text lines.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "diag_capture.h"
#include "files.h"
#include "platform/dos_file.h"
#include "platform/signals.h"
#include "platform/text_reader.h"
#include "platform/whole_file.h"
#include "platform_fakes.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  // mkdtemp writes the finished name over the X's of its argument, so the template is copied into
  // a writable buffer with its own closing zero. A failure throws, since a test without its
  // directory has nothing to work on.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qn_dos_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path_ = buf.data();
  }
  // Owner rights are added first because a test may have taken them from the directory. Only the
  // top directory is put right here: a test that locks a subdirectory has to open it again itself.
  // Both calls take an error_code, so nothing is thrown out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // A plain join with one slash, so the name may itself hold subdirectories, as in dir /
  // "Game/DATA". The name is not checked or changed, and nothing is created.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A DOS name for a Linux path: backslashes and a drive letter.
std::string Dos(const std::string& path) {
  // Example: "/tmp/x" comes out as "C:\tmp\x". The letter stands for no real drive; the layer
  // under test is expected to drop it.
  std::string s = "C:" + path;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The files of one test: no retries unless a test sets them, a fake clock.
struct Files {
  // The clock and the settings stand before dos because dos is built from them. Tests change share
  // after that and expect the new values to count, so dos has to look at this very object and not
  // at a copy.
  FakeClock clock;
  ShareSettings share;
  DosFiles dos{share, clock};
  // With no retries a refused open comes back at once. A test about waiting sets its own retries
  // and pause, and reads the time slept from the fake clock.
  Files() { share.retries = 0; }
  // The DosFile lives only for this call, so the file is closed and its lock given up on return.
  // Two calls in a row therefore do not get in each other's way; a test that has to hold the file
  // uses a DosFile of its own.
  DosResult Open(const std::string& name, std::uint8_t mode) {
    DosFile f;
    return f.Open(dos, name, mode);
  }
};

// ---------------------------------------------------------------- names

class DosNames : public ::testing::Test {
 protected:
  // The names mix upper and lower case on purpose, so that a DOS spelling in capitals matches none
  // of the Quintle and QuinHigh files byte for byte. Bulletins stays empty for the wildcard test,
  // and README has no extension.
  void SetUp() override {
    fs::create_directories(dir / "Game/DATA");
    fs::create_directories(dir / "Game/Bulletins");
    WriteFile(dir / "Game/Quintle.Usr", "u");
    WriteFile(dir / "Game/DATA/QuinHigh.Usr", "h");
    WriteFile(dir / "Game/README", "r");
  }
  TempDir dir;
};

// Each part of the path is matched by itself. In GAME\NoDir\Some.File the first part is still
// corrected to Game although the second is not found; after a part that is missing, the rest is
// left as given. The drive letter goes in either case, and a run of backslashes becomes one slash.
TEST_F(DosNames, Resolve) {
  const std::string b = dir.path();
  const struct {
    std::string dos;
    std::string path;
  } cases[] = {
      {b + "\\GAME\\QUINTLE.USR", b + "/Game/Quintle.Usr"},
      {Dos(b) + "\\game\\quintle.usr", b + "/Game/Quintle.Usr"},
      {"c:" + b + "/gAmE/QuInTlE.uSr", b + "/Game/Quintle.Usr"},
      {b + "/game\\data/QUINHIGH.USR", b + "/Game/DATA/QuinHigh.Usr"},
      {b + "\\\\GAME\\\\\\quintle.usr", b + "/Game/Quintle.Usr"},
      {b + "\\Game\\Quintle.Usr", b + "/Game/Quintle.Usr"},
      // New files and directories keep the spelling given.
      {b + "\\GAME\\NewFile.Dat", b + "/Game/NewFile.Dat"},
      {b + "\\GAME\\NoDir\\Some.File", b + "/Game/NoDir/Some.File"},
      {b + "\\NoGame\\DATA\\QUINHIGH.USR", b + "/NoGame/DATA/QUINHIGH.USR"},
      // A directory argument keeps its final separator.
      {b + "\\GAME\\data\\", b + "/Game/DATA/"},
      {b + "\\game\\..\\GAME\\quintle.usr", b + "/Game/../Game/Quintle.Usr"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosFiles::Resolve(c.dos), c.path) << c.dos;
}

// A name without a leading separator is looked up in the process's current directory and stays
// relative in the result, with a leading "./" kept. "C:QUINTLE.USR" has no separator after the
// colon, so it is such a relative name too.
TEST_F(DosNames, ResolveRelativeToTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((dir / "Game").c_str()), 0);
  EXPECT_EQ(DosFiles::Resolve("QUINTLE.USR"), "Quintle.Usr");
  EXPECT_EQ(DosFiles::Resolve("C:QUINTLE.USR"), "Quintle.Usr");
  EXPECT_EQ(DosFiles::Resolve("data\\quinhigh.usr"), "DATA/QuinHigh.Usr");
  EXPECT_EQ(DosFiles::Resolve(".\\Data\\QuinHigh.usr"), "./DATA/QuinHigh.Usr");
  EXPECT_EQ(DosFiles::Resolve("KV_Debug.Log"), "KV_Debug.Log");
  // The current directory belongs to the whole process. Since the change only EXPECT checks have
  // run, which do not leave the test, so this line is reached even when one of them fails, and
  // later tests start where they should.
  ASSERT_EQ(chdir(old), 0);
}

// Linux lets both spellings stand side by side as two files. Each name must then lead to its own
// file; a search that took the first match regardless of case could hand out the other one.
TEST_F(DosNames, ExactSpellingWinsOverAnother) {
  WriteFile(dir / "Game/QUINTLE.USR", "U");
  EXPECT_EQ(DosFiles::Resolve(dir / "Game/QUINTLE.USR"), dir / "Game/QUINTLE.USR");
  EXPECT_EQ(DosFiles::Resolve(dir / "Game/Quintle.Usr"), dir / "Game/Quintle.Usr");
}

// A "?" stands for exactly one character: QUINT?E.USR fits Quintle.Usr, while QUINT?.USR is one
// short. Without a wildcard the whole name has to match, so QUINTLE.US finds nothing. A directory
// that is missing gives false like a missing file, with no error of its own.
TEST_F(DosNames, Exists) {
  const std::string g = Dos(dir.path()) + "\\GAME\\";
  const struct {
    std::string name;
    bool exists;
  } cases[] = {
      {g + "QUINTLE.USR", true},
      {g + "quintle.usr", true},
      {g + "*.usr", true},
      {g + "*.USR", true},
      {g + "QUINT?E.USR", true},
      {g + "Q*", true},
      {g + "*.*", true},
      {g + "*", true},
      {g + "README", true},
      {g + "README.*", true},  // "*" also matches an empty extension
      {g + "READ*.*", true},
      {g + "BULLETINS", true},  // directories count
      {g + "bulletins", true},
      {g + "BULL*", true},
      {g + "DATA\\*.USR", true},
      {g + "*.CFG", false},
      {g + "QUINTLE.US", false},
      {g + "QUINT?.USR", false},
      {g + "NOFILE.USR", false},
      {g + "NODIR\\*.*", false},
      {g + "NODIR\\QUINTLE.USR", false},
      {g + "BULLETINS\\*.*", false},  // empty directory: "." and ".." do not count
  };
  for (const auto& c : cases) EXPECT_EQ(DosFiles::Exists(c.name), c.exists) << c.name;
}

// -------------------------------------------------------------- sharing

class DosSharing : public ::testing::Test {
 protected:
  // The content is 16 bytes of known text, written before anyone opens the file. Tests compare it
  // afterwards to show that a refused open or create has not touched a byte.
  void SetUp() override { WriteFile(path, "precious content"); }
  TempDir dir;
  // Initialised from dir, so it has to stay below it.
  std::string path = dir / "Quintle.Usr";
  Files files;
};

// The mode another process holds the file in, the mode tried here against it, and the DOS error
// expected: 0 for let in, 5 for access denied.
struct ShareCase {
  std::uint8_t held;
  std::uint8_t opened;
  int result;
};

// The outcomes are those of two kinds of lock. A reader that denies writing shares the file with
// its like; a writer that denies writing, deny all and the compatibility mode each want it alone;
// deny none asks for nothing and so meets no refusal. Example: a deny-write reader beside another
// gives 0, beside a deny-write writer 5.
TEST_F(DosSharing, ModesAgainstAHolder) {
  using namespace dosmode;
  constexpr std::uint8_t kReadDenyNone = 0x40;
  const ShareCase cases[] = {
      // A deny-write reader keeps writers out and lets readers in.
      {kReadDenyWrite, kReadDenyWrite, 0},
      {kReadDenyWrite, kReadWriteDenyWrite, 5},
      {kReadDenyWrite, kReadWriteDenyAll, 5},
      {kReadDenyWrite, kCompatReadWrite, 5},
      {kReadDenyWrite, kReadDenyNone, 0},
      {kReadDenyWrite, kReadWriteDenyNone, 0},
      // Deny all and deny write with writing keep every locking open out.
      {kReadWriteDenyAll, kReadDenyWrite, 5},
      {kReadWriteDenyAll, kReadWriteDenyWrite, 5},
      {kReadWriteDenyAll, kReadWriteDenyAll, 5},
      {kReadWriteDenyAll, kCompatReadWrite, 5},
      {kReadWriteDenyWrite, kReadDenyWrite, 5},
      {kReadWriteDenyWrite, kReadWriteDenyAll, 5},
      {kCompatReadWrite, kReadDenyWrite, 5},
      {kCompatReadWrite, kCompatReadWrite, 5},
      // Deny none takes no lock at all.
      {kReadWriteDenyNone, kReadWriteDenyAll, 0},
      {kReadWriteDenyNone, kReadDenyWrite, 0},
  };
  for (const ShareCase& c : cases) {
    // Declared inside the loop, so that each holder is gone before the next row starts; one left
    // over would refuse the opens of the rows after it.
    OtherNode holder(path, c.held);
    ASSERT_EQ(holder.open_result, 0);
    // The holder opened the Linux path, this side uses the DOS spelling. Both have to end at the
    // same file for the lock to be seen at all.
    EXPECT_EQ(files.Open(Dos(dir.path()) + "\\QUINTLE.USR", c.opened), c.result)
        << std::hex << "held " << int(c.held) << ", opened " << int(c.opened);
  }
}

// All three processes are alive together: the second reader is let in while the first holds its
// lock, and the writer then meets both.
TEST_F(DosSharing, SecondReaderInWhileWriterOut) {
  OtherNode reader(path, dosmode::kReadDenyWrite);
  ASSERT_EQ(reader.open_result, 0);
  OtherNode second(path, dosmode::kReadDenyWrite);
  EXPECT_EQ(second.open_result, 0);
  OtherNode writer(path, dosmode::kReadWriteDenyWrite);
  EXPECT_EQ(writer.open_result, doserr::kAccessDenied);
}

// The holder process lives on after CloseFile, so this shows that the lock goes with the file and
// not only with its process.
TEST_F(DosSharing, LockGoesWhenTheHolderCloses) {
  OtherNode holder(path, dosmode::kReadWriteDenyAll);
  ASSERT_EQ(holder.open_result, 0);
  EXPECT_EQ(files.Open(path, dosmode::kReadDenyWrite), doserr::kAccessDenied);
  ASSERT_TRUE(holder.CloseFile());
  EXPECT_EQ(files.Open(path, dosmode::kReadDenyWrite), 0);
  // Deny all succeeds only if the reader opened on the line above is gone as well, which
  // Files::Open sees to by closing on return.
  EXPECT_EQ(files.Open(path, dosmode::kReadWriteDenyAll), 0);
}

TEST_F(DosSharing, LockGoesWhenTheHolderDies) {
  OtherNode holder(path, dosmode::kReadWriteDenyAll);
  ASSERT_EQ(holder.open_result, 0);
  EXPECT_EQ(files.Open(path, dosmode::kReadWriteDenyAll), doserr::kAccessDenied);
  // None of the holder's own closing code gets to run, so the lock has to be dropped by the
  // kernel. With retries at 0 the open that follows gets one attempt and must find it gone
  // already.
  holder.Kill();
  EXPECT_EQ(files.Open(path, dosmode::kReadWriteDenyAll), 0);
}

// A writer lets the others in before its sync: what it wrote is theirs at
// once, and the file stays open for the rest.
TEST_F(DosSharing, UnlockLetsOthersInWhileTheFileStaysOpen) {
  DosFile mine;
  ASSERT_EQ(mine.Open(files.dos, path, dosmode::kReadWriteDenyAll), 0);
  ASSERT_EQ(mine.WriteAt(0, "PRECIOUS", 8), 0);
  {
    // The inner block ends this child before the unlock, so that the next one is a fresh attempt
    // by a new process.
    OtherNode before(path, dosmode::kReadWriteDenyAll);
    EXPECT_EQ(before.open_result, doserr::kAccessDenied);
  }
  // The order is write, unlock, sync. Others need not wait for the disk, as they see the written
  // bytes as soon as they may open the file.
  ASSERT_EQ(mine.Unlock(), 0);
  OtherNode other(path, dosmode::kReadWriteDenyAll);
  EXPECT_EQ(other.open_result, 0);
  EXPECT_TRUE(mine.is_open());
  // The other process now holds the file for itself, yet the sync and the close through the old
  // handle still work. After Unlock this side no longer keeps anyone out, so it should not write
  // again.
  EXPECT_EQ(mine.Sync(), 0);
  EXPECT_EQ(ReadFile(path), "PRECIOUS content");
  EXPECT_EQ(mine.Close(), 0);
  DosFile closed;
  // On a file that was not opened Unlock reports an error instead of doing nothing, and Handle
  // gives -1, which is no valid descriptor.
  EXPECT_EQ(closed.Unlock(), doserr::kFileNotOpen);
  EXPECT_EQ(closed.Handle(), -1);
}

TEST_F(DosSharing, OwnOpenKeepsOthersOut) {
  DosFile mine;
  ASSERT_EQ(mine.Open(files.dos, path, dosmode::kReadWriteDenyAll), 0);
  {
    // (The child shares our open file while it lives, as fork makes it.)
    OtherNode other(path, dosmode::kReadDenyWrite);
    EXPECT_EQ(other.open_result, doserr::kAccessDenied);
  }
  // The close comes after the block has ended the child. No copy of the open file is then left
  // that could hold the lock when the next process tries.
  mine.Close();
  OtherNode later(path, dosmode::kReadDenyWrite);
  EXPECT_EQ(later.open_result, 0);
}

// Opening with O_TRUNC would empty the file before the lock is even asked for. Create therefore
// has to open, lock and only then cut. Both kinds of holder and both settings of truncate must
// leave the text whole and the DosFile closed.
TEST_F(DosSharing, CreateNeverTruncatesBeforeItsLock) {
  for (std::uint8_t held : {dosmode::kReadWriteDenyAll, dosmode::kReadDenyWrite}) {
    OtherNode holder(path, held);
    ASSERT_EQ(holder.open_result, 0);
    for (bool truncate : {true, false}) {
      DosFile f;
      EXPECT_EQ(f.Create(files.dos, path, dosmode::kReadWriteDenyAll, truncate), doserr::kAccessDenied);
      EXPECT_FALSE(f.is_open());
      EXPECT_EQ(ReadFile(path), "precious content");
    }
  }
  // The holders went with the loop, so this Create gets its lock and may cut the file to size 0.
  DosFile f;
  ASSERT_EQ(f.Create(files.dos, path, dosmode::kReadWriteDenyAll), 0);
  EXPECT_EQ(f.Size(), 0);
  // Held by the creator: others stay out until it is done.
  OtherNode late(path, dosmode::kReadDenyWrite);
  EXPECT_EQ(late.open_result, doserr::kAccessDenied);
}

TEST_F(DosSharing, CreateWithoutTruncateKeepsContentUntilCut) {
  DosFile f;
  // With truncate false the old bytes stay, and writing starts at the front: after "NEW" the file
  // reads "NEWcious content" until Truncate(3) cuts the rest. A caller that forgets the cut leaves
  // the old tail behind.
  ASSERT_EQ(f.Create(files.dos, path, dosmode::kReadWriteDenyWrite, false), 0);
  EXPECT_EQ(ReadFile(path), "precious content");
  ASSERT_EQ(f.Write("NEW", 3), 0);
  ASSERT_EQ(f.Truncate(3), 0);
  f.Close();
  EXPECT_EQ(ReadFile(path), "NEW");
}

// The holder does not let go, so all the retries are used up. One unit of pause is 10
// microseconds: 7 retries with pause 20 sleep 7 x 20 x 10 = 1400 us. With 0 retries, or a pause of
// 0, no time passes. The fake clock keeps the test itself from waiting.
TEST_F(DosSharing, RefusedOpenRetriesAsSet) {
  OtherNode holder(path, dosmode::kReadWriteDenyAll);
  ASSERT_EQ(holder.open_result, 0);
  const struct {
    std::uint16_t retries, pause;
  } cases[] = {{0, 5}, {1, 1}, {7, 20}, {100, 200}, {3, 0}};
  for (const auto& c : cases) {
    Files f;
    f.share.retries = c.retries;
    f.share.pause = c.pause;
    EXPECT_EQ(f.Open(path, dosmode::kReadDenyWrite), doserr::kAccessDenied);
    EXPECT_EQ(f.clock.slept_us, std::int64_t{c.retries} * c.pause * 10) << c.retries << " x " << c.pause;
    DosFile cr;
    // Set back to 0 so that the time Create waits is counted by itself; it has to follow the same
    // rule as Open.
    f.clock.slept_us = 0;
    EXPECT_EQ(cr.Create(f.dos, path, dosmode::kReadWriteDenyAll), doserr::kAccessDenied);
    EXPECT_EQ(f.clock.slept_us, std::int64_t{c.retries} * c.pause * 10);
  }
}

TEST_F(DosSharing, RetryWinsWhenTheHolderLetsGo) {
  OtherNode holder(path, dosmode::kReadWriteDenyAll);
  ASSERT_EQ(holder.open_result, 0);
  Files f;
  f.share.retries = 10;
  f.share.pause = 100;  // 1 ms a pause
  // The holder lets go during the third pause, and the attempt after it succeeds. That makes 3 x
  // 1000 us slept, and the other seven retries are not used.
  f.clock.At(3, [&] { EXPECT_TRUE(holder.CloseFile()); });
  EXPECT_EQ(f.Open(path, dosmode::kReadWriteDenyAll), 0);
  EXPECT_EQ(f.clock.slept_us, 3000);
}

// The pause belongs between attempts, not before the first one. An open that gets in at once costs
// no time even with long retries set.
TEST_F(DosSharing, OpenThatSucceedsDoesNotWait) {
  Files f;
  f.share.retries = 100;
  f.share.pause = 200;
  EXPECT_EQ(f.Open(path, dosmode::kReadWriteDenyAll), 0);
  EXPECT_EQ(f.clock.slept_us, 0);
}

// After a hang-up the DOS-level retries of a lock stop with the grace: a
// refusal then costs no more than what is left of it, and stays one a
// later open may get past.
TEST_F(DosSharing, AfterAHangUpTheSharingRetriesEndWithTheGrace) {
  OtherNode holder(path, dosmode::kReadWriteDenyAll);
  ASSERT_EQ(holder.open_result, 0);
  Files f;
  f.share.retries = 100;
  f.share.pause = 200;  // 2 ms a pause: 200 ms an open
  // This flag holds for the whole process, so it has to be cleared again before the test ends, or
  // later tests would find their callers gone.
  SetSignalHangup(true);
  const struct {
    std::int64_t idle_before;  // time passing before the open
    // The three opens draw on one grace. The first has room for all its 100 pauses, 200 ms. After
    // 500 ms of idling only 100 ms are left, so the second stops halfway. The third finds nothing
    // left and gives up after one attempt without sleeping.
    std::int64_t slept_us;
  } steps[] = {{0, 200000}, {500, 100000}, {0, 0}};
  for (const auto& s : steps) {
    f.clock.Advance(s.idle_before);
    f.clock.slept_us = 0;
    const DosResult r = f.Open(path, dosmode::kReadDenyWrite);
    EXPECT_EQ(r, doserr::kAccessDenied);
    EXPECT_EQ(f.clock.slept_us, s.slept_us);
    EXPECT_TRUE(r.may_pass) << "a lock held is never final";
    EXPECT_TRUE(r.lock);
  }
  SetSignalHangup(false);
  f.clock.slept_us = 0;
  // The same Files object is used again: once the flag is cleared, the grace already spent no
  // longer limits anything.
  EXPECT_EQ(f.Open(path, dosmode::kReadDenyWrite), doserr::kAccessDenied);
  EXPECT_EQ(f.clock.slept_us, 200000) << "the caller there again: all the retries";
}

// --------------------------------------------------------------- errors

TEST(DosErrors, FromErrno) {
  // Several system errors share one DOS number, so the number alone does not tell the cause.
  // ENOENT is 2 here, though Linux also gives it for a missing directory; the operations in the
  // next test must tell that case apart themselves and answer 3.
  const int cases[][2] = {{ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
                          {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {EAGAIN, 5}, {EBADF, 6},
                          {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 150}};
  for (const auto& c : cases) EXPECT_EQ(DosErrorFromErrno(c[0]), c[1]) << c[0];
}

// One DosFile goes through all the failed opens, so a failure has to leave it closed and ready for
// the next try.
TEST(DosErrors, FromOperations) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  fs::create_directory(dir / "Sub");
  Files files;
  DosFile f;
  EXPECT_EQ(f.Open(files.dos, dir / "missing", dosmode::kReadDenyWrite), doserr::kFileNotFound);
  // The last part cannot be found in either case, but here its directory is missing as well: DOS
  // calls that path not found, not file not found.
  EXPECT_EQ(f.Open(files.dos, dir / "nodir/file", dosmode::kReadDenyWrite), doserr::kPathNotFound);
  // "file" is there but is no directory, so nothing can lie below it. This too counts as a wrong
  // path.
  EXPECT_EQ(f.Open(files.dos, dir / "file/inner", dosmode::kReadDenyWrite), doserr::kPathNotFound);
  EXPECT_EQ(f.Open(files.dos, dir / "SUB", dosmode::kReadDenyWrite), doserr::kAccessDenied);
  EXPECT_EQ(f.Create(files.dos, dir / "nodir/new", dosmode::kReadWriteDenyAll), doserr::kPathNotFound);
  EXPECT_EQ(f.Create(files.dos, dir / "Sub", dosmode::kReadWriteDenyAll), doserr::kAccessDenied);
  EXPECT_EQ(f.OpenAppend(files.dos, dir / "missing"), doserr::kFileNotFound);
  EXPECT_EQ(f.OpenAppend(files.dos, dir / "nodir/x"), doserr::kPathNotFound);
  EXPECT_EQ(DosFiles::Erase(dir / "missing"), doserr::kFileNotFound);
  EXPECT_EQ(DosFiles::Erase(dir / "nodir/missing"), doserr::kPathNotFound);
  // Not open: error 103.
  char buf[4];
  // The opens above all failed, so there is no file behind f, and both reading and writing have to
  // say so.
  EXPECT_EQ(f.ReadExact(buf, 1), doserr::kFileNotOpen);
  EXPECT_EQ(f.Write(buf, 1), doserr::kFileNotOpen);
  // A read past the end is error 100.
  ASSERT_EQ(f.Open(files.dos, dir / "FILE", dosmode::kReadDenyWrite), 0);
  // The file holds 3 bytes. Four cannot be read from the start, nor two from offset 2, where one
  // is left: a short read is an error, not a partial success.
  EXPECT_EQ(f.ReadExact(buf, 4), doserr::kReadPastEof);
  EXPECT_EQ(f.ReadAt(2, buf, 2), doserr::kReadPastEof);
  // ReadAt brings its own offset, so the failed reads before it, wherever they left the file
  // position, do not matter.
  EXPECT_EQ(f.ReadAt(0, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

// ---------------------------------------------------------- replacement

class Replace : public ::testing::Test {
 protected:
  TempDir dir;
  Files files;
};

// The new text is shorter than the old, so a leftover tail would show. The mode is set by chmod
// and thus does not depend on the umask. The DOS name finds the file in its other spelling, and
// the directory listing shows that it kept its name and that no second file appeared.
TEST_F(Replace, ContentReplacedPermissionsKeptNoTempLeft) {
  const std::string path = dir / "Quintle.Cfg";
  WriteFile(path, "old content, longer than the new");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFile(files.dos, Dos(dir.path()) + "\\QUINTLE.CFG", "new"), 0);
  EXPECT_EQ(ReadFile(path), "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Quintle.Cfg"});
}

TEST_F(Replace, NewFileTakesTheGivenSpelling) {
  ASSERT_EQ(ReplaceFile(files.dos, dir / "QuinFame.Ans", "\x1b[2J"), 0);
  // Empty content makes an empty file; it is not taken for nothing to do.
  ASSERT_EQ(ReplaceFile(files.dos, dir / "Empty.Txt", ""), 0);
  EXPECT_EQ(ReadFile(dir / "QuinFame.Ans"), "\x1b[2J");
  EXPECT_EQ(ReadFile(dir / "Empty.Txt"), "");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"Empty.Txt", "QuinFame.Ans"}));
}

// The replacement puts another file at the name instead of writing into the old one. That is why
// it succeeds beside a reader that denies writing, and why that reader still gets all 22 bytes of
// the old text.
TEST_F(Replace, ReaderOfTheOldFileKeepsItWhole) {
  const std::string path = dir / "bull.txt";
  WriteFile(path, "the whole old bulletin");
  Files files;
  DosFile reader;
  ASSERT_EQ(reader.Open(files.dos, path, dosmode::kReadDenyWrite), 0);
  ASSERT_EQ(ReplaceFile(files.dos, path, "new"), 0);
  char buf[22];
  ASSERT_EQ(reader.ReadExact(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf, sizeof buf), "the whole old bulletin");
  EXPECT_EQ(ReadFile(path), "new");
}

// A directory cannot be replaced by a file. The attempt may fail late, after the new content has
// been staged, so the listing checks that the staged file was removed too.
TEST_F(Replace, FailureOnADirectoryLeavesItAndNoTemp) {
  fs::create_directory(dir / "Target");
  WriteFile(dir / "Target/inside", "x");
  EXPECT_NE(ReplaceFile(files.dos, dir / "Target", "new"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "Target"));
  EXPECT_EQ(ReadFile(dir / "Target/inside"), "x");
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Target"});
}

TEST_F(Replace, FailureOnAnUnwritableDirectoryLeavesTheOldFile) {
  const std::string sub = dir / "ro";
  fs::create_directory(sub);
  const std::string path = sub + "/Quintle.Cfg";
  WriteFile(path, "old");
  // mkdtemp makes the directory for its owner alone. It is opened here so that the ordinary user
  // in the child can get through to the subdirectory.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // Without write permission on the directory no file can be made or renamed in it, even though
  // the old file itself may be writable.
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  // Root writes anywhere: try as an ordinary user in a child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed before the user, because after setuid the process no longer has the
    // right to change it. 99 tells the parent that the change failed; it is none of the DOS errors
    // these tests name.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // _exit skips the destructors and the test framework's ending; otherwise the child would
    // delete the directory the parent still looks at. The DOS error travels as the exit status,
    // which has room for 0 to 255.
    _exit(ReplaceFile(files.dos, path, "new content"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) {
    // Write permission is given back on each way out from here. TempDir opens only its top
    // directory, so an ordinary user could not remove the file inside this one.
    chmod(sub.c_str(), 0755);
    GTEST_SKIP() << "cannot drop root to test an unwritable directory";
  }
  EXPECT_EQ(WEXITSTATUS(status), doserr::kAccessDenied);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FilesIn(sub), std::vector<std::string>{"Quintle.Cfg"});
  chmod(sub.c_str(), 0755);
}

// A name as long as a name may be: its temporary name is cut to fit, and
// what a killed writer of such a name left is still cleared.
TEST_F(Replace, ANameAsLongAsTheLimitIsReplacedWhole) {
  // The limit depends on the file system, so it is asked for and not assumed. The check that
  // follows keeps the subtractions from it well above zero.
  const long most = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(most, 48);
  const std::size_t limit = static_cast<std::size_t>(most);
  // The lengths lie on both sides of the cut and at the limit itself. With a limit of 255 they are
  // 231, where the whole name still fits into the temporary one, then 232, 254 and 255, where it
  // is shortened.
  for (std::size_t len : {limit - 24, limit - 23, limit - 1, limit}) {
    SCOPED_TRACE(len);
    const std::string base = std::string(len - 4, 'H') + ".Asc";
    const std::string path = dir / base;
    WriteFile(path, "old bulletin");
    // Left by a writer that is gone, in the shortened form and, for a name
    // short enough, the whole one.
    const std::string stem = len <= limit - 24 ? base : base.substr(0, limit - 24);
    // The leading dot and the 12 characters at the end come on top of the stem. With a limit of
    // 255 a stem of 231 gives 1 + 231 + 12 = 244, which still fits; a stem of 255 would not.
    const std::string stale = "." + stem + ".999999998.0";
    WriteFile(dir / stale, "left by a killed writer");
    ASSERT_EQ(ReplaceFile(files.dos, path, "new bulletin"), 0);
    EXPECT_EQ(ReadFile(path), "new bulletin");
    bool existed = false;
    // A file that is there already is no error: the result is 0 and existed says what was found. A
    // caller that needs to know whether its text was written has to look at existed.
    EXPECT_EQ(CreateFileWhole(files.dos, path, "other", &existed), 0);
    EXPECT_TRUE(existed);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{base}) << "nothing staged or stale is left";
    // Each length starts in an empty directory; a file left from the last round would upset the
    // listing.
    fs::remove(path);
  }
}

// ------------------------------------------ who may write what is made

// A umask for one test, the old one back after it.
class ScopedUmask {
 public:
  // umask hands back the old mask as it sets the new one, so both are done in one call. The mask
  // belongs to the whole process and also shapes the files the test makes itself while this object
  // lives.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  // A copy would set the old mask a second time, perhaps after another one had been put in force.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

struct Made {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // Mode, owner and group are compared in one go, so a failed check prints all three through the
  // operator below.
  bool operator==(const Made&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Made& m) {
  return o << "mode 0" << std::oct << m.mode << std::dec << ", uid " << m.uid << ", gid " << m.gid;
}
Made MadeOf(const std::string& path) {
  struct stat st {};
  // A file that is not there gives all zeros, which no expectation here equals. stat follows
  // links, so for a link these are the values of its target.
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Every way this layer makes a file that is not there.
const struct {
  const char* what;
  // Gives 0 when the file was made and the DOS error otherwise. A DosFile used on the way is
  // closed before the return, so the test looks at a finished file.
  std::function<int(Files&, const std::string&)> make;
} kMakers[] = {
    {"Create",
     [](Files& f, const std::string& n) {
       // The DosFile is local, so its lock and its handle are gone by the time the caller checks
       // the mode.
       DosFile x;
       return x.Create(f.dos, n, dosmode::kReadWriteDenyAll);
     }},
    {"Create without cutting",
     [](Files& f, const std::string& n) {
       DosFile x;
       return x.Create(f.dos, n, dosmode::kReadWriteDenyAll, false);
     }},
    {"CreateFileWhole", [](Files& f, const std::string& n) { return CreateFileWhole(f.dos, n, "whole"); }},
    {"ReplaceFile of a new name", [](Files& f, const std::string& n) { return ReplaceFile(f.dos, n, "whole"); }},
};

// A set-group-ID directory is shared by its group: each file made there is
// group-writable whatever the umask's group bits, and keeps only the
// umask's word on others. Elsewhere the umask rules.
TEST(NewFiles, ASetGroupIdDirectoryMakesThemGroupWritable) {
  // Elsewhere a new file gets 0666 without the umask's bits: 022 gives 0644 and 077 gives 0600. In
  // the shared directory read and write for the group are put back: 022 gives 0664, and 077 gives
  // 0660, as its last digit still shuts out others.
  const struct {
    mode_t umask;
    bool shared;
    mode_t want;
  } cases[] = {
      {022, true, 0664},  {027, true, 0660},  {077, true, 0660},  {002, true, 0664},  {026, true, 0660},
      {022, false, 0644}, {027, false, 0640}, {077, false, 0600}, {002, false, 0664},
  };
  Files files;
  for (const auto& c : cases) {
    for (const auto& m : kMakers) {
      // std::to_string writes decimal, so the three octal digits are taken out one by one: 027 is
      // shown as 0, 2 and 7.
      SCOPED_TRACE(std::string(m.what) + (c.shared ? ", set-group-ID" : ", plain") + " directory, umask 0" +
                   std::to_string(c.umask >> 6 & 7) + std::to_string(c.umask >> 3 & 7) + std::to_string(c.umask & 7));
      TempDir dir;
      struct stat d {};
      ASSERT_EQ(chmod(dir.path().c_str(), c.shared ? 02775 : 0775), 0);
      ASSERT_EQ(stat(dir.path().c_str(), &d), 0);
      // Linux may drop the set-group-ID bit without an error when the caller is not in the
      // directory's group. The cases for shared directories would then test plain ones unnoticed.
      ASSERT_EQ((d.st_mode & S_ISGID) != 0, c.shared) << "the bit did not take";
      ScopedUmask mask(c.umask);
      ASSERT_EQ(m.make(files, Dos(dir / "Quintle.Usr")), 0);
      // The expected group is the directory's. Under the set-group-ID bit a new file takes it
      // over; in the plain case it is also the process's own, since this process made the
      // directory.
      EXPECT_EQ(MadeOf(dir / "Quintle.Usr"), (Made{c.want, geteuid(), d.st_gid}));
    }
  }
}

// What is there already keeps its permissions: only a file this process
// made is given them.
TEST(NewFiles, AnOpenOfAFileThatIsThereChangesNoPermissions) {
  TempDir dir;
  // The shared directory is the harder case: a new file here would get group rights, so an open
  // that treated the old file as new would turn its 0600 into 0660.
  ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);
  const std::string path = dir / "Quintle.Usr";
  Files files;
  const std::function<int()> opens[] = {
      [&] {
        DosFile f;
        return f.Create(files.dos, path, dosmode::kReadWriteDenyAll);
      },
      [&] {
        DosFile f;
        return f.Create(files.dos, path, dosmode::kReadWriteDenyAll, false);
      },
      [&] {
        DosFile f;
        return f.OpenAppend(files.dos, path);
      },
      [&] {
        DosFile f;
        return f.Open(files.dos, path, dosmode::kReadWriteDenyWrite);
      },
      [&] {
        bool existed = false;
        // True, and so 1, when the call failed or did not report the file as already there. Only
        // an untroubled call that found the file gives 0.
        return CreateFileWhole(files.dos, path, "new", &existed) || !existed;
      },
  };
  ScopedUmask mask(077);
  for (const auto& open : opens) {
    WriteFile(path, "old");
    // Written and set afresh for each way of opening, since the one before may have cut the file
    // or written to it.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(MadeOf(path).mode, 0600u);
  }
}

// A replacement is the old file's: mode, owner and group. A user other than
// root keeps the group when it is one of theirs; one it cannot keep gets no
// more than a file made there would, since it is not the group the old file
// was open to.
TEST(NewFiles, AReplacementKeepsTheOwnerAndGroupAsFarAsTheKernelLets) {
  // Giving a file to another owner takes root, both in setting up these cases and in keeping the
  // owner on replacement.
  if (geteuid() != 0) GTEST_SKIP() << "files of other owners can only be made as root";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534, kOther = 65533;
  const struct {
    const char* what;
    uid_t as;         // who replaces it
    mode_t dir_mode;  // the directory, group kOther
    // A user cannot hand a file to root, so the new owner is kNobody. With the old group out of
    // reach too, the file lands in kNogroup, and keeping 0664 would let that group write; it gets
    // 0644, as a new file would under umask 022. In the shared directory the group is kOther and
    // the rule there gives 0664.
    Made old, want;
  } cases[] = {
      {"root keeps everything", 0, 0777, {0640, kNobody, kOther}, {0640, kNobody, kOther}},
      {"root, set-ID bits too", 0, 0777, {02750, kNobody, kOther}, {02750, kNobody, kOther}},
      {"a user in the old group", kNobody, 0777, {0664, 0, kNogroup}, {0664, kNobody, kNogroup}},
      {"a user not in the old group", kNobody, 0777, {0664, 0, 0}, {0644, kNobody, kNogroup}},
      {"the same in a shared directory", kNobody, 02777, {0664, 0, 0}, {0664, kNobody, kOther}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.dir_mode), 0);
    const std::string path = dir / "Quinhigh.ans";
    WriteFile(path, "old");
    ASSERT_EQ(chown(path.c_str(), c.old.uid, c.old.gid), 0);
    // The mode is set after the owner because Linux clears set-ID bits of an executable file when
    // its owner or group changes. In the other order 02750 would arrive here as 0750. A
    // replacement that is to keep these bits has to mind the same order.
    ASSERT_EQ(chmod(path.c_str(), c.old.mode), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const gid_t groups[] = {kNogroup};
      // setgroups also takes away root's extra groups; with group 0 still among them the cases of
      // a user outside the old group would mean nothing. setuid comes last, as the other two calls
      // need root.
      if (c.as != 0 && (setgroups(1, groups) != 0 || setgid(kNogroup) != 0 || setuid(c.as) != 0)) _exit(99);
      // The expected 0644 depends on this mask. It is set in the child and leaves the parent's
      // alone.
      umask(022);
      Files files;
      _exit(ReplaceFile(files.dos, path, "new"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(MadeOf(path), c.want);
  }
}

// ------------------------------------------- links, devices and FIFOs

bool IsLink(const std::string& path, const std::string& to) {
  std::error_code ec;
  // Compares the text stored in the link, one step deep, without following it. The error_code
  // makes a missing path plain false instead of an exception.
  return fs::is_symlink(path, ec) && fs::read_symlink(path, ec).string() == to;
}

// Bulletins linked into the board's own text directory, through a chain.
TEST_F(Replace, WritesThroughALinkChainToItsTarget) {
  fs::create_directory(dir / "text");
  const std::string target = dir / "text/Hall.Ans";
  WriteFile(target, "old bulletin, longer than the new one");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // A relative target counts from the directory the link lies in, not from the process's current
  // one. The chain runs from Quinhigh.ans over middle to text/Hall.Ans.
  ASSERT_EQ(symlink("text/Hall.Ans", (dir / "middle").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (dir / "text/Other").c_str()), 0);
  ASSERT_EQ(symlink("middle", (dir / "Quinhigh.ans").c_str()), 0);
  const struct {
    std::string name;
    std::string content;
  } cases[] = {
      {Dos(dir.path()) + "\\QUINHIGH.ANS", "new"},            // relative links, DOS spelling
      {dir / "text/Other", "newer, and longer than before"},  // an absolute one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Renaming a new file over the given name would turn the link into a plain file and leave the
    // bulletin behind it old. The links have to be followed to the end first and the file there
    // replaced.
    ASSERT_EQ(ReplaceFile(files.dos, c.name, c.content), 0);
    EXPECT_EQ(ReadFile(target), c.content);
    EXPECT_TRUE(IsLink(dir / "Quinhigh.ans", "middle"));
    EXPECT_TRUE(IsLink(dir / "middle", "text/Hall.Ans"));
    EXPECT_TRUE(IsLink(dir / "text/Other", target));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the target's permissions are kept";
    // Both directories are listed, because a staged file could have been left beside the link as
    // well as beside the target.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"Quinhigh.ans", "middle", "text"}));
    EXPECT_EQ(FilesIn(dir / "text"), (std::vector<std::string>{"Hall.Ans", "Other"})) << "nothing staged is left";
  }
}

// A link whose target is missing names the place where the file is to be made. The link stays, and
// the new file appears at its end, in text.
TEST_F(Replace, ADanglingLinkGetsItsTargetMade) {
  fs::create_directory(dir / "text");
  ASSERT_EQ(symlink("text/New.Asc", (dir / "Quinhigh.asc").c_str()), 0);
  ASSERT_EQ(ReplaceFile(files.dos, dir / "Quinhigh.asc", "plain"), 0);
  EXPECT_EQ(ReadFile(dir / "text/New.Asc"), "plain");
  EXPECT_TRUE(IsLink(dir / "Quinhigh.asc", "text/New.Asc"));
  ASSERT_EQ(symlink("text/Log", (dir / "PROG_ERR.LOG").c_str()), 0);
  // Starts as the opposite of what is expected, so the check passes only if the call really sets
  // it.
  bool existed = true;
  ASSERT_EQ(CreateFileWhole(files.dos, dir / "PROG_ERR.LOG", "first", &existed), 0);
  EXPECT_FALSE(existed);
  EXPECT_EQ(ReadFile(dir / "text/Log"), "first");
  EXPECT_TRUE(IsLink(dir / "PROG_ERR.LOG", "text/Log"));
  ASSERT_EQ(CreateFileWhole(files.dos, dir / "PROG_ERR.LOG", "second", &existed), 0);
  EXPECT_TRUE(existed) << "the target is there now";
  // The second call reported success, but its text was not written: CreateFileWhole leaves a file
  // that is there alone.
  EXPECT_EQ(ReadFile(dir / "text/Log"), "first");
}

// A device is written in place: never renamed over, never removed.
TEST_F(Replace, ADeviceIsWrittenInPlace) {
  struct stat before {};
  // Kept to compare with afterwards. Run as root, a rename over the name would succeed and put a
  // regular file where the device was; another inode or device number would show it.
  ASSERT_EQ(stat("/dev/null", &before), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "Quinhigh.ans").c_str()), 0);
  for (const std::string& name : {dir / "Quinhigh.ans", std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReplaceFile(files.dos, name, std::string(100000, 'x')), 0);
    bool existed = false;
    // A device counts as something already there, so existed is true although no file was ever
    // made.
    EXPECT_EQ(CreateFileWhole(files.dos, name, "log", &existed), 0);
    EXPECT_TRUE(existed);
    struct stat after {};
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same device node";
    EXPECT_TRUE(IsLink(dir / "Quinhigh.ans", "/dev/null"));
  }
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Quinhigh.ans"});
}

TEST_F(Replace, AFifoIsWrittenInPlaceAndOneWithoutAReaderFailsAtOnce) {
  const std::string fifo = dir / "Quinhigh.asc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing normally waits until someone reads it. The open must be one that
  // does not wait, which fails with ENXIO when there is no reader; the system's error is handed on
  // in os.
  const DosResult no_reader = ReplaceFile(files.dos, fifo, "nobody reads this");
  EXPECT_NE(no_reader, 0) << "no reader: a failure, not a wait";
  EXPECT_EQ(no_reader.os, ENXIO);
  // O_NONBLOCK lets the reading end open before there is a writer. It has to be open before
  // ReplaceFile is called, or the case above would repeat itself.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(ReplaceFile(files.dos, fifo, "through the pipe"), 0);
  char buf[64] = {};
  // All 16 characters arrive and nothing else. The buffer starts as zeros and is larger than that,
  // so it can be read as a string afterwards.
  EXPECT_EQ(read(reader, buf, sizeof buf), 16);
  EXPECT_EQ(std::string(buf), "through the pipe");
  close(reader);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Quinhigh.asc"});
}

// A temporary name that holds anything but a regular file was not left by
// a writer: it stays.
TEST_F(Replace, OnlyRegularFilesAreClearedAsLeftovers) {
  // Both leftovers have the form of a temporary name for this file and differ in their number and
  // in what they are. The regular file is cleared by the replacement; the FIFO of the same form
  // has to outlast it.
  WriteFile(dir / "Quinhigh.asc", "old");
  const std::string fifo = dir / ".Quinhigh.asc.999999999.0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  WriteFile(dir / ".Quinhigh.asc.999999998.0", "left by a killed writer");
  ASSERT_EQ(ReplaceFile(files.dos, dir / "Quinhigh.asc", "new"), 0);
  EXPECT_EQ(ReadFile(dir / "Quinhigh.asc"), "new");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{".Quinhigh.asc.999999999.0", "Quinhigh.asc"}));
}

// The owner rule: a link is followed only when it belongs to the process's
// effective user or to root. Each case runs in a child as the given user.
class LinkOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
    // The directories are opened to everyone so that the child can work in them as an ordinary
    // user. A refusal then comes from the owner of the link and not from missing rights on the
    // way.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    fs::create_directory(dir / "etc");
    ASSERT_EQ(chmod((dir / "etc").c_str(), 0777), 0);
    WriteFile(passwd, kPasswd);
    ASSERT_EQ(chmod(passwd.c_str(), 0666), 0);
  }
  // Makes `name` a link to `to`, owned by `owner`.
  void Link(const std::string& name, const std::string& to, uid_t owner) {
    ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
    // lchown changes the link itself, where chown would follow it and change the target. The same
    // number serves as user and group.
    ASSERT_EQ(lchown(name.c_str(), owner, owner), 0);
  }
  // Runs `act` in a child whose effective user is `user`; its result.
  static int As(uid_t user, const std::function<int()>& act) {
    pid_t pid = fork();
    if (pid == 0) {
      // Group first, then user, as the right to change the group is lost with setuid. 99 means the
      // change did not work, and callers check for it.
      if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(99);
      // Whatever the action changes in memory stays in the child. Only its return value comes
      // back, so the operations put all they have to tell into one small number.
      _exit(act());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no exit status can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir;
  const std::string passwd = dir / "etc/passwd";
  const std::string kPasswd = "root:x:0:0:root:/root:/bin/bash\n";
};

TEST_F(LinkOwners, FollowedOnlyWhenTheProcessOrRootOwnsTheLink) {
  const uid_t kNobody = 65534, kOther = 65533;
  const struct {
    const char* what;
    uid_t link_owner, process;
    // Who runs the process matters as much as who owns the link: kNobody's link is followed for
    // kNobody but not for root. Owning the process gives root no pass for links of others.
    bool followed;
  } cases[] = {
      {"root's own link", 0, 0, true},
      {"another user's link, run as root", kNobody, 0, false},
      {"root's link, run as a user", 0, kNobody, true},
      {"the user's own link", kNobody, kNobody, true},
      {"a third user's link", kOther, kNobody, false},
  };
  using Op = std::function<int(const std::string&)>;
  Files files;
  const struct {
    const char* name;
    Op op;
    bool writes;
  } ops[] = {
      {"Open",
       [&](const std::string& n) {
         DosFile f;
         // Three outcomes in one number: 1 for a refused open, 2 for an open that worked but could
         // not write, 0 for both done.
         return f.Open(files.dos, n, dosmode::kReadWriteDenyAll) ? 1 : (f.Write("X", 1) ? 2 : 0);
       },
       true},
      {"Create",
       [&](const std::string& n) {
         DosFile f;
         return f.Create(files.dos, n, dosmode::kReadWriteDenyAll, false) ? 1 : (f.Write("X", 1) ? 2 : 0);
       },
       true},
      {"OpenAppend",
       [&](const std::string& n) {
         DosFile f;
         return f.OpenAppend(files.dos, n) ? 1 : (f.Write("X", 1) ? 2 : 0);
       },
       true},
      {"ReplaceFile", [&](const std::string& n) { return ReplaceFile(files.dos, n, "X") ? 1 : 0; }, true},
      {"CreateFileWhole",
       [&](const std::string& n) {
         bool e = false;
         // Through a link that is followed the target is found, so e must be true. 3 would mean
         // that the call took the name for a missing file.
         return CreateFileWhole(files.dos, n, "X", &e) ? 1 : (e ? 0 : 3);
       },
       false},
  };
  for (const auto& c : cases) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(c.what) + ", " + op.name);
      // An earlier operation may have written through the link, so the target gets its text back
      // before each one.
      WriteFile(passwd, kPasswd);
      const std::string name = dir / "Quintle.Usr";
      fs::remove(name);
      Link(name, passwd, c.link_owner);
      DiagCapture diag;
      // The name is given in DOS capitals, so the link is first found under its other spelling and
      // its owner judged after that.
      const int r = As(c.process, [&] { return op.op(dir / "QUINTLE.USR"); });
      ASSERT_NE(r, 99);
      if (c.followed) {
        EXPECT_EQ(r, 0);
        // CreateFileWhole is left out here: with the target there it succeeds without writing.
        if (op.writes) {
          EXPECT_NE(ReadFile(passwd), kPasswd) << "written through";
        }
      } else {
        EXPECT_EQ(r, 1) << "refused";
        // Refused has to mean untouched as well: no operation may cut or replace the target before
        // it looks at the owner of the link.
        EXPECT_EQ(ReadFile(passwd), kPasswd);
      }
      EXPECT_TRUE(IsLink(name, passwd)) << "the link itself stays";
    }
  }
  // The refusal is error 5 and names the link and its owner.
  fs::remove(dir / "Quintle.Usr");
  Link(dir / "Quintle.Usr", passwd, kNobody);
  DiagCapture diag;
  DosFile f;
  EXPECT_EQ(f.Open(files.dos, dir / "Quintle.Usr", dosmode::kReadDenyWrite), doserr::kAccessDenied);
  EXPECT_EQ(ReplaceFile(files.dos, dir / "Quintle.Usr", "X"), doserr::kAccessDenied);
  // Two refused calls, two messages, each with the path of the link and its owner both as a number
  // and by name.
  EXPECT_EQ(diag.Count({dir / "Quintle.Usr", "uid 65534", "nobody"}), 2) << diag.All();
}

// A dangling link of another user creates nothing where it points.
TEST_F(LinkOwners, AForeignDanglingLinkCreatesNothing) {
  // The target does not exist, so a create that followed the link would make it with the rights of
  // the process, here root. Its absence afterwards is the proof.
  const std::string outside = dir / "etc/shadow";
  Files files;
  for (const char* name : {"Quintle.Usr", "PROG_ERR.LOG", "Quinhigh.ans"}) {
    SCOPED_TRACE(name);
    Link(dir / name, outside, 65534);
    DiagCapture diag;
    DosFile f;
    EXPECT_EQ(f.Create(files.dos, dir / name, dosmode::kReadWriteDenyAll), doserr::kAccessDenied);
    EXPECT_EQ(f.OpenAppend(files.dos, dir / name), doserr::kAccessDenied);
    EXPECT_EQ(CreateFileWhole(files.dos, dir / name, "x"), doserr::kAccessDenied);
    EXPECT_EQ(ReplaceFile(files.dos, dir / name, "x"), doserr::kAccessDenied);
    EXPECT_FALSE(fs::exists(outside));
    // Each of the four calls above is refused and each says so.
    EXPECT_EQ(diag.Count({name, "uid 65534"}), 4) << diag.All();
  }
  // A link further down the chain counts as much as the first one.
  Link(dir / "second", outside, 65534);
  // The first link belongs to root and passes; the second is the foreign one. Checking only the
  // name that was given would let this through.
  ASSERT_EQ(symlink("second", (dir / "Quinfame.asc").c_str()), 0);
  EXPECT_EQ(ReplaceFile(files.dos, dir / "Quinfame.asc", "x"), doserr::kAccessDenied);
  EXPECT_FALSE(fs::exists(outside));
}

// ------------------------------------------------ what is not a file

// Runs `act` with an alarm set: an open that waited for ever would end
// the test instead of holding it.
DosResult Bounded(const std::function<DosResult()>& act) {
  // An alarm that nobody handles kills the process, which a run of tests reports at once. There is
  // one alarm per process, so the call must not set its own, and alarm(0) takes this one back as
  // soon as the action returns.
  alarm(10);
  const DosResult r = act();
  alarm(0);
  return r;
}

// A FIFO, a socket, a device or a directory at a data file's name is
// refused at once by every open, whether reached directly or through a
// link, and left as it is; the sysop is told what was found there.
TEST(NotAFile, RefusedAtOnceByEveryOpen) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // The address has a small fixed array for the path, so the length is checked before the copy.
  // The structure was zeroed, and a path shorter than the array is thus closed by a zero.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // bind is what makes the socket appear as an entry in the directory; no one needs to listen on
  // it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink("fifo", (dir / "to_fifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "to_zero").c_str()), 0);
  const struct {
    const char* name;
    const char* said;  // in the diagnostic; none for a directory (EISDIR says it)
    // For a directory the error is the system's own EISDIR. The other kinds can often be opened
    // without any error, so the layer has to look at what it opened and answers ENOTSUP itself.
    int os_error;
  } kinds[] = {
      {"FIFO", "a FIFO, not a regular file", ENOTSUP},
      {"TO_FIFO", "a FIFO, not a regular file", ENOTSUP},
      {"Sock", "a socket, not a regular file", ENOTSUP},
      {"to_zero", "a character device, not a regular file", ENOTSUP},
      {"DIR", nullptr, EISDIR},
  };
  Files files;
  using Op = std::function<DosResult(DosFile&, const std::string&)>;
  const std::pair<const char*, Op> ops[] = {
      {"Open for reading",
       [&](DosFile& f, const std::string& n) { return f.Open(files.dos, n, dosmode::kReadDenyWrite); }},
      {"Open for writing",
       [&](DosFile& f, const std::string& n) { return f.Open(files.dos, n, dosmode::kReadWriteDenyAll); }},
      {"Open denying none",
       [&](DosFile& f, const std::string& n) { return f.Open(files.dos, n, dosmode::kReadWriteDenyNone); }},
      {"Create", [&](DosFile& f, const std::string& n) { return f.Create(files.dos, n, dosmode::kReadWriteDenyAll); }},
      {"Create keeping",
       [&](DosFile& f, const std::string& n) { return f.Create(files.dos, n, dosmode::kReadWriteDenyWrite, false); }},
      {"OpenAppend", [&](DosFile& f, const std::string& n) { return f.OpenAppend(files.dos, n); }},
  };
  for (const auto& k : kinds) {
    // One capture spans all six ways of opening, which is what lets the check below show that the
    // message is not repeated for each of them.
    DiagCapture diag;
    for (const auto& [what, op] : ops) {
      SCOPED_TRACE(std::string(k.name) + ", " + what);
      DosFile f;
      const DosResult r = Bounded([&] { return op(f, dir / k.name); });
      EXPECT_EQ(r, doserr::kAccessDenied);
      EXPECT_FALSE(f.is_open());
      EXPECT_EQ(r.os, k.os_error);
      // Tells the caller not to wait and retry, although the error number is the same 5 that a
      // locked file gives.
      EXPECT_FALSE(r.may_pass) << "no retry changes what the file is";
    }
    SCOPED_TRACE(k.name);
    if (k.said) {
      // Told once, however many opens are refused in a row.
      EXPECT_EQ(diag.Count({dir.path() + "/", k.said}), 1) << diag.All();
      EXPECT_EQ(diag.lines.size(), 1u) << diag.All();
    } else {
      // A directory is refused just as firmly but without a message.
      EXPECT_EQ(diag.All(), "");
    }
  }
  close(sock);
  struct stat st {};
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // None of the opens removed an entry or put a regular file in its place.
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"dir", "fifo", "sock", "to_fifo", "to_zero"}));
}

// A FIFO that a writer holds open has data to read: it is still no file.
TEST(NotAFile, AFifoWithAWriterIsRefusedToo) {
  TempDir dir;
  const std::string fifo = dir / "KV_Debug.Log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reading end is opened first, because a writer that does not wait is turned away as long as
  // nobody reads.
  const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int wr = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  ASSERT_GE(wr, 0);
  ASSERT_EQ(write(wr, "x", 1), 1);
  Files files;
  DosFile f;
  EXPECT_EQ(Bounded([&] { return f.OpenAppend(files.dos, fifo); }), doserr::kAccessDenied);
  EXPECT_EQ(Bounded([&] { return f.Open(files.dos, fifo, dosmode::kReadDenyWrite); }), doserr::kAccessDenied);
  char c = 0;
  // The refused opens must not have taken the byte: whatever looks at the FIFO has to do so
  // without reading from it.
  EXPECT_EQ(read(rd, &c, 1), 1) << "what the writer put there is left to its reader";
  close(rd);
  close(wr);
}

// Which failures an open may get past when it tries again.
TEST(NotAFile, WhatMayPassOnARetry) {
  TempDir dir;
  WriteFile(dir / "Quintle.Usr", "x");
  fs::create_directory(dir / "Sub");
  Files files;
  DosFile f;
  DosResult r = f.Open(files.dos, dir / "missing", dosmode::kReadDenyWrite);
  EXPECT_EQ(r, doserr::kFileNotFound);
  EXPECT_TRUE(r.may_pass) << "it may be made";
  r = f.Open(files.dos, dir / "nodir/missing", dosmode::kReadDenyWrite);
  EXPECT_EQ(r, doserr::kPathNotFound);
  EXPECT_TRUE(r.may_pass);
  {
    OtherNode holder(dir / "Quintle.Usr", dosmode::kReadWriteDenyAll);
    r = f.Open(files.dos, dir / "Quintle.Usr", dosmode::kReadDenyWrite);
    EXPECT_EQ(r, doserr::kAccessDenied);
    EXPECT_TRUE(r.may_pass) << "the other lets go";
  }
  // Another error 5, but for a directory found under its other spelling. The lock above may go
  // away, this may not, so a caller deciding on a retry has to ask may_pass and not the number.
  r = f.Open(files.dos, dir / "sub", dosmode::kReadDenyWrite);
  EXPECT_EQ(r, doserr::kAccessDenied);
  EXPECT_FALSE(r.may_pass);
  // The same number as for the missing directory above, with the opposite answer: a directory can
  // still be made, while here a file is in the way.
  r = f.Open(files.dos, dir / "Quintle.Usr/x", dosmode::kReadDenyWrite);
  EXPECT_EQ(r, doserr::kPathNotFound);
  EXPECT_FALSE(r.may_pass) << "a file is no directory";
}

// ----------------------------------------------------- injected faults

// The test seam fails one step; each operation reports it and leaves the
// old content.
TEST(DosFaults, EachStepReportsItsFailure) {
  TempDir dir;
  const std::string path = dir / "QuinHigh.Usr";
  struct Case {
    // The step that is made to fail, the system error it fails with, the call that runs into it,
    // and the DOS error expected from that call.
    DosOp op;
    int err;
    std::function<DosResult()> act;
    int want;
  };
  // The cases below refer to these two objects, so they are made first. The loop opens f before
  // each action that uses it.
  Files files;
  DosFile f;
  const std::vector<Case> cases = {
      {DosOp::kWrite, ENOSPC, [&] { return f.WriteAt(0, "new", 3); }, doserr::kDiskWrite},
      {DosOp::kWrite, EIO, [&] { return f.Write("new", 3); }, doserr::kDiskWrite},
      {DosOp::kRead, EIO,
       [&] {
         char b[3];
         return f.ReadAt(0, b, 3);
       },
       doserr::kReadPastEof},
      {DosOp::kRead, EIO,
       [&] {
         char b[3];
         return f.ReadExact(b, 3);
       },
       doserr::kReadPastEof},
      {DosOp::kTruncate, EIO, [&] { return f.Truncate(0); }, doserr::kDriveNotReady},
      {DosOp::kSync, EIO, [&] { return f.Sync(); }, doserr::kDiskWrite},
      {DosOp::kWrite, ENOSPC, [&] { return ReplaceFile(files.dos, path, "new"); }, doserr::kDiskWrite},
      {DosOp::kSync, EIO, [&] { return ReplaceFile(files.dos, path, "new"); }, doserr::kDiskWrite},
      {DosOp::kCommit, ENOSPC, [&] { return ReplaceFile(files.dos, path, "new"); }, doserr::kDiskWrite},
      {DosOp::kWrite, ENOSPC, [&] { return CreateFileWhole(files.dos, dir / "Other", "new"); }, doserr::kDiskWrite},
  };
  // One system error has several DOS numbers, by step: EIO becomes kReadPastEof on a read,
  // kDriveNotReady on a cut and kDiskWrite on a sync. The os field keeps the system's own.
  for (const Case& c : cases) {
    WriteFile(path, "old");
    ASSERT_EQ(f.Open(files.dos, path, dosmode::kReadWriteDenyAll), 0);
    // The hook is asked at each step and returns the error to fail with, or 0 to let the step go
    // on. It is set after the open, which has to succeed.
    files.dos.set_fault_hook([&](DosOp op, const std::string&) { return op == c.op ? c.err : 0; });
    const DosResult got = c.act();
    files.dos.set_fault_hook(nullptr);
    f.Close();
    EXPECT_EQ(got, c.want) << static_cast<int>(c.op) << " " << c.err;
    EXPECT_EQ(got.os, c.err);
    // Write, sync and commit are the stages of a replacement, and a failure at any of them has to
    // leave the old text under the name and no staged file beside it.
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"QuinHigh.Usr"});
  }
}

// The seam belongs to the file services it is set on: the files opened
// with them and the whole-file writes made through them fail, those of
// another program's services in the same process do not.
TEST(DosFaults, TheSeamGoesWithItsServices) {
  TempDir dir;
  const std::string path = dir / "QuinHigh.Usr";
  WriteFile(path, "old");
  // Two sets of file services in one process, with the fault set on one alone. Kept in a global,
  // the fault would reach the other too.
  Files faulty, clean;
  faulty.dos.set_fault_hook([](DosOp op, const std::string&) { return op == DosOp::kRead ? EIO : 0; });
  DosFile a, b;
  ASSERT_EQ(a.Open(faulty.dos, path, dosmode::kReadDenyWrite), 0);
  ASSERT_EQ(b.Open(clean.dos, path, dosmode::kReadDenyWrite), 0);
  char buf[3];
  EXPECT_EQ(a.ReadAt(0, buf, 3), doserr::kReadPastEof);
  EXPECT_EQ(b.ReadAt(0, buf, 3), 0);
  // Takes the place of the first hook: from here reads go through again and writes fail.
  faulty.dos.set_fault_hook([](DosOp op, const std::string&) { return op == DosOp::kWrite ? ENOSPC : 0; });
  EXPECT_EQ(ReplaceFile(faulty.dos, path, "new"), doserr::kDiskWrite);
  EXPECT_EQ(ReplaceFile(clean.dos, path, "new"), 0);
  EXPECT_EQ(ReadFile(path), "new");
}

// A listing that fails while a name's spelling is looked for: the name is
// not taken as missing, and nothing is made under the spelling given while
// another may be there unseen. Each open tells it, and may pass later.
TEST(DosFaults, AFailedListingIsAnErrorNeverNotFound) {
  // If a failed listing were read as "no such file", a create would make QUINTLE.USR beside the
  // existing Quintle.Usr, and the data would be split between two files. The error has to come out
  // as itself.
  TempDir dir;
  const std::string real = dir / "Quintle.Usr";
  const struct {
    int err;
    int dos;
  } cases[] = {
      {EMFILE, doserr::kTooManyOpenFiles}, {ENFILE, doserr::kTooManyOpenFiles}, {ENOMEM, doserr::kAccessDenied},
      {EACCES, doserr::kAccessDenied},     {EIO, doserr::kDriveNotReady},
  };
  Files files;
  using Op = std::function<DosResult(const std::string&)>;
  const std::pair<const char*, Op> ops[] = {
      {"Open",
       [&](const std::string& n) {
         DosFile f;
         return f.Open(files.dos, n, dosmode::kReadWriteDenyWrite);
       }},
      {"Create",
       [&](const std::string& n) {
         DosFile f;
         return f.Create(files.dos, n, dosmode::kReadWriteDenyAll, false);
       }},
      {"OpenAppend",
       [&](const std::string& n) {
         DosFile f;
         return f.OpenAppend(files.dos, n);
       }},
      {"ReplaceFile", [&](const std::string& n) { return ReplaceFile(files.dos, n, "new"); }},
      {"CreateFileWhole", [&](const std::string& n) { return CreateFileWhole(files.dos, n, "new"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    WriteFile(real, "players");
    // Collects the directories that were asked to be listed. The hook refers to this vector, which
    // lives only for one round, so the hook is taken off before the round ends.
    std::vector<std::string> listed;
    files.dos.set_fault_hook([&](DosOp op, const std::string& where) {
      // Only listings fail; opens, reads and writes go through, so an error that comes back can
      // only stem from the search for the spelling.
      if (op != DosOp::kList) return 0;
      listed.push_back(where);
      return c.err;
    });
    DiagCapture diag;
    for (const auto& [what, op] : ops) {
      SCOPED_TRACE(what);
      for (int retry = 0; retry < 2; ++retry) {
        // The capitals match no entry exactly, which is what makes a listing necessary. With the
        // name as it is on disk the fault would not be met.
        const DosResult r = op(Dos(dir.path()) + "\\QUINTLE.USR");
        EXPECT_EQ(r, c.dos);
        EXPECT_EQ(r.os, c.err);
        EXPECT_TRUE(r.may_pass);
      }
    }
    // Five operations with two tries each make ten failures, yet there is one message. It names
    // the file asked for, the directory and the system's reason.
    EXPECT_EQ(diag.Count({"QUINTLE.USR", dir.path(), "could not be listed", SystemReason(c.err)}), 1) << diag.All();
    EXPECT_EQ(diag.lines.size(), 1u) << "told once, not at every retry";
    int list_error = 0;
    // Asked directly, Resolve gives the name back unchanged and puts the error into list_error. A
    // caller that ignores it cannot tell an unknown spelling from a new name.
    EXPECT_EQ(files.dos.Resolve(dir / "QUINTLE.USR", &list_error), dir / "QUINTLE.USR");
    EXPECT_EQ(list_error, c.err);
    EXPECT_EQ(listed.front(), dir.path());
    // The spelling on disk needs no listing.
    listed.clear();
    // The exact name is tried before any search, so files whose names match can still be opened
    // while listings fail.
    DosFile f;
    EXPECT_EQ(f.Open(files.dos, real, dosmode::kReadWriteDenyWrite), 0);
    EXPECT_TRUE(listed.empty());
    files.dos.set_fault_hook(nullptr);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Quintle.Usr"}) << "nothing made beside it";
    EXPECT_EQ(ReadFile(real), "players");
  }
  // Listed again, the name is found in its other spelling.
  DosFile f;
  EXPECT_EQ(f.Open(files.dos, dir / "QUINTLE.USR", dosmode::kReadWriteDenyWrite), 0);
  // Starts at -1 so that the 0 below shows that Resolve really sets it on success.
  int list_error = -1;
  EXPECT_EQ(files.dos.Resolve(dir / "QUINTLE.USR", &list_error), real);
  EXPECT_EQ(list_error, 0);
}

// A directory that may be searched but not read (mode 0300): no listing
// ever shows another spelling, so a name there has the spelling given and
// is found, made and replaced by it; the sysop is told once.
TEST(DosListing, ADirectoryThatCannotBeListedForGood) {
  // In the test before, the failed listing might have worked later, so the error was passed on.
  // Here it would fail for good, and passing it on would make the directory useless; names are
  // therefore taken as spelled.
  TempDir top;
  const std::string dir = top / "data";
  fs::create_directory(dir);
  WriteFile(dir + "/Quintle.Usr", "players");
  // Root lists anything: the directory is tried as an ordinary user.
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  // The user in the child has to get through this directory to reach the one below it.
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  if (geteuid() == 0) {
    // Mode 0300 gives rights to the owner alone, so both the directory and the file in it have to
    // belong to the user who will try them.
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    ASSERT_EQ(chown((dir + "/Quintle.Usr").c_str(), user, user), 0);
  }
  ASSERT_EQ(chmod(dir.c_str(), 0300), 0);
  // Failed checks in the child would not reach the parent, and an exit status is too small for
  // seven results and the messages. They are sent back as text through a pipe.
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(to_parent[0]);
    if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(99);
    DiagCapture said;
    Files files;
    DosFile f;
    std::string results;
    // Each result becomes its number and a blank, so the parent can compare the whole run in one
    // string.
    auto note = [&](int r) { results += std::to_string(r) + " "; };
    note(f.Open(files.dos, dir + "/Quintle.Usr", dosmode::kReadWriteDenyWrite));
    f.Close();
    // Gives 2, not found, although Quintle.Usr is there: Linux tells the two names apart, and
    // without a listing nothing shows that they might be meant as one.
    note(f.Open(files.dos, dir + "/QUINTLE.USR", dosmode::kReadWriteDenyWrite));
    note(f.Create(files.dos, dir + "/Quintle.Idx", dosmode::kReadWriteDenyAll));
    f.Close();
    note(ReplaceFile(files.dos, dir + "/Quinhigh.asc", "bulletin"));
    note(ReplaceFile(files.dos, dir + "/Quinhigh.asc", "bulletin again"));
    bool existed = true;
    note(CreateFileWhole(files.dos, dir + "/PROG_ERR.LOG", "log", &existed));
    note(existed);
    const std::string out = results + "\n" + said.All();
    if (write(to_parent[1], out.data(), out.size()) < 0) _exit(98);
    _exit(0);
  }
  // The parent has to close its copy of the writing end. The reading end is at its end only when
  // no writer is left, so otherwise the read that follows would not finish.
  close(to_parent[1]);
  // Read before waiting for the child: with a full pipe the child could not exit until someone
  // empties it.
  const std::string out = read_to_end(to_parent[0]);
  close(to_parent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not become an ordinary user";
  const std::string results = out.substr(0, out.find('\n'));
  // In order: the open by the exact name, the one in capitals, the create, two replacements,
  // CreateFileWhole and its existed flag. Only the second fails.
  EXPECT_EQ(results, "0 2 0 0 0 0 0 ") << out;
  std::size_t told = 0;
  for (std::size_t at = out.find("may be searched but not listed"); at != std::string::npos;
       at = out.find("may be searched but not listed", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << out;
  EXPECT_NE(out.find(dir + " may be searched but not listed"), std::string::npos) << out;
  // Read permission has to come back before the directory can be listed here, and before TempDir
  // can clear it away as an ordinary user.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"PROG_ERR.LOG", "Quinhigh.asc", "Quintle.Idx", "Quintle.Usr"}))
      << "no temporary left behind";
  EXPECT_EQ(ReadFile(dir + "/Quinhigh.asc"), "bulletin again");
  EXPECT_EQ(ReadFile(dir + "/Quintle.Usr"), "players");
}

// ---------------------------------------------------------- text lines

struct TextCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits only.
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};

// Test names are enough in listings.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> ReadLines(const std::string& path, DosResult* error) {
  Files files;
  DosFile f;
  std::vector<std::string> lines;
  // A line that no case expects, so a failed open shows up as a wrong result and is not mistaken
  // for an empty file.
  if (f.Open(files.dos, path, dosmode::kReadDenyWrite) != 0) return {"<open failed>"};
  TextReader reader(f);
  std::string line;
  while (reader.ReadLine(line, error)) {
    lines.push_back(line);
    // Keeps a reader that fails to find the end from filling the memory; the comparison of the
    // lines then fails instead.
    if (lines.size() > 10000) break;
  }
  // The last call returned false, and it must have emptied the line and not left the one before in
  // it.
  EXPECT_EQ(line, "");
  EXPECT_FALSE(reader.ReadLine(line)) << "stays at the end";
  return lines;
}

std::string Rep(char c, std::size_t n) { return std::string(n, c); }

// A first buffer of 4096 bytes that ends just before `tail`.
std::string UpToBoundary(std::size_t tail_at) {
  // Lines of 99 characters and a CR LF, 101 bytes each, then z's up to the wanted length. For 4095
  // that is 40 lines, 4040 bytes, and 55 z's; one more byte fills the buffer, so a CR LF put there
  // is split between two reads.
  std::string s;
  while (s.size() + 101 <= tail_at) s += Rep('y', 99) + "\r\n";
  return s + Rep('z', tail_at - s.size());
}

std::vector<std::string> Ys(std::size_t n, std::vector<std::string> more) {
  // The expected counterpart of UpToBoundary: n full lines of y, then whatever the case adds. For
  // 4000 bytes n is 39, since 39 x 101 = 3939 leaves 61 z's.
  std::vector<std::string> v(n, Rep('y', 99));
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// CR, LF and the pair each end a line, so "a\r\r\nb" has an empty line in the middle. A line is
// cut at 255 characters and its rest skipped up to the line end. Ctrl-Z (0x1a) ends the text
// wherever it stands, even in a skipped rest. A final line end adds no empty line.
const std::vector<TextCase>& TextCases() {
  // Made on first use, so the table is ready whenever the test registration asks for it. Some
  // literals are split after a hex escape because it would otherwise swallow following letters
  // such as "def". The s suffix keeps a zero byte inside the text, which a plain literal would end
  // at.
  static const std::vector<TextCase> cases = {
      {"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
      {"Lf", "one\ntwo\n", {"one", "two"}},
      {"LoneCr", "one\rtwo\r", {"one", "two"}},
      {"Mixed", "a\r\n\nb\rc\r\n", {"a", "", "b", "c"}},
      {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
      {"LfCr", "a\n\rb", {"a", "", "b"}},
      {"NoFinalNewline", "a\r\nlast", {"a", "last"}},
      {"Empty", "", {}},
      {"OnlyNewline", "\n", {""}},
      {"OnlyCrLf", "\r\n", {""}},
      {"EmptyLines", "\r\n\r\n\r\n", {"", "", ""}},
      {"Exactly255", Rep('x', 255) + "\r\nnext", {Rep('x', 255), "next"}},
      {"Cut256", Rep('x', 256) + "\r\nnext", {Rep('x', 255), "next"}},
      {"CutLongLineRestSkipped", Rep('x', 255) + Rep('r', 600) + "\r\nnext\r\n", {Rep('x', 255), "next"}},
      {"CutLineEndingInLoneCr", Rep('x', 300) + "\rnext", {Rep('x', 255), "next"}},
      {"CtrlZMidLine",
       "abc\x1a"
       "def\r\nghi\r\n",
       {"abc"}},
      {"CtrlZAtLineStart", "abc\r\n\x1arest\r\n", {"abc"}},
      {"CtrlZFirst",
       "\x1a"
       "abc",
       {}},
      {"CtrlZAfterCr", "abc\r\x1a\n", {"abc"}},
      {"CtrlZInSkippedPart", Rep('x', 300) + "\x1a\r\nmore", {Rep('x', 255)}},
      {"ControlBytesKept",
       "a\tb\x01\x7f"
       "c\r\n"s +
           '\0' + "d",
       {"a\tb\x01\x7f"
        "c",
        "\0d"s}},
      {"CrLfAtBufferBoundary", UpToBoundary(4095) + "\r\nafter", Ys(40, {Rep('z', 55), "after"})},
      {"LoneCrAtBufferBoundary", UpToBoundary(4095) + "\rafter", Ys(40, {Rep('z', 55), "after"})},
      {"CrEndsFileAtBoundary", UpToBoundary(4095) + "\r", Ys(40, {Rep('z', 55)})},
      {"LfAtBufferStart", UpToBoundary(4096) + "\nafter", Ys(40, {Rep('z', 56), "after"})},
      {"LineAcrossBoundary", UpToBoundary(4000) + Rep('w', 200) + "\r\nafter",
       Ys(39, {Rep('z', 61) + Rep('w', 194), "after"})},
  };
  return cases;
}

class TextLines : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLines, Read) {
  TempDir dir;
  WriteFile(dir / "DORINFO1.DEF", GetParam().content);
  // Not 0 to begin with, so that the check below shows that reading to the end really reported
  // success.
  DosResult error = -1;
  EXPECT_EQ(ReadLines(dir / "DORINFO1.DEF", &error), GetParam().lines);
  EXPECT_EQ(error, 0);
}

// The name of each case becomes the name of its test, so a failure can be found and run again by
// it; without this the tests would just be numbered.
INSTANTIATE_TEST_SUITE_P(Table, TextLines, ::testing::ValuesIn(TextCases()),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

}  // namespace
