/*
 * Feeds queued keystrokes to the configuration editor on faked clock, waiter, fossil and keyboard
 * objects, then checks the 80x25 screen, the exit code and the bytes of the record file. Tests
 * either run the whole program to its end or stop at the point where keys run out, which leaves a
 * screen open for inspection. The fixture gives them a private current directory, so the record
 * file is the state that passes from one run to the next and loops remove or rewrite it between
 * cases. The last test drives the built program in tmux and reads its file back through the
 * loader.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/color_screen.h"
#include "config/editor.h"
#include "diag_capture.h"
#include "game/config_record.h"
#include "game/game.h"
#include "game/screen_art.h"
#include "platform/crt.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform_fakes.h"

namespace {

// An attribute holds the foreground in its low four bits and the background above them, so 0x70 is
// black on light grey and 0x0F is white on black.
constexpr std::uint8_t kPanel = 0x70;
constexpr std::uint8_t kField = 0x0F;
const std::string kEsc = "\x1B";

// An extended key arrives as two bytes, a 0 and then the scan code. The 0 needs the counted string
// constructor, because a "\0" literal would be taken as an empty C string.
std::string Ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
// These scan codes are also the letters H, P, K and M, which is why the colour tests expect those
// letters to act like the arrows.
const std::string kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77);
std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each test runs in a fresh directory of its own, since the editor works on
// "quintle.cfg" in the current one.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory must be noted before the change, since TearDown has to step out of the
    // temporary one before deleting it.
    old_ = std::filesystem::current_path();
    // mkdtemp writes the unique name over the X characters in place, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/quincfg-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown; one test has
    // already deleted this directory by the time it gets here.
    std::filesystem::remove_all(dir_, ec);
  }

  static bool FileThere() { return std::filesystem::exists(ConfigRecord::kFileName); }
  // A missing file gives an empty vector, because a stream that failed to open is at its end at
  // once. The tests that expect no file rely on this.
  static std::vector<std::uint8_t> FileBytes() {
    std::ifstream in(ConfigRecord::kFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteBytes(const std::vector<std::uint8_t>& b) {
    // Truncation makes the file exactly as long as the new bytes, even when a longer one was there
    // before.
    std::ofstream out(ConfigRecord::kFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static void WriteRecord(const ConfigRecord& c) {
    auto s = c.Store();
    WriteBytes({s.begin(), s.end()});
  }
  // The saved record; fails the test unless the file is one whole record.
  static ConfigRecord Saved() {
    auto b = FileBytes();
    EXPECT_EQ(b.size(), ConfigRecord::kSize);
    // The size check above does not stop the test, so a short file is padded with zeros here to
    // keep Load from reading past the buffer.
    b.resize(ConfigRecord::kSize);
    return ConfigRecord::Load(b.data());
  }
  // Comparing stored bytes checks the whole record at once, including any field a test does not
  // name.
  static std::vector<std::uint8_t> Bytes(const ConfigRecord& c) {
    auto s = c.Store();
    return {s.begin(), s.end()};
  }

  std::filesystem::path old_, dir_;
};

struct EditorRig {
  // Members are built in this order, and the waiter and the platform take the ones above them as
  // arguments, so the declarations must not be rearranged.
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  FakeKeyboard keyboard;
  Platform sys{clock, waiter, fossil};
  EditorRig() {
    // The platform is given the address of the rig's own keyboard. A test can replace it with
    // another one before running, as the failing-save test does.
    sys.SetKeyboard(&keyboard);
    waiter.stuck_guard = 1000;
  }
  // The whole program on these keys; its exit code.
  int Run(const std::string& keys) {
    // All keys are queued before the program starts, so a sequence that stops short does not hang:
    // the program ends with code 1 once no more input can come.
    keyboard.Type(keys);
    return RunQuincfg(sys);
  }
  // Runs the editor until the keys are used up and keeps the screen it then
  // waits on. False when it ended by itself before that.
  bool Drive(const std::string& keys) {
    keyboard.Type(keys);
    // Building the screen and the editor here, without RunQuincfg, leaves the last screen
    // standing; a full run clears it on the way out.
    Crt crt(sys);
    Editor editor(sys, crt);
    try {
      editor.Run();
    } catch (const ProgramEnd& e) {
      // Code 1 is the end for lack of keys, which is what a caller wants here. Another code, such
      // as a run-time error, makes this false and fails the caller's assertion.
      return e.code == 1;
    }
    return false;
  }
  // Columns and rows count from 1, and the text is read along a single row, so col + len - 1
  // should not pass 80.
  std::string Text(int col, int row, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(sys.video.Get(col + i, row).ch));
    return s;
  }
  std::uint8_t Ch(int col, int row) const { return sys.video.Get(col, row).ch; }
  std::uint8_t Attr(int col, int row) const { return sys.video.Get(col, row).attr; }
  // The mask keeps three background bits and drops bit 7: 0x70 gives 7, 0x1F gives 1 and 0x0F
  // gives 0.
  int Bg(int col, int row) const { return (Attr(col, row) >> 4) & 7; }
  int Fg(int col, int row) const { return Attr(col, row) & 0x0F; }
  // Cells are gathered row by row from the top left, so two snapshots can be compared with == for
  // both characters and attributes.
  std::vector<Cell> Cells() const {
    std::vector<Cell> v;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) v.push_back(sys.video.Get(c, r));
    return v;
  }
  // A space in the wrong attribute fails as well, so this also proves which colour the screen was
  // cleared in.
  bool BlankIn(std::uint8_t attr) const {
    for (const Cell& c : Cells())
      if (c.ch != ' ' || c.attr != attr) return false;
    return true;
  }
  bool CursorAt(int col, int row) const { return sys.video.cursor_col == col && sys.video.cursor_row == row; }
};

// Texts at their places, each in one attribute.
struct Placed {
  int col, row;
  std::string text;
};
// The checks do not stop at the first mismatch, so one run lists every wrong text. An empty text
// passes without looking at the screen.
void ExpectTexts(const EditorRig& r, const std::vector<Placed>& texts, std::uint8_t attr) {
  for (const Placed& p : texts) {
    EXPECT_EQ(r.Text(p.col, p.row, static_cast<int>(p.text.size())), p.text) << "at " << p.col << "," << p.row;
    for (std::size_t i = 0; i < p.text.size(); ++i)
      EXPECT_EQ(r.Attr(p.col + static_cast<int>(i), p.row), attr) << "at " << p.col + i << "," << p.row;
  }
}

// The panel over columns 2-77, rows 2-22, with the blue shadow showing to
// its right and below it, and black around both; an input field on the
// panel is black.
void ExpectFrame(const EditorRig& r, int field_row = 0, int field_left = 0, int field_right = -1) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Order matters because the areas overlap: the field lies on the panel and the panel covers
      // most of the shadow. The numbers are background colours, 0 black, 7 light grey and 1 blue.
      int want = 0;
      if (row == field_row && col >= field_left && col <= field_right) {
        want = 0;
      } else if (col >= 2 && col <= 77 && row >= 2 && row <= 22) {
        want = 7;
      } else if (col >= 3 && col <= 78 && row >= 3 && row <= 23) {
        // The shadow is the panel moved one column right and one row down, so only column 78 in
        // rows 3-23 and row 23 in columns 3-78 get this far.
        want = 1;
      }
      // ASSERT leaves at the first wrong cell, where EXPECT could print up to 2000 failures for
      // one shifted panel.
      ASSERT_EQ(r.Bg(col, row), want) << "background at " << col << "," << row;
      // Black and blue cells must hold spaces. Characters on the grey panel are left to
      // ExpectPanelHolds.
      if (want != 7) {
        ASSERT_EQ(r.Ch(col, row), ' ') << "at " << col << "," << row;
      }
    }
  }
}

const std::vector<Placed> kMenuTexts = {
    {19, 5, "1. Enter Your BBS Name"},           {19, 7, "2. Change Default User Inactivity Timeout"},
    {19, 9, "3. Local Status Line (On/Off)"},    {19, 11, "4. Choose Default Playing Colors"},
    {19, 13, "5. Enter Hi Score Bulletin Name"}, {19, 15, "6. Save Configuration"},
    {6, 21, "ESC - Exit and Don't Save"},
};

// The panel holds exactly these texts, black on light grey, and nothing else.
void ExpectPanelHolds(const EditorRig& r, const std::vector<Placed>& texts) {
  // There are 23 entries so that the screen row can be used as the index directly; 0 and 1 stay
  // unused. Each entry stands for the 76 columns from 2 to 77.
  std::vector<std::string> rows(23, std::string(76, ' '));
  for (const Placed& p : texts) {
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      // Screen column 2 is index 0, so a menu line placed at column 19 starts at index 17.
      std::size_t c = static_cast<std::size_t>(p.col - 2) + i;
      // Characters that would fall past column 77 are dropped, which keeps the write inside the
      // row.
      if (c < 76) rows[static_cast<std::size_t>(p.row)][c] = p.text[i];
    }
  }
  for (int row = 2; row <= 22; ++row) {
    // Whole rows are compared, so leftovers of an earlier screen between or behind the texts are
    // caught. Only characters count here; attributes are checked by ExpectTexts.
    EXPECT_EQ(r.Text(2, row, 76), rows[static_cast<std::size_t>(row)]) << "panel row " << row;
  }
}

// The error number of a row holding the standard run-time error report
// ("Runtime error N at SSSS:OOOO." and blanks), or -1 for any other row.
int ReportedError(const std::string& row) {
  const std::string head = "Runtime error ";
  if (row.rfind(head, 0) != 0) return -1;
  std::size_t i = head.size(), digits = 0;
  int n = 0;
  for (; i < row.size() && row[i] >= '0' && row[i] <= '9'; ++i, ++digits) n = n * 10 + (row[i] - '0');
  if (digits == 0 || row.compare(i, 4, " at ") != 0) return -1;
  i += 4;
  // Takes four hex digits, capitals only, and moves i past them. On failure i is left where it
  // stopped, which does no harm because the caller then returns -1.
  auto hex4 = [&] {
    for (int k = 0; k < 4; ++k, ++i)
      if (i >= row.size() || !std::isxdigit(static_cast<unsigned char>(row[i])) || std::islower(row[i])) return false;
    return true;
  };
  // The order of the terms does the parsing: each length test guards the character read after it,
  // and i++ steps over the colon and the full stop.
  if (!hex4() || i >= row.size() || row[i++] != ':' || !hex4() || i >= row.size() || row[i++] != '.') return -1;
  // Anything but blanks behind the report means the row was not cleared before it was written.
  for (; i < row.size(); ++i)
    if (row[i] != ' ') return -1;
  return n;
}

ConfigRecord Custom() {
  // Every field set below differs from its default, all sixteen colours included, so a value that
  // was lost or reset on the way shows up in a comparison.
  ConfigRecord c = ConfigDefaults();
  c.Colors = {3, 4, 5, 6, 7, 2, 1, 5, 14, 13, 12, 11, 10, 9, 4, 2};
  c.BbsName = "The Old Board";
  c.IdleMinutes = 17;
  c.StatusLineOn = 1;
  c.AnsiBulletinName = "C:\\BBS\\OLD.ANS";
  c.AsciiBulletinName = "C:\\BBS\\OLD.ASC";
  return c;
}

// ---- The file: load, save, leave --------------------------------------

class EditorFile : public InTempDir {};

TEST_F(EditorFile, ANewFileWithoutChangesHoldsTheDefaults) {
  // Leaving with ESC and saving unchanged must give the same file, because the editor creates it
  // before the menu appears.
  for (const std::string& keys : {kEsc, std::string("6")}) {
    // Without this the second pass would open the file made by the first and would not test
    // creation.
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    EXPECT_EQ(r.Run(keys), 0);
    ConfigRecord c = Saved();
    EXPECT_EQ(c.Colors, (std::array<std::uint8_t, 16>{10, 8, 8, 12, 15, 9, 15, 1, 8, 15, 9, 15, 15, 15, 15, 1}));
    EXPECT_EQ(c.BbsName.str(), "Your BBS Name");
    EXPECT_EQ(c.IdleMinutes, 3);
    EXPECT_EQ(c.StatusLineOn, 0);
    EXPECT_EQ(c.AnsiBulletinName.str(), "Quinhigh.ans");
    EXPECT_EQ(c.AsciiBulletinName.str(), "Quinhigh.asc");
    // The fields were checked one by one above; this also covers the bytes of the record that
    // belong to no visible text.
    EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
    // The end: light grey on black, the whole screen cleared.
    EXPECT_TRUE(r.BlankIn(0x07)) << keys;
    EXPECT_TRUE(r.CursorAt(1, 1));
  }
}

TEST_F(EditorFile, TheFileExistsBeforeTheMenuShows) {
  EditorRig r;
  // With no keys at all the editor stops at its first wait, which is the menu.
  ASSERT_TRUE(r.Drive(""));
  EXPECT_EQ(r.Text(19, 5, 22), "1. Enter Your BBS Name");
  EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
}

TEST_F(EditorFile, EscLeavesAnExistingFileUntouched) {
  // A longer file, with bytes behind the texts, comes through byte for byte.
  std::vector<std::uint8_t> old(800, 0xAB);
  const auto record = Custom().Store();
  std::copy(record.begin(), record.end(), old.begin());
  // This byte lies behind the end of the short board name. A load and rewrite of the record would
  // be likely to disturb it, while a file left alone keeps the Q.
  old[16 + 20] = 'Q';
  // The second sequence goes through all five items before leaving: a new name, 9 minutes, status
  // line off, the first colour one step up and two bulletin names. None of it may reach the disk.
  for (const std::string& keys : {kEsc,
                                  "1New Name\r2"
                                  "9\r3n4\r" +
                                      kRight + kEsc + "5a.ans\rb.asc\r" + kEsc}) {
    WriteBytes(old);
    EditorRig r;
    EXPECT_EQ(r.Run(keys), 0);
    EXPECT_EQ(FileBytes(), old);
  }
}

TEST_F(EditorFile, SaveWritesEveryLoadedValueBack) {
  WriteRecord(Custom());
  EditorRig r;
  // Nothing is edited, so the bytes match only if each value was loaded from the file and not
  // taken from the defaults.
  EXPECT_EQ(r.Run("6"), 0);
  EXPECT_EQ(FileBytes(), Bytes(Custom()));
}

TEST_F(EditorFile, AFileThatCannotBeReadIsLeftAloneAndEndsWithItsError) {
  struct Case {
    const char* name;
    // Puts the obstacle in place. It runs after the clean-up of the previous case, so the cases do
    // not depend on one another.
    std::function<void()> make;
    int code;
  } cases[] = {
      {"shorter than a record", [] { WriteBytes(std::vector<std::uint8_t>(100, 7)); }, doserr::kReadPastEof},
      {"a directory", [] { std::filesystem::create_directory(ConfigRecord::kFileName); }, doserr::kAccessDenied},
      {"held by a game node", [] { WriteRecord(Custom()); }, doserr::kAccessDenied},
  };
  for (const Case& c : cases) {
    // The previous case may have left a directory under this name instead of a file; remove_all
    // clears either.
    std::filesystem::remove_all(ConfigRecord::kFileName);
    c.make();
    // A directory has no bytes to read, so an empty vector stands in for it and the comparison at
    // the end is skipped.
    auto before = std::filesystem::is_directory(ConfigRecord::kFileName) ? std::vector<std::uint8_t>{} : FileBytes();
    // A reader of the game keeps the file under its deny-write lock.
    int node = -1;
    if (std::string(c.name) == "held by a game node") {
      node = open(ConfigRecord::kFileName, O_RDONLY);
      // The zeroed struct gives a lock length of 0, which means up to the end of the file, and the
      // zero l_pid that this kind of lock demands.
      struct flock fl {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      // An open-file-description lock belongs to this descriptor, so it conflicts with the
      // editor's own descriptor although both are in one process. An ordinary F_SETLK lock belongs
      // to the process and would not stop the editor.
      ASSERT_EQ(fcntl(node, F_OFD_SETLK, &fl), 0);
    }
    EditorRig r;
    int code = r.Run("6");
    // The node keeps its lock for the whole run and gives it up only here, so the editor cannot
    // get in by trying again.
    if (node >= 0) close(node);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(ReportedError(r.Text(1, 1, 80)), c.code) << c.name << ": " << r.Text(1, 1, 80);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(r.Text(1, row, 80), std::string(80, ' ')) << c.name;
    EXPECT_EQ(r.Attr(1, 1), 0x07);
    EXPECT_EQ(r.Attr(80, 25), 0x07);
    if (std::filesystem::is_directory(ConfigRecord::kFileName)) {
      // Only the case that made a directory may still find one, so no other case can slip past the
      // byte comparison.
      EXPECT_STREQ(c.name, "a directory");
    } else {
      EXPECT_EQ(FileBytes(), before) << c.name;
    }
  }
}

// A file the system will not let this user open for editing (another
// user's, not writable), or make where there is none, is said so at once
// in the system's words, not retried as if a node held it, and what is
// there stays as it was.
TEST_F(EditorFile, AFileTheSystemWillNotOpenIsSaidSoAtOnce) {
  // Permission bits do not hold root back. As root the child turns into another user, for whom
  // mode 0755 already forbids writing; otherwise the child owns the directory and only 0555 stops
  // it.
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    bool file;
    mode_t dir_mode;
  } cases[] = {
      {"a file the user may not write", true, 0777},
      {"no file, in a directory the user may not write", false, static_cast<mode_t>(root ? 0755 : 0555)},
  };
  // The absolute path is what the diagnostic has to contain, while the message on the screen gives
  // the bare file name.
  const std::string path = (dir_ / ConfigRecord::kFileName).string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // mkdtemp creates the directory for its owner alone, so it must be opened up before another
    // user can enter it. Write permission for the owner is needed to prepare the case.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    std::filesystem::remove(ConfigRecord::kFileName);
    if (c.file) {
      WriteRecord(Custom());
      ASSERT_EQ(chmod(ConfigRecord::kFileName, 0444), 0);
    }
    const auto before = FileBytes();
    // The directory is locked down last, because the file could not be removed or written under
    // mode 0555.
    ASSERT_EQ(chmod(dir_.c_str(), c.dir_mode), 0);
    // Root opens anything: the editor runs as an ordinary user in a child,
    // which answers with the number of the first check that failed.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Groups go first and the user last, since a process that has given up root may no longer
      // change its groups. _exit leaves without running the parent's exit handlers or flushing its
      // copied output a second time.
      if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
      DiagCapture diag;
      EditorRig r;
      // This is the rig's fake clock, so a changed reading afterwards means the program waited,
      // not that the machine was slow.
      const std::int64_t start = r.clock.SteadyMs();
      if (r.Run("6") != doserr::kAccessDenied) _exit(1);
      const std::string said = "quintle.cfg: Permission denied";
      // The message is padded to the full 80 columns, so leftovers behind it fail too.
      if (r.Text(1, 1, 80) != said + std::string(80 - said.size(), ' ')) _exit(2);
      for (int row = 2; row <= 25; ++row)
        if (r.Text(1, row, 80) != std::string(80, ' ')) _exit(3);
      if (r.clock.SteadyMs() != start) _exit(4);  // waited for a lock that is not there
      // Exactly one diagnostic may name the path and the reason; more than one would point to
      // repeated attempts.
      if (diag.Count({path, "Permission denied"}) != 1) _exit(5);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Write permission comes back before any check on the child can leave the test, as TearDown
    // could not empty the directory without it.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "cannot run as another user";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "check " << WEXITSTATUS(status)
        << ": 1 exit code, 2 the message, 3 the rest of the screen, 4 retried, 5 diagnostic";
    // Where there was no file, the failed attempt must not have left one behind.
    EXPECT_EQ(FileThere(), c.file);
    EXPECT_EQ(FileBytes(), before);
  }
}

// A keyboard that runs a step of the test when a given key is read.
class HookKeyboard final : public QueuedKeyboard, public Pollable {
 public:
  // The keyboard is its own pollable but offers no descriptors, so waiting code learns about keys
  // from HasInput, which looks at the queue.
  Pollable* pollable() override { return this; }
  int PollFds(pollfd*, int) override { return 0; }
  void OnPoll(const pollfd*, int) override {}
  bool HasInput() override { return !queue_.empty(); }
  std::uint8_t ReadKey() override {
    std::uint8_t k = QueuedKeyboard::ReadKey();
    // The key has left the queue but the editor has not seen it yet, so the hook runs just before
    // the editor acts on it. An empty hook is skipped because calling it would throw.
    if (k == hook_key && hook) hook();
    return k;
  }
  std::uint8_t hook_key = 0;
  std::function<void()> hook;
};

TEST_F(EditorFile, ASaveThatFailsEndsWithTheRunTimeReport) {
  EditorRig r;
  HookKeyboard keys;
  r.sys.SetKeyboard(&keys);
  // The 6 occurs once, as the save key at the end, so the hook fires after the name has been
  // entered and before the save.
  for (char c : std::string("1New Name\r6")) keys.Push(static_cast<std::uint8_t>(c));
  // The directory goes away under the editor just before it saves.
  keys.hook_key = '6';
  keys.hook = [&] {
    // The file goes first because this remove deletes a directory only when it is empty.
    std::filesystem::remove(ConfigRecord::kFileName);
    std::filesystem::remove(dir_);
  };
  int code = RunQuincfg(r.sys);
  // The process still stands in the deleted directory, where no file can be created, so the save
  // ends with file not found, error 2 in the report.
  EXPECT_EQ(code, doserr::kFileNotFound);
  EXPECT_EQ(ReportedError(r.Text(1, 1, 80)), 2) << r.Text(1, 1, 80);
  EXPECT_EQ(r.Text(1, 5, 80), std::string(80, ' '));  // the menu is gone
}

TEST_F(EditorFile, WhenNoKeyCanComeTheEditorLeavesWithoutSaving) {
  // The keys break off at a different depth in each case: at the menu, in an unfinished line,
  // after one digit of two and with a colour already changed.
  struct Case {
    const char* name;
    std::string keys;
    bool hangup;
  } cases[] = {
      {"at the menu", "", false},          {"in a typed line", "1New Na", false},
      {"in the idle prompt", "24", false}, {"in the colour chooser", "4\r" + kRight, false},
      {"hang-up signal", "", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    SetSignalHangup(c.hangup);
    int code = r.Run(c.keys);
    // The hang-up flag outlives the rig, so it has to be cleared here or later cases would end at
    // once.
    SetSignalHangup(false);
    EXPECT_EQ(code, 1) << c.name;
    // The file holds the defaults it was created with; the half-made changes are dropped.
    EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults())) << c.name;
    EXPECT_TRUE(r.BlankIn(0x07)) << c.name;
  }
}

// ---- The menu -------------------------------------------------------------

class EditorMenu : public InTempDir {};

TEST_F(EditorMenu, PanelShadowAndChoices) {
  EditorRig r;
  ASSERT_TRUE(r.Drive(""));
  // The three checks complement each other: this one takes the backgrounds, the next the colours
  // of the texts, and the last one proves that nothing else is on the panel.
  ExpectFrame(r);
  ExpectTexts(r, kMenuTexts, kPanel);
  ExpectPanelHolds(r, kMenuTexts);
}

TEST_F(EditorMenu, OtherKeysAndEveryScreenLeadBackToTheSameMenu) {
  EditorRig menu;
  ASSERT_TRUE(menu.Drive(""));
  // The reference is a menu no key has touched. The menu shows no stored values, so it must look
  // the same even after an item was changed.
  const std::vector<Cell> fresh = menu.Cells();
  // Nothing but the menu is left after these keys, and after each screen.
  const std::string cases[] = {
      "x",          "7",
      "0",          "\r",
      " ",          Ext(59) /* F1 */,
      kUp,          "1Board Two\r",
      "29\r",       "3y",
      "4\r" + kEsc, "5one.ans\rtwo.asc\r",
  };
  for (const std::string& keys : cases) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    ASSERT_TRUE(r.Drive(keys)) << keys;
    EXPECT_TRUE(r.Cells() == fresh) << "after " << keys;
  }
  // None of the other keys did anything to the values.
  std::filesystem::remove(ConfigRecord::kFileName);
  EditorRig r;
  // The ignored keys are run together and followed by a save. Both bytes of F1 and of the up arrow
  // reach the menu, and neither is one of its choices.
  EXPECT_EQ(r.Run("x70\r " + Ext(59) + kUp + "6"), 0);
  EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
}

// ---- Text prompts ---------------------------------------------------------

class EditorBbsName : public InTempDir {};

TEST_F(EditorBbsName, Screen) {
  EditorRig r;
  ASSERT_TRUE(r.Drive("1"));
  const std::vector<Placed> texts = {
      {6, 6, "   Enter your BBS Name, up to 34 characters.  This is displayed"},
      {6, 7, "on the main playing screen."},
      {6, 13, "Current Default Name : Your BBS Name"},
      {6, 15, "Enter to Keep Default Name, or Input a New Name"},
  };
  ExpectTexts(r, texts, kPanel);
  // The field: columns 20-53 of row 10, white on black.
  for (int c = 20; c <= 53; ++c) EXPECT_EQ(r.Attr(c, 10), kField) << c;
  EXPECT_EQ(r.Attr(19, 10), kPanel);
  EXPECT_EQ(r.Attr(54, 10), kPanel);
  EXPECT_TRUE(r.CursorAt(20, 10));
  EXPECT_EQ(r.Bg(78, 3), 1);  // the shadow stays from the menu
  // Only the panel was drawn again: the field aside, it holds these texts.
  std::vector<Placed> all = texts;
  // The empty field adds only blanks to the expected rows; its colour was checked above.
  all.push_back({20, 10, std::string(34, ' ')});
  ExpectPanelHolds(r, all);
}

TEST_F(EditorBbsName, TypingRunsOneColumnPastTheField) {
  EditorRig r;
  // The first 34 letters fill columns 20-53. The 35th lands in column 54, which takes the field's
  // colour, and the cursor moves on to 55.
  ASSERT_TRUE(r.Drive("1" + std::string(35, 'n')));
  EXPECT_EQ(r.Text(20, 10, 36), std::string(35, 'n') + " ");
  EXPECT_EQ(r.Attr(54, 10), kField);
  EXPECT_TRUE(r.CursorAt(55, 10));
}

TEST_F(EditorBbsName, ALineOfTwoOrMoreReplacesTheName) {
  const std::string forty = "The Forty Character Bulletin Board Systm";
  ASSERT_EQ(forty.size(), 40u);
  // A line counts by its length after editing: "ABC" with two backspaces and a Z is "AZ" and is
  // taken, while "ab" with one backspace is a single letter and keeps the old name. ESC empties
  // the line but stays in the prompt.
  struct Case {
    std::string typed;
    std::string want;
  } cases[] = {
      {"\r", "Your BBS Name"},
      {"Z\r", "Your BBS Name"},
      {"AB\r", "AB"},
      {"  \r", "  "},
      {" Padded Board \r", " Padded Board "},
      {forty + "\r", forty},  // stored whole, though only 34 are shown
      {"ABC\b\bZ\r", "AZ"},
      {"abc" + kEsc + "XY\r", "XY"},
      {"abc" + kEsc + "Q\r", "Your BBS Name"},
      {"ab\b\r", "Your BBS Name"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    // The final 6 can only reach the menu if the Enter before it closed the prompt, so each case
    // also shows where the line ended.
    EXPECT_EQ(r.Run("1" + c.typed + "6"), 0);
    ConfigRecord want = ConfigDefaults();
    want.BbsName = c.want;
    EXPECT_EQ(FileBytes(), Bytes(want)) << c.typed;
  }
}

TEST_F(EditorBbsName, TheNewNameIsTheCurrentOneNextTime) {
  EditorRig r;
  ASSERT_TRUE(r.Drive("1My Board\r1"));
  // The label takes 23 columns and the name 8, so the 32nd must be blank: the longer name shown on
  // the first visit is gone.
  EXPECT_EQ(r.Text(6, 13, 32), "Current Default Name : My Board ");
}

class EditorIdle : public InTempDir {};

TEST_F(EditorIdle, Screen) {
  EditorRig r;
  ASSERT_TRUE(r.Drive("2"));
  const std::vector<Placed> texts = {
      {8, 6, "  Here you determine the number of minutes you allow a user "},
      {8, 7, "to do something before exiting the game.  For example selecting"},
      {8, 8, "5 minutes will allow the user to sit idly by doing nothing for"},
      {8, 9, "5 minutes before returning him/her back to the BBS."},
      {8, 15, "Current Default Idle Minutes : 3"},
      {8, 17, "Enter to Keep Default or Input a New Value From 1-60"},
  };
  ExpectTexts(r, texts, kPanel);
  EXPECT_EQ(r.Attr(9, 11), kField);
  // The field is two columns wide, 9 and 10, one for each digit the prompt can take.
  EXPECT_EQ(r.Attr(10, 11), kField);
  EXPECT_EQ(r.Attr(8, 11), kPanel);
  EXPECT_EQ(r.Attr(11, 11), kPanel);
  EXPECT_TRUE(r.CursorAt(9, 11));
  std::vector<Placed> all = texts;
  all.push_back({9, 11, "  "});
  ExpectPanelHolds(r, all);

  EditorRig typed;
  // The 2 picks the menu item, so only the 4 is typed into the field.
  ASSERT_TRUE(typed.Drive("24"));
  EXPECT_EQ(typed.Text(9, 11, 1), "4");
  EXPECT_EQ(typed.Attr(9, 11), kField);
  EXPECT_TRUE(typed.CursorAt(10, 11));
}

TEST_F(EditorIdle, TwoKeysOrEnterAndOnlyOneToSixty) {
  // A prompt ends after Enter or two keys of any kind. Backspace and ESC use up one of the two,
  // and an arrow uses both with its 0 and scan code. A result outside 1-60, or one that is not a
  // number, leaves the default of 3.
  struct Case {
    std::string typed;
    int want;
  } cases[] = {
      {"5\r", 5}, {"45", 45}, {"60", 60}, {"1\r", 1}, {"05", 5}, {"0\r", 3}, {"00", 3},  {"75", 3},       {"61", 3},
      {"ab", 3},  {"\r", 3},  {"-1", 3},  {" 5", 3},  {"5 ", 3}, {"\b5", 3}, {"5\b", 3}, {kEsc + "5", 3}, {kUp, 3},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    // "6" right after: two keys end the prompt without Enter, so it reaches
    // the menu and saves.
    EXPECT_EQ(r.Run("2" + c.typed + "6"), 0) << c.typed;
    EXPECT_EQ(Saved().IdleMinutes, c.want) << c.typed;
  }
}

TEST_F(EditorIdle, StoredValuesShowInDecimal) {
  // The 1-60 limit applies to typed input only; values from the file are shown as they are, signed
  // and unclamped.
  for (int stored : {250, -5, 0}) {
    ConfigRecord c = ConfigDefaults();
    c.IdleMinutes = static_cast<std::int16_t>(stored);
    WriteRecord(c);
    EditorRig r;
    ASSERT_TRUE(r.Drive("2"));
    std::string shown = "Current Default Idle Minutes : " + std::to_string(stored);
    // One column more than the text is read, so a stray digit behind the number would fail.
    EXPECT_EQ(r.Text(8, 15, static_cast<int>(shown.size()) + 1), shown + " ");
  }
}

class EditorStatus : public InTempDir {};

TEST_F(EditorStatus, Screen) {
  struct Case {
    std::uint8_t stored;
    // Only 0 and 1 have a word. A stored 2 shows nothing behind the label.
    std::string shown;
  } cases[] = {{0, "Off"}, {1, "On"}, {2, ""}};
  for (const Case& c : cases) {
    ConfigRecord cfg = ConfigDefaults();
    cfg.StatusLineOn = c.stored;
    WriteRecord(cfg);
    EditorRig r;
    ASSERT_TRUE(r.Drive("3"));
    const std::vector<Placed> texts = {
        {8, 6, "  This will enable/disable the status bar on your local console"},
        {8, 7, "by default.  The status bar can still be manually turned off by"},
        {8, 8, "hitting F10 if you decide to keep it on upon game startup."},
        {8, 15, "Status Bar is Currently " + c.shown},
        {8, 10, "Would you like the status bar on? (Y/N) : "},
    };
    ExpectTexts(r, texts, kPanel);
    ExpectPanelHolds(r, texts);
    EXPECT_EQ(r.Ch(50, 10), ' ');
    // The question covers columns 8-49, so the single answer cell is column 50.
    EXPECT_EQ(r.Attr(50, 10), kField);
    EXPECT_EQ(r.Attr(51, 10), kPanel);
    EXPECT_TRUE(r.CursorAt(50, 10));
  }
}

TEST_F(EditorStatus, OneKeyYesOrNo) {
  // The answer does not depend on what was stored: y or Y gives 1 and another key gives 0. Enter
  // is therefore a no here and does not keep the current setting, unlike in the text prompts.
  struct Case {
    std::uint8_t stored;
    std::string key;
    std::uint8_t want;
  } cases[] = {
      {0, "y", 1},
      {0, "Y", 1},
      {0, "n", 0},
      {0, "\r", 0},
      {1, "n", 0},
      {1, "N", 0},
      {1, "\r", 0},
      {1, "x", 0},
      {1, "1", 0},
      {1, "y", 1},
      {2, "q", 0},
      // An arrow's 0 is the answer; its scan code then only redraws the menu.
      {1, kUp, 0},
  };
  for (const Case& c : cases) {
    ConfigRecord cfg = ConfigDefaults();
    cfg.StatusLineOn = c.stored;
    WriteRecord(cfg);
    EditorRig r;
    EXPECT_EQ(r.Run("3" + c.key + "6"), 0);
    EXPECT_EQ(Saved().StatusLineOn, c.want) << int(c.stored) << " " << c.key;
  }
}

class EditorBulletins : public InTempDir {};

TEST_F(EditorBulletins, TwoScreensOneAfterTheOther) {
  struct Case {
    // Stopping after "5" shows the first screen. One Enter keeps the ANSI name and brings up the
    // second, so both can be checked by the same code.
    std::string keys;
    std::string kind, example, label, name;
  } cases[] = {
      {"5", "Ansi", "ANS", "Current Default Ansi Name : ", "Quinhigh.ans"},
      {"5\r", "Ascii", "ASC", "Current Default Ascii Name : ", "Quinhigh.asc"},
  };
  for (const Case& c : cases) {
    EditorRig r;
    ASSERT_TRUE(r.Drive(c.keys));
    const std::vector<Placed> texts = {
        {6, 6, "   Enter the Path & Name of your High Score " + c.kind + " Bulletin."},
        {6, 7, "   Example :  C:\\BBS\\HIGHSCOR." + c.example},
        {6, 14, c.label + c.name},
        {6, 16, "Enter to Keep Default Name, or Input a New Name"},
    };
    ExpectTexts(r, texts, kPanel);
    for (int col = 5; col <= 75; ++col) EXPECT_EQ(r.Attr(col, 10), kField) << col;
    EXPECT_EQ(r.Attr(4, 10), kPanel);
    EXPECT_EQ(r.Attr(76, 10), kPanel);
    EXPECT_TRUE(r.CursorAt(5, 10));
    std::vector<Placed> all = texts;
    all.push_back({5, 10, std::string(71, ' ')});
    ExpectPanelHolds(r, all);
    // The field runs over columns 5-75 of row 10, and its black cells must be told apart from the
    // panel around them.
    ExpectFrame(r, 10, 5, 75);
  }
}

TEST_F(EditorBulletins, NamesAreStoredAsTyped) {
  // The two-character minimum holds here too, so "x" keeps the default. A wildcard and a trailing
  // blank are stored as typed.
  struct Case {
    std::string ansi, ascii;
    std::string want_ansi, want_ascii;
  } cases[] = {
      {"C:\\BBS\\HIGHSCOR.ANS\r", "\r", "C:\\BBS\\HIGHSCOR.ANS", "Quinhigh.asc"},
      {"x\r", "My Bull*.ASC \r", "Quinhigh.ans", "My Bull*.ASC "},
      {"\r", "\r", "Quinhigh.ans", "Quinhigh.asc"},
      {"a.ans\r", "b.asc\r", "a.ans", "b.asc"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    EXPECT_EQ(r.Run("5" + c.ansi + c.ascii + "6"), 0);
    ConfigRecord want = ConfigDefaults();
    want.AnsiBulletinName = c.want_ansi;
    want.AsciiBulletinName = c.want_ascii;
    EXPECT_EQ(FileBytes(), Bytes(want)) << c.ansi << " / " << c.ascii;
  }
}

// A name that would write over one of Quintle's own files is refused on the
// screen and asked for again; Enter then keeps the name there was.
TEST_F(EditorBulletins, NamesOfTheProgramsOwnFilesAreRefused) {
  const std::string refused = "That name belongs to one of Quintle's own files";
  // The match ignores case and a leading ".\", but it is made on the whole name and on the place:
  // "Quintle.Usr.ans" and a file in a subdirectory are both taken.
  const struct {
    std::string typed;
    bool refused;
  } cases[] = {
      {"QUINHIGH.USR", true}, {"quintle.cfg", true}, {".\\Quintle.Usr", true},   {"prog_err.log", true},
      {"KV_DEBUG.LOG", true}, {"quintle.idx", true}, {"Quintle.Usr.ans", false}, {"sub/quintle.cfg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove(ConfigRecord::kFileName);
    {
      EditorRig r;
      ASSERT_TRUE(r.Drive("5" + c.typed + "\r"));
      // Comparing the match with the flag checks both directions: the message must appear on a
      // refusal and must be absent when the name is taken.
      EXPECT_EQ(r.Text(6, 18, static_cast<int>(refused.size())) == refused, c.refused);
      // Refused, the ANSI screen asks again; taken, the plain-text one follows.
      EXPECT_EQ(r.Text(6, 14, 28), c.refused ? "Current Default Ansi Name : " : "Current Default Ascii Name :");
    }
    // Refused, Enter keeps the name there was; then a name of its own is taken.
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    // A refused name needs a second one for the ANSI screen and then Enter for the plain-text
    // screen. A name that is taken goes straight on to that last Enter.
    const std::string keys = c.refused ? c.typed + "\rmine.ans\r\r" : c.typed + "\r\r";
    EXPECT_EQ(r.Run("5" + keys + "6"), 0);
    EXPECT_EQ(Saved().AnsiBulletinName.str(), c.refused ? "mine.ans" : c.typed);
  }
  // The file itself, reached under another name: a link to the player file.
  std::filesystem::remove(ConfigRecord::kFileName);
  { std::ofstream("Quintle.Usr") << "players"; }
  // The link's own name matches nothing on the list, so it can only be refused by finding out
  // which file it leads to.
  ASSERT_EQ(symlink("Quintle.Usr", "hof.ans"), 0);
  EditorRig r;
  // The first Enter sends the refused name, the second keeps the old ANSI name, the third keeps
  // the ASCII name, and 6 saves.
  EXPECT_EQ(r.Run("5hof.ans\r\r\r6"), 0);
  EXPECT_EQ(Saved().AnsiBulletinName.str(), "Quinhigh.ans");
}

// ---- The colour chooser and its preview ---------------------------------

class EditorColours : public InTempDir {};

TEST_F(EditorColours, InstructionsFirstAndTheTypedLineIsIgnored) {
  EditorRig r;
  ASSERT_TRUE(r.Drive("4"));
  for (int row : {1, 2, 3, 6}) EXPECT_EQ(r.Text(1, row, 80), std::string(80, ' ')) << row;
  // Pads to a full row so the comparison also proves the rest of the row is blank. The text must
  // not be longer than 80, or the count would wrap around.
  auto line = [](const std::string& s) { return s + std::string(80 - s.size(), ' '); };
  EXPECT_EQ(r.Text(1, 4, 80), line("                  Use Left-Right Arrows to choose colors and "));
  EXPECT_EQ(r.Text(1, 5, 80), line("                     Up-Down Arrows to change selection"));
  EXPECT_EQ(r.Text(1, 7, 80), line("                            Enter to Continue."));
  for (int row = 8; row <= 25; ++row) EXPECT_EQ(r.Text(1, row, 80), std::string(80, ' ')) << row;
  // White on black, the colour the menu left, over the whole cleared screen.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(r.Attr(col, row), kField) << col << "," << row;
  EXPECT_TRUE(r.CursorAt(1, 8));

  EditorRig s;
  // After the 4 that opens the screen, "46 abc" goes into the line that Enter ends. If the chooser
  // saw its 4 and 6 they would step the first colour, and the saved file would no longer hold the
  // defaults.
  EXPECT_EQ(s.Run("4"
                  "46 abc\r" +
                  kEsc + "6"),
            0);
  EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
}

// Distinct colours, so anything drawn in the wrong slot's colour shows.
ConfigRecord Distinct() {
  ConfigRecord c = ConfigDefaults();
  // The slots drawn as foregrounds all differ. Slots 8 and 16, which serve as backgrounds and go
  // no higher than 8 in the chooser, repeat 3 and 5.
  c.Colors = {1, 2, 3, 4, 5, 6, 7, 3, 9, 10, 11, 12, 13, 14, 15, 5};
  return c;
}

TEST_F(EditorColours, ThePreviewDrawsEachThingInItsSlotsColour) {
  WriteRecord(Distinct());
  EditorRig r;
  ASSERT_TRUE(r.Drive("4\r"));
  struct Piece {
    int col, row;
    std::string text;
    // The slot is named instead of a colour, so the expected attribute is looked up in the record
    // the editor loaded.
    int slot;
  };
  // Builds text from character codes of the PC screen set, for instance 196 for a single
  // horizontal line, 205 for a double one and 179 for a vertical one.
  auto s = [](std::initializer_list<int> codes) {
    std::string out;
    for (int c : codes) out.push_back(static_cast<char>(c));
    return out;
  };
  // These are samples at corners, joints and labels, not the full picture. The sample scores add
  // up: 3, 6, 9, 12, 15 and 18 with the bonus of 35 make 98, and 98 with 220 makes 318.
  const std::vector<Piece> pieces = {
      {5, 4, s({201, 205, 187}), LogoColor},
      {29, 6, s({200, 205, 205}), LogoColor},
      {37, 1, s({218, 196}), LinerColor},
      {78, 1, s({196, 191}), LinerColor},
      {37, 2, s({179}), LinerColor},
      {79, 2, s({179}), LinerColor},
      {37, 3, s({198, 205}), LinerColor},
      {53, 3, s({205, 209, 205, 205, 205, 209, 205}), LinerColor},
      {74, 3, s({205, 209, 205, 205, 205, 181}), LinerColor},
      {37, 4, s({179, ' '}), LinerColor},
      {38, 5, " ", LinerColor},
      {54, 7, s({179}), LinerColor},
      {58, 10, s({179}), LinerColor},
      {75, 12, s({179}), LinerColor},
      {79, 12, s({179}), LinerColor},
      {37, 11, s({198}), LinerColor},
      {54, 11, s({216, 205, 205, 205, 216}), LinerColor},
      {75, 11, s({216, 205, 205, 205, 181}), LinerColor},
      {37, 13, s({212, 205}), LinerColor},
      {54, 13, s({207, 205, 205, 205, 216}), LinerColor},
      {75, 13, s({216, 205, 205, 205, 181}), LinerColor},
      {58, 14, s({179}), LinerColor},
      {75, 14, s({179}), LinerColor},
      {79, 14, s({179}), LinerColor},
      {58, 15, s({212, 205}), LinerColor},
      {75, 15, s({207, 205, 205, 205, 190}), LinerColor},
      {2, 7, s({218, 196}), StatBoxColor},
      {35, 7, s({191}), StatBoxColor},
      {2, 8, s({179}), StatBoxColor},
      {35, 8, s({179}), StatBoxColor},
      {2, 9, s({198, 205}), StatBoxColor},
      {35, 9, s({181}), StatBoxColor},
      {35, 12, s({179}), StatBoxColor},
      {2, 13, s({192, 196}), StatBoxColor},
      {35, 13, s({217}), StatBoxColor},
      {4, 10, "Avg..... 100", AvgColor},
      {4, 11, "High.... 200", HighColor},
      {4, 12, "Games... 10", GamesColor},
      {53, 2, "Score Card", ScoreCardColor},
      {39, 4, "Ones", ScoreCardColor},
      {39, 6, "Threes", ScoreCardColor},
      {39, 10, "BONUS", ScoreCardColor},
      {60, 4, "3 of a Kind", ScoreCardColor},
      {60, 7, "Small Straight", ScoreCardColor},
      {60, 9, "Quintle", ScoreCardColor},
      {60, 10, "Chance", ScoreCardColor},
      {39, 12, "Subtotal", ScoreCardColor},
      {60, 12, "Subtotal", ScoreCardColor},
      {60, 14, "Total", ScoreCardColor},
      {57, 5, "6", ScoreCardColor},
      {57, 6, "9", ScoreCardColor},
      {56, 7, "12", ScoreCardColor},
      {56, 8, "15", ScoreCardColor},
      {56, 9, "18", ScoreCardColor},
      {56, 10, "35", ScoreCardColor},
      {56, 12, "98", ScoreCardColor},
      {77, 4, "25", ScoreCardColor},
      {77, 6, "25", ScoreCardColor},
      {77, 7, "30", ScoreCardColor},
      {77, 8, "40", ScoreCardColor},
      {77, 9, "50", ScoreCardColor},
      {77, 10, "25", ScoreCardColor},
      {76, 12, "220", ScoreCardColor},
      {76, 14, "318", ScoreCardColor},
      {2, 21, s({218, 196}), InstructionBoxColor},
      {55, 21, s({196, 191}), InstructionBoxColor},
      {2, 22, s({179}), InstructionBoxColor},
      {56, 22, s({179}), InstructionBoxColor},
      {2, 23, s({192, 196}), InstructionBoxColor},
      {56, 23, s({217}), InstructionBoxColor},
      {2, 2, "          Your BBS Name", BbsNameColor},
      {3, 8, "           User Name", PlayerNameColor},
      {4, 22, "Prompts", InstructionsColor},
      {13, 20, s({24}), DicePointerColor},
      {10, 15, s({218, 196, 196, 196, 196, 196, 191}), DiceHighlightColor},
      {10, 16, s({179}), DiceHighlightColor},
      {16, 17, s({179}), DiceHighlightColor},
      {10, 19, s({192, 196, 196, 196, 196, 196, 217}), DiceHighlightColor},
  };
  const ConfigRecord cfg = Distinct();
  for (const Piece& p : pieces) {
    EXPECT_EQ(r.Text(p.col, p.row, static_cast<int>(p.text.size())), p.text) << "at " << p.col << "," << p.row;
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      int col = p.col + static_cast<int>(i);
      // The slot's colour alone is the whole attribute, so these pieces also have to stand on
      // black.
      EXPECT_EQ(r.Attr(col, p.row), cfg.color(p.slot)) << "slot " << p.slot << " at " << col << "," << p.row;
    }
  }
  // The highlighted score stands on the highlight's background.
  EXPECT_EQ(r.Ch(57, 4), '3');
  // Multiplying by 16 moves a colour into the background bits: 5 for the highlight and 7 for the
  // score card make 87, or 0x57.
  EXPECT_EQ(r.Attr(57, 4), cfg.color(ScoreHighlightColor) * 16 + cfg.color(ScoreCardColor));
  // The card's top edge runs whole from column 37 to 79.
  EXPECT_EQ(r.Text(38, 1, 41), std::string(41, static_cast<char>(196)));
}

TEST_F(EditorColours, TheLogoIsTheGamesTitleArt) {
  EditorRig r;
  ASSERT_TRUE(r.Drive("4\r"));
  // Each art row is 27 characters wide and starts at column 5; the extra blank shows that nothing
  // follows it directly.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(r.Text(5, 4 + row, 28), std::string(kLogo[row]) + " ") << row;
}

TEST_F(EditorColours, DiceShowOneToFive) {
  WriteRecord(Distinct());
  EditorRig r;
  ASSERT_TRUE(r.Drive("4\r"));
  // 'o' for a pip, from the face table.
  const std::array<std::array<const char*, 3>, 5> faces = {{
      {"     ", "  o  ", "     "},
      {"o    ", "     ", "    o"},
      {"o    ", "  o  ", "    o"},
      {"o   o", "     ", "o   o"},
      {"o   o", "  o  ", "o   o"},
  }};
  const ConfigRecord cfg = Distinct();
  // The blank cells of a die carry the dot colour as well, so a single attribute holds for the
  // whole face.
  const int attr = cfg.color(DieBackColor) * 16 + cfg.color(DieDotColor);
  for (int die = 0; die < 5; ++die) {
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < 5; ++i) {
        // The inside of a face is five columns wide and the dice repeat every eight, so the first
        // covers columns 11-15 and the fifth 43-47.
        int col = 11 + 8 * die + i;
        bool pip = faces[static_cast<std::size_t>(die)][static_cast<std::size_t>(row)][i] == 'o';
        EXPECT_EQ(r.Ch(col, 16 + row), pip ? 254 : ' ') << "die " << die + 1 << " at " << col << "," << 16 + row;
        EXPECT_EQ(r.Attr(col, 16 + row), attr) << col << "," << 16 + row;
      }
    }
  }
}

TEST_F(EditorColours, ABackgroundOfEightShowsBlack) {
  ConfigRecord c = Distinct();
  // Colour 8 does not fit the three background bits: 8 * 16 would set only bit 7. The expected
  // attribute is the foreground alone, with that bit clear.
  c.set_color(DieBackColor, 8);
  c.set_color(ScoreHighlightColor, 8);
  WriteRecord(c);
  EditorRig r;
  ASSERT_TRUE(r.Drive("4\r"));
  // One cell with a pip and one blank corner of the same die are checked, so both ways of drawing
  // a cell are covered.
  EXPECT_EQ(r.Attr(13, 17), c.color(DieDotColor));  // the first die's pip
  EXPECT_EQ(r.Attr(11, 16), c.color(DieDotColor));
  EXPECT_EQ(r.Attr(57, 4), c.color(ScoreCardColor));
}

TEST_F(EditorColours, TheBoardNameIsCutAndCentredIn34Columns) {
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  // The left margin is half the free space, rounded down. With 13 letters (34 - 13) / 2 gives 10
  // blanks, with 33 it gives none, and a name of 40 is cut to 34.
  struct Case {
    std::string name;
    std::string shown;  // columns 2-36
  } cases[] = {
      {"Your BBS Name", std::string(10, ' ') + "Your BBS Name" + std::string(12, ' ')},
      {"XY", std::string(16, ' ') + "XY" + std::string(17, ' ')},
      {forty.substr(0, 33), forty.substr(0, 33) + "  "},
      {forty.substr(0, 34), forty.substr(0, 34) + " "},
      {forty, forty.substr(0, 34) + " "},
  };
  for (const Case& c : cases) {
    ConfigRecord cfg = ConfigDefaults();
    cfg.BbsName = c.name;
    WriteRecord(cfg);
    EditorRig r;
    ASSERT_TRUE(r.Drive("4\r"));
    EXPECT_EQ(r.Text(2, 2, 35), c.shown) << c.name;
    EXPECT_EQ(r.Attr(2, 2), cfg.color(BbsNameColor));
  }
}

TEST_F(EditorColours, EachSlotIsNamedAtTheBottomPaddedTo20) {
  const char* labels[16] = {"Quintle Logo",    "ScoreBoard Liner", "Stat Box",      "Avg.....",
                            "High....",        "Games...",         "ScoreCard",     "Die Back Color",
                            "Instruction Box", "BBS Name",         "Player Name",   "Instructions",
                            "Pointer to Dice", "Dice Highlight",   "Die Dot Color", "Score Highlight"};
  for (int slot = 1; slot <= 16; ++slot) {
    std::filesystem::remove(ConfigRecord::kFileName);
    EditorRig r;
    // Each 2 moves one slot down from slot 1, so slot - 1 of them select the wanted slot.
    ASSERT_TRUE(r.Drive("4\r" + std::string(static_cast<std::size_t>(slot - 1), '2')));
    std::string want = labels[slot - 1];
    // The padding wipes the previous label: "BBS Name" comes right after the longer "Instruction
    // Box".
    want.resize(20, ' ');
    EXPECT_EQ(r.Text(55, 25, 21), want + " ") << slot;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.Attr(55 + i, 25), kField);
  }
}

// Checks the colour bar for a slot whose colour is `color`.
void ExpectBar(const EditorRig& r, int color) {
  for (int c = 0; c < 16; ++c) {
    for (int i = 0; i < 3; ++i) {
      // Each colour takes three columns from column 5 on, so colour 10 stands at 35-37 and the bar
      // ends at 52.
      int col = 5 + 3 * c + i;
      bool mark = c == color;
      EXPECT_EQ(r.Ch(col, 25), mark ? 176 : 219) << "colour " << c;
      // A marked cell has its own pattern in its own colour. Black would be invisible on black, so
      // the mark for colour 0 is drawn in 15.
      EXPECT_EQ(r.Attr(col, 25), mark && c == 0 ? 15 : c) << "colour " << c;
    }
  }
  EXPECT_EQ(r.Text(53, 25, 2), "  ");
}

TEST_F(EditorColours, TheBarMarksTheSlotsColour) {
  // Both ends of the bar and two colours between them; 0 is the one whose mark changes colour.
  for (int color : {0, 7, 10, 15}) {
    ConfigRecord c = ConfigDefaults();
    c.set_color(LogoColor, static_cast<std::uint8_t>(color));
    WriteRecord(c);
    EditorRig r;
    ASSERT_TRUE(r.Drive("4\r"));
    ExpectBar(r, color);
  }
}

TEST_F(EditorColours, KeysMoveTheSelectionAndStepTheColour) {
  struct Case {
    const char* name;
    // Only the slots that differ from the defaults are listed. An empty list means the record
    // starts, or stays, as it was.
    std::vector<std::pair<int, int>> start;  // slot, colour before
    // Twenty downs and more stop at slot 16, where one left turns the default 1 into 0. Colours
    // stop at 0 and 15, except that slots 8 and 16 stop at 8: ten rights from 1 in slot 8 end
    // there.
    std::string keys;
    std::vector<std::pair<int, int>> want;  // slot, colour after
    int slot;                               // selected at the end
  } cases[] = {
      {"right arrow", {}, kRight, {{1, 11}}, 1},
      {"left arrow", {}, kLeft, {{1, 9}}, 1},
      {"keypad 6", {}, "66", {{1, 12}}, 1},
      {"keypad 4", {}, "4", {{1, 9}}, 1},
      {"M and K carry the arrows' codes", {}, "MMK", {{1, 11}}, 1},
      {"down then right", {}, kDown + kRight, {{2, 9}}, 2},
      {"2 and P go down", {}, "2P", {}, 3},
      {"8 and H go up",
       {},
       "222"
       "8H",
       {},
       2},
      {"up arrow", {}, kDown + kDown + kUp, {}, 2},
      {"up at slot 1", {}, kUp + "8H" + kRight, {{1, 11}}, 1},
      {"down at slot 16", {}, Times(20, "2") + kDown + "P" + kLeft, {{16, 0}}, 16},
      {"left at 0", {{1, 0}}, kLeft + "4K", {{1, 0}}, 1},
      {"right at 15", {}, "2222" + kRight + "6M", {{5, 15}}, 5},
      {"14 to 15", {{1, 14}}, kRight + kRight, {{1, 15}}, 1},
      {"slot 8 at 8, right", {{8, 8}}, Times(7, "2") + kRight, {{8, 8}}, 8},
      {"slot 8 at 8, left", {{8, 8}}, Times(7, "2") + kLeft, {{8, 7}}, 8},
      {"slot 8 climbs to 8 only", {}, Times(7, "2") + Times(10, kRight), {{8, 8}}, 8},
      {"slot 16 at 8, right", {{16, 8}}, Times(15, "2") + kRight, {{16, 8}}, 16},
      {"slot 16 at 8, left", {{16, 8}}, Times(15, "2") + kLeft, {{16, 7}}, 16},
      {"slot 15 goes past 8", {{15, 8}}, Times(14, "2") + kRight, {{15, 9}}, 15},
      {"slot 9 goes past 8", {{9, 8}}, Times(8, "2") + kRight, {{9, 9}}, 9},
      {"other keys do nothing", {}, std::string("x5\r ") + Ext(59) + std::string(1, '\0'), {}, 1},
      {"nothing at all", {}, "", {}, 1},
  };
  for (const Case& c : cases) {
    ConfigRecord start = ConfigDefaults();
    for (auto [slot, v] : c.start) start.set_color(slot, static_cast<std::uint8_t>(v));
    // The expectation starts as a copy, so a key that touches an unlisted slot fails the
    // comparison.
    ConfigRecord want = start;
    for (auto [slot, v] : c.want) want.set_color(slot, static_cast<std::uint8_t>(v));

    // On the screen: the selected slot's name and colour.
    WriteRecord(start);
    // Each case runs twice from the same file: once left open in the chooser to look at the
    // screen, and once through ESC and save to look at the file.
    EditorRig shown;
    ASSERT_TRUE(shown.Drive("4\r" + c.keys)) << c.name;
    std::string label = SlotLabel(c.slot);
    EXPECT_EQ(shown.Text(55, 25, static_cast<int>(label.size()) + 1), label + " ") << c.name;
    ExpectBar(shown, want.color(c.slot));
    EXPECT_EQ(FileBytes(), Bytes(start)) << c.name;  // nothing saved yet

    // In the file, once saved.
    EditorRig saved;
    // One case ends in a lone 0, so here ESC comes directly behind it and must still leave the
    // chooser.
    EXPECT_EQ(saved.Run("4\r" + c.keys + kEsc + "6"), 0) << c.name;
    EXPECT_EQ(Saved().Colors, want.Colors) << c.name;
  }
}

TEST_F(EditorColours, ThePreviewFollowsEveryKey) {
  EditorRig r;
  // Right takes slot 1 from 10 to 11, two downs reach slot 3, and left takes that from 8 to 7.
  ASSERT_TRUE(r.Drive("4\r" + kRight + "22" + kLeft));
  // The logo one up, the stat box one down: both drawn in their new colours.
  EXPECT_EQ(r.Attr(5, 4), 11);
  EXPECT_EQ(r.Attr(2, 7), 7);
  EXPECT_EQ(r.Text(55, 25, 8), "Stat Box");
  ExpectBar(r, 7);
}

TEST_F(EditorColours, ColoursReachTheFileOnlyThroughSave) {
  EditorRig r;
  // The first ESC closes the chooser and the second leaves the menu without saving.
  EXPECT_EQ(r.Run("4\r" + kRight + kRight + kEsc + kEsc), 0);
  EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
  EditorRig s;
  EXPECT_EQ(s.Run("4\r" + kEsc + "6"), 0);  // ESC right after opening
  EXPECT_EQ(FileBytes(), Bytes(ConfigDefaults()));
  EditorRig t;  // the selection starts at slot 1 on every opening
  EXPECT_EQ(t.Run("4\r22" + kEsc + "4\r" + kRight + kEsc + "6"), 0);
  EXPECT_EQ(Saved().color(LogoColor), 11);
  // Had the second visit started on slot 3, where the first one ended, the right arrow would have
  // made this 9.
  EXPECT_EQ(Saved().color(StatBoxColor), 8);
}

// ---- The real program in a real terminal ---------------------------------

class EditorEndToEnd : public InTempDir {
 protected:
  void TearDown() override {
    // The server is stopped before the directory goes, since the program in the pane runs there.
    // The socket name stays empty when the test was skipped, and then there is nothing to stop.
    if (!socket_.empty()) Tmux("kill-server");
    InTempDir::TearDown();
  }
  int Tmux(const std::string& args) {
    // A socket name of its own keeps this server apart from any tmux the user is running.
    std::string cmd = "tmux -L " + socket_ + " " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }
  std::string Capture() {
    std::string cmd = "tmux -L " + socket_ + " capture-pane -p -t q 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  // Polls the pane until `text` shows; false after a few seconds.
  bool WaitFor(const std::string& text) {
    // Up to 500 looks with 20 ms of sleep after each; a screen that is already there returns at
    // once.
    for (int i = 0; i < 500; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string socket_;
};

TEST_F(EditorEndToEnd, BoardNameAndAColourSavedFromARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux is not installed; the end-to-end test of quincfg in a real terminal needs it";
  }
  const std::string bin = std::string(QN_BUILD_DIR) + "/config/quincfg";
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << "quincfg is not built: " << bin;
  // The process number keeps test runs that go on at the same time from sharing a server.
  socket_ = "quincfg-test-" + std::to_string(getpid());
  const std::string dir = std::filesystem::current_path().string();
  // The single quotes leave $? for the shell inside the pane, where it is the program's exit code.
  // It is written to rc.new and then renamed, so the loop below cannot find rc half written.
  ASSERT_EQ(Tmux("new-session -d -s q -x 80 -y 25 -c '" + dir + "' 'env -u KV_CONSOLE \"" + bin +
                 "\"; echo $? > rc.new; mv rc.new rc'"),
            0);
  ASSERT_TRUE(WaitFor("1. Enter Your BBS Name")) << Capture();
  // Keys are sent only after the screen they belong to has appeared, because the program runs at
  // its own pace and could take an early key on the wrong screen.
  Tmux("send-keys -t q 1");
  ASSERT_TRUE(WaitFor("Current Default Name : Your BBS Name")) << Capture();
  // With -l tmux sends the text as it is and does not look for key names in it.
  Tmux("send-keys -t q -l 'Tmux Board'");
  Tmux("send-keys -t q Enter");
  ASSERT_TRUE(WaitFor("4. Choose Default Playing Colors")) << Capture();
  Tmux("send-keys -t q 4");
  ASSERT_TRUE(WaitFor("Enter to Continue.")) << Capture();
  Tmux("send-keys -t q Enter");
  ASSERT_TRUE(WaitFor("Quintle Logo")) << Capture();
  // These go through the terminal as real arrow keys, so the way from its escape sequences to the
  // editor's extended codes is tested too.
  Tmux("send-keys -t q Down Right");
  ASSERT_TRUE(WaitFor("ScoreBoard Liner")) << Capture();
  Tmux("send-keys -t q Escape");
  ASSERT_TRUE(WaitFor("6. Save Configuration")) << Capture();
  Tmux("send-keys -t q 6");
  bool ended = false;
  // The rc file is the only sign of the end, so it is polled with the same limit as the screens.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = std::filesystem::exists("rc");
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ended) << Capture();
  std::ifstream rc("rc");
  int code = -1;
  rc >> code;
  EXPECT_EQ(code, 0);

  EditorRig rig;  // the saved file as the other programs' reader takes it
  ConfigRecord loaded = ConfigDefaults();
  // The reader gets the rig's clock and share settings, so it works on the real file without
  // needing the editor.
  DosFiles dos(rig.sys.bios.share, rig.clock);
  ASSERT_EQ(LoadConfig(dos, loaded), 0);
  ConfigRecord want = ConfigDefaults();
  want.BbsName = "Tmux Board";
  // Down selected slot 2, and one step right takes its default of 8 to 9.
  want.set_color(LinerColor, 9);
  EXPECT_EQ(Bytes(loaded), Bytes(want));
  // Loading could hide a difference in bytes the reader ignores, so the raw file is compared as
  // well.
  EXPECT_EQ(FileBytes(), Bytes(want));
}

}  // namespace
