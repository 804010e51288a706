// quinbull end to end: the real program in a directory of its own, its
// messages on standard output (not a terminal: the raw DOS byte stream),
// its exit code and the bulletins it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"
#include "game_files.h"
#include "text.h"

namespace {

// The child starts in whatever directory the test has made current, so this path has to lead to
// the program from there.
const char* const kQuinbull = QN_BUILD_DIR "/bulletin/quinbull";

struct Outcome {
  int exit_code = -1;
  std::string out, err;
  double seconds = 0;
};

// What a file of the test's that the child wrote holds.
std::string Slurp(int fd) {
  // The child's descriptors are duplicates that share one file offset with the test's, so after
  // its writes the offset stands at the end. Without the seek nothing would be read.
  lseek(fd, 0, SEEK_SET);
  return read_to_end(fd);
}

// quinbull running in the current directory with nothing on standard
// input and standard output going to a file.
class Started {
 public:
  // Starts the program at once, so the files it is to find must already be in the current
  // directory. Each object stands for one run and needs one call of Finish, which reaps the child
  // and closes the files.
  Started() {
    char out_name[] = "/tmp/qn_quinbull_out_XXXXXX";
    char err_name[] = "/tmp/qn_quinbull_err_XXXXXX";
    out_ = mkstemp(out_name);
    err_ = mkstemp(err_name);
    // The open descriptors keep both files alive without their names, so nothing stays behind in
    // /tmp, even when a test stops early.
    unlink(out_name);
    unlink(err_name);
    t0_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out_, 1);
      dup2(err_, 2);
      // The environment is built from nothing, so variables of the test run cannot change what the
      // program does. Only the time zone is handed on, to keep the child's local time the same as
      // the test's.
      std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
      if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
      std::vector<char*> envp;
      // These pointers lead into the strings of env, so env must not grow or change from here
      // until execve.
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(kQuinbull), nullptr};
      execve(kQuinbull, argv, envp.data());
      // Reached only if execve fails. _exit skips the exit handlers and buffered output that this
      // copy of the test process inherited; 127 is the shell's code for a command not found.
      _exit(127);
    }
  }
  Outcome Finish() {
    Outcome r;
    int status = 0;
    // Waiting comes before reading, because the output is complete only once the child has ended.
    waitpid(pid_, &status, 0);
    // Counts up to the end of this wait, so the time is too long for a child that ended well
    // before Finish was called.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    // A death by signal is moved out of the range of exit codes, 0 to 255: signal 11 becomes 1011
    // and can match no expected code.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    r.out = Slurp(out_);
    r.err = Slurp(err_);
    close(out_);
    close(err_);
    return r;
  }

 private:
  int out_ = -1, err_ = -1;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point t0_;
};

Outcome Quinbull() { return Started().Finish(); }

// The contents of a configuration that differs from the defaults only in the two bulletin names.
std::string ConfigFile(const std::string& ansi, const std::string& ascii) {
  ConfigRecord c = ConfigDefaults();
  c.AnsiBulletinName = ansi;
  c.AsciiBulletinName = ascii;
  return config_bytes(c);
}

// Each with 1234 points in 7 games.
const std::string kTable = HighScoreBytes(
    {{"Abcdefghijklmnopqrstuvwxyz012345", 301}, {"Jane Doe", 250}, {"Q", 180}, {"Mary-Lou", 42}, {"Nil", 0}}, 1234, 7);

// What the game itself writes for a table and a configuration.
struct GameBulletins {
  std::string ansi, ascii;
};
// Runs the game's own functions inside the test process, in a fresh directory with the same two
// input files, and returns what they wrote. The names asked for are those the files have on disk,
// which may differ from the names in the configuration.
GameBulletins WrittenByTheGame(const std::string& config, const std::string& table, const std::string& ansi_name,
                               const std::string& ascii_name) {
  TempDir dir;
  dir.Write("quintle.cfg", config);
  dir.Write("QuinHigh.Usr", table);
  Rig rig;
  GameData g;
  // The order matters: the configuration supplies the bulletin names and the table supplies the
  // entries, and WriteBulletins needs both.
  EXPECT_EQ(rig.Ends([&] {
    ReadConfig(rig.door, g);
    LoadHighScores(rig.door, g);
    WriteBulletins(rig.door, g, g.table);
  }),
            -1);
  return {dir.Read(ansi_name), dir.Read(ascii_name)};
}

TEST(Quinbull, WritesTheBulletinsTheGameWrites) {
  TempDir dir;
  // The dash and the space are dropped from the names when the files are made: HI-SCORE.ANS and HI
  // SCORE.ASC end up as HISCORE.ANS and HISCORE.ASC.
  const std::string config = ConfigFile("HI-SCORE.ANS", "HI SCORE.ASC");
  dir.Write("quintle.cfg", config);
  dir.Write("QuinHigh.Usr", kTable);
  const Outcome r = Quinbull();
  EXPECT_EQ(r.exit_code, 0);
  const auto creating = r.out.find("Creating Quintle High Scores bulletin.\r\n");
  const auto complete = r.out.find("Complete.\r\n");
  ASSERT_NE(creating, std::string::npos) << r.out;
  ASSERT_NE(complete, std::string::npos) << r.out;
  EXPECT_LT(creating, complete);
  // "Complete." and its line end are 9 + 2 = 11 bytes, so the output has to stop right there.
  EXPECT_EQ(r.out.size(), complete + 11) << "nothing after the last message";
  EXPECT_EQ(r.err, "");
  const GameBulletins game = WrittenByTheGame(config, kTable, "HISCORE.ANS", "HISCORE.ASC");
  // Read gives this text for a file that is not there. Without the check, two missing files would
  // compare as equal and the test would pass with nothing written.
  ASSERT_NE(game.ansi, "<missing>");
  ASSERT_NE(game.ascii, "<missing>");
  EXPECT_EQ(dir.Read("HISCORE.ANS"), game.ansi);
  EXPECT_EQ(dir.Read("HISCORE.ASC"), game.ascii);
  EXPECT_TRUE(Has(game.ascii, "Abcdefghijklmnopqrstuvwxyz012345 ...................... 301\r\n"));
  // Dots fill the name up to a fixed width: 3 letters and 51 dots make 54 columns, as do the 32
  // letters and 22 dots above. An entry with a score of 0 is still listed.
  EXPECT_TRUE(Has(game.ascii, "        Nil " + std::string(51, '.') + " 0\r\n"));
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), kTable) << "read, never written";
  EXPECT_FALSE(dir.Has("HI-SCORE.ANS"));
  EXPECT_FALSE(dir.Has("HI SCORE.ASC"));
}

TEST(Quinbull, RunTwiceWritesIdenticalFiles) {
  TempDir dir;
  dir.Write("quintle.cfg", ConfigFile("Quinhigh.ans", "Quinhigh.asc"));
  dir.Write("QuinHigh.Usr", kTable);
  ASSERT_EQ(Quinbull().exit_code, 0);
  const std::string ansi = dir.Read("Quinhigh.ans"), ascii = dir.Read("Quinhigh.asc");
  ASSERT_NE(ansi, "<missing>");
  ASSERT_NE(ascii, "<missing>");
  // This run finds both bulletins in place, so text added to the end or a time of writing inside
  // them would show as a difference.
  ASSERT_EQ(Quinbull().exit_code, 0);
  EXPECT_EQ(dir.Read("Quinhigh.ans"), ansi);
  EXPECT_EQ(dir.Read("Quinhigh.asc"), ascii);
}

TEST(Quinbull, MissingHighScoreFileIsCreatedWithTenFreeEntries) {
  TempDir dir;
  dir.Write("quintle.cfg", ConfigFile("Quinhigh.ans", "Quinhigh.asc"));
  const Outcome r = Quinbull();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Complete.\r\n")) << r.out;
  // Ten entries of 41 bytes each, all zero.
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), std::string(410, '\0'));
  EXPECT_EQ(dir.Read("Quinhigh.ans"), AnsiBulletin(HighScoreTable{}));
  EXPECT_EQ(dir.Read("Quinhigh.asc"), AsciiBulletin(HighScoreTable{}));
}

// The one test that waits for real: 20 attempts 200 ms apart.
TEST(Quinbull, MissingConfigurationEndsAfterAboutFourSeconds) {
  TempDir dir;
  dir.Write("Quinhigh.ans", "old ansi");
  const Outcome r = Quinbull();
  // A missing configuration still ends with 0, unlike a high-score file that cannot be read, which
  // ends with 1.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Creating Quintle High Scores bulletin.\r\nError Reading Quintle.Cfg\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Complete.")) << r.out;
  // Twenty attempts have 19 gaps between them, and 19 x 200 ms is 3.8 s. There is only a lower
  // bound, so a slow machine does not fail the test.
  EXPECT_GE(r.seconds, 3.8) << "twenty attempts, 200 ms apart";
  EXPECT_EQ(dir.Read("Quinhigh.ans"), "old ansi");
  EXPECT_FALSE(dir.Has("Quinhigh.asc"));
  EXPECT_FALSE(dir.Has("QuinHigh.Usr")) << "it ends before the table is looked at";
}

TEST(Quinbull, ShortFilesAreRunTimeErrors) {
  // Each case cuts one file and leaves the other whole. The table loses a single byte, 409 of 410,
  // which is enough to make its last entry unreadable.
  const struct {
    const char* what;
    std::string config, table;
  } cases[] = {
      {"short configuration", ConfigFile("Quinhigh.ans", "Quinhigh.asc").substr(0, 786), kTable},
      {"empty configuration", "", kTable},
      {"short high-score file", ConfigFile("Quinhigh.ans", "Quinhigh.asc"), kTable.substr(0, 409)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.Write("quintle.cfg", k.config);
    dir.Write("QuinHigh.Usr", k.table);
    const Outcome r = Quinbull();
    EXPECT_EQ(r.exit_code, 100) << r.out;
    EXPECT_FALSE(Has(r.out, "Complete.")) << r.out;
    // True for the two configuration cases, whose table is whole; the third case has the cut one.
    if (k.table == kTable) {
      EXPECT_TRUE(Has(dir.Read("PROG_ERR.LOG"), "\r\nExitcode = 100\r\n")) << "a short configuration is logged";
    }
    EXPECT_EQ(Count(r.out, "Runtime error 100 at "), 1) << r.out;
    EXPECT_FALSE(dir.Has("Quinhigh.ans"));
    EXPECT_FALSE(dir.Has("Quinhigh.asc"));
    // The short table is left as it was found, neither filled up nor made anew.
    EXPECT_EQ(dir.Read("QuinHigh.Usr"), k.table);
    // The specified run-time error entry, without a header, then the
    // standard report.
    const std::string log = dir.Read("PROG_ERR.LOG");
    // A match at position 0 means that the log begins with the entry itself.
    EXPECT_EQ(log.rfind("Date : ", 0), 0u) << log;
    EXPECT_TRUE(Has(log,
                    "\r\nRun-time error occurred\r\nNode : 01"
                    "\r\nExitcode = 100\r\nI/O ERROR      :Disk read error, read past eof on Typed File\r\n"
                    "Address of error:\r\n  Segment: "))
        << log;
    EXPECT_TRUE(Has(r.out, "Runtime error 100 at ")) << r.out;
  }
}

TEST(Quinbull, HighScoreFileHeldByAGameNodeLeavesTheBulletins) {
  TempDir dir;
  dir.Write("quintle.cfg", ConfigFile("Quinhigh.ans", "Quinhigh.asc"));
  dir.Write("QuinHigh.Usr", kTable);
  dir.Write("Quinhigh.ans", "old ansi");
  dir.Write("Quinhigh.asc", "old plain");
  // Holds the file open from the test process, denying all other access, until the end of the
  // test. It has to outlive the run below, or quinbull would get the file on a later attempt.
  OtherNode node("QuinHigh.Usr", dosmode::kReadWriteDenyAll);
  ASSERT_EQ(node.open_result, 0);
  const Outcome r = Quinbull();
  EXPECT_EQ(r.exit_code, 1) << "nothing was made";
  EXPECT_TRUE(Has(r.out, "Error Reading QuinHigh.Usr\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Complete.")) << r.out;
  // The four gaps between five attempts come to only 2.0 s, so this bound counts a wait after the
  // last attempt as well: 5 x 500 ms is 2.5 s, less a small margin.
  EXPECT_GE(r.seconds, 2.4) << "five attempts, 500 ms apart";
  EXPECT_EQ(dir.Read("Quinhigh.ans"), "old ansi");
  EXPECT_EQ(dir.Read("Quinhigh.asc"), "old plain");
  EXPECT_EQ(dir.Read("QuinHigh.Usr"), kTable);
}

// An empty high-score file is a table with no entries; one that is there
// but cannot be read (a link to a disk that is not mounted, a directory) is
// never made anew nor waited for: the bulletins stay, and the exit code
// says nothing was made.
TEST(Quinbull, EmptyAndUnreadableHighScoreFiles) {
  // An ASSERT that fails inside one of these lambdas leaves only the lambda, and the run below
  // still follows. The directory is named in lower case and must still be taken for QuinHigh.Usr;
  // otherwise the file would count as missing and be created, with exit code 0.
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    int code;
  } cases[] = {
      {"empty", [](const TempDir& d) { d.Write("QuinHigh.Usr", ""); }, 0},
      {"a link to nothing",
       [](const TempDir& d) { ASSERT_EQ(symlink("/nonexistent/disk/QuinHigh.Usr", (d / "QuinHigh.Usr").c_str()), 0); },
       1},
      {"a directory", [](const TempDir& d) { ASSERT_EQ(mkdir((d / "quinhigh.usr").c_str(), 0755), 0); }, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.Write("quintle.cfg", ConfigFile("Quinhigh.ans", "Quinhigh.asc"));
    dir.Write("Quinhigh.ans", "old ansi");
    k.make(dir);
    const Outcome r = Quinbull();
    EXPECT_EQ(r.exit_code, k.code) << r.out;
    // Less than the 2.5 s that quinbull spends on a file held by another node, so going through
    // those attempts would fail here.
    EXPECT_LT(r.seconds, 2.0) << "nothing waited for";
    if (k.code == 0) {
      EXPECT_EQ(dir.Read("Quinhigh.ans"), AnsiBulletin(HighScoreTable{}));
      // An empty file stays empty, whereas a missing one is created with 410 bytes.
      EXPECT_EQ(dir.Read("QuinHigh.Usr"), "") << "read, never written";
    } else {
      EXPECT_TRUE(Has(r.out, "Error Reading QuinHigh.Usr\r\n")) << r.out;
      EXPECT_EQ(dir.Read("Quinhigh.ans"), "old ansi");
      EXPECT_FALSE(dir.Has("/nonexistent/disk/QuinHigh.Usr"));
    }
    EXPECT_FALSE(Has(dir.Read("PROG_ERR.LOG"), "Run-time error")) << dir.Read("PROG_ERR.LOG");
  }
}

// A game node enters a game while quinbull is making its bulletins (slowed
// down here by a plain-text bulletin that cannot be created at first): the
// bulletins left at the end are those of the table left at the end, never
// quinbull's older ones written over the node's.
TEST(Quinbull, GameEnteredMeanwhileIsNotHiddenByAnOlderBulletin) {
  TempDir dir;
  dir.Write("quintle.cfg", ConfigFile("Quinhigh.ans", "Quinhigh.asc"));
  dir.Write("QuinHigh.Usr", kTable);
  // A directory of this name stops the plain-text bulletin from being created, which keeps
  // quinbull in its retries while the node plays.
  ASSERT_EQ(mkdir("Quinhigh.asc", 0755), 0);
  Started quinbull;
  // The pause has to be long enough for the table to be read and shorter than the three seconds of
  // retries, or the two programs would not overlap.
  usleep(400 * 1000);  // it has read the table and waits to retry the bulletin
  // Clears the way before the node records its game, so that the bulletin can be created again by
  // the node and by quinbull's next attempt.
  ASSERT_EQ(rmdir("Quinhigh.asc"), 0);
  {
    // A real clock and real waiting, because the node shares its files with another live process
    // and any retry has to take real time. Only the serial driver is a fake.
    SystemClock clock;
    PollWaiter waiter(clock);
    FakeFossil fossil;
    Platform sys(clock, waiter, fossil);
    Door node(sys, [](const char*) -> const char* { return nullptr; });
    GameData g;
    // 999 is above the table's best score of 301, so the game is sure to enter the table.
    const PlayerRecord r = Player("Late Finisher", 999, 3, 999);
    ASSERT_EQ(Rig().Ends([&] {
      ReadConfig(node, g);
      EXPECT_TRUE(RecordHighScore(node, g, r, 999));
    }),
              -1);
  }
  const Outcome r = quinbull.Finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "Complete.\r\n")) << r.out;
  const std::string table = dir.Read("QuinHigh.Usr");
  // Checked before the loop below, which reads ten whole records straight from these bytes.
  ASSERT_EQ(table.size(), 410u);
  ASSERT_TRUE(Has(table, "Late Finisher"));
  HighScoreTable t{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.data());
  // The expected bulletins are built from the file as it was left on disk, so they hold whichever
  // program wrote last.
  for (std::size_t i = 0; i < 10; ++i) t[i] = PlayerRecord::Load(bytes + PlayerRecord::kSize * i);
  EXPECT_EQ(dir.Read("Quinhigh.asc"), AsciiBulletin(t));
  EXPECT_EQ(dir.Read("Quinhigh.ans"), AnsiBulletin(t));
}

}  // namespace

// Each bulletin that could not be written is named on its own line, after
// the other one was made, and the exit code says that not all was done.
TEST(Quinbull, EachFailingBulletinIsNamedAndTheExitCodeIsOne) {
  // The names in not_written stand in the order of the messages, the plain bulletin before the
  // ANSI one. The last two cases give a bulletin the name of a file the game needs, once in other
  // letter case, and the program must refuse it.
  const struct {
    const char* what;
    std::string ansi, ascii;
    bool ascii_in_the_way, ansi_in_the_way;
    std::vector<std::string> not_written;
  } cases[] = {
      {"plain one in a missing directory",
       "Quinhigh.ans",
       "NoDir\\Quinhigh.asc",
       false,
       false,
       {"NoDir\\Quinhigh.asc"}},
      {"ANSI one blocked by a directory", "Quinhigh.ans", "Quinhigh.asc", false, true, {"Quinhigh.ans"}},
      {"both blocked", "Quinhigh.ans", "Quinhigh.asc", true, true, {"Quinhigh.asc", "Quinhigh.ans"}},
      {"plain one named as the configuration", "Quinhigh.ans", "QUINTLE.CFG", false, false, {"QUINTLE.CFG"}},
      {"ANSI one named as the player file", "quintle.usr", "Quinhigh.asc", false, false, {"quintle.usr"}},
  };
  TempDir top;
  std::vector<std::unique_ptr<Started>> runs;
  int i = 0;
  // All at once: each failing bulletin costs its three seconds of retries.
  for (const auto& k : cases) {
    const std::string sub = top / std::to_string(i++);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // The child takes over the directory that is current when it is forked, so this has to come
    // before Started.
    ASSERT_EQ(chdir(sub.c_str()), 0);
    top.Write(std::to_string(i - 1) + "/quintle.cfg", ConfigFile(k.ansi, k.ascii));
    top.Write(std::to_string(i - 1) + "/QuinHigh.Usr", kTable);
    top.Write(std::to_string(i - 1) + "/Quintle.Usr", "players");
    if (k.ascii_in_the_way) {
      ASSERT_EQ(mkdir("Quinhigh.asc", 0755), 0);
    }
    if (k.ansi_in_the_way) {
      ASSERT_EQ(mkdir("Quinhigh.ans", 0755), 0);
    }
    runs.push_back(std::make_unique<Started>());
    // The child is already running in its own directory, so moving the test back does not affect
    // it.
    ASSERT_EQ(chdir(top.path().c_str()), 0);
  }
  i = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string sub = std::to_string(i);
    // Collected in the order they were started. The retries ran side by side, so the later calls
    // have little left to wait for.
    const Outcome r = runs[static_cast<std::size_t>(i++)]->Finish();
    EXPECT_EQ(r.exit_code, 1);
    std::string expected = "Creating Quintle High Scores bulletin.\r\n";
    for (const std::string& name : k.not_written) expected += "Error Writing " + name + "\r\n";
    expected += "Complete.\r\n";
    // Only the end of the output is compared. The size is tested first because the subtraction is
    // unsigned: with a shorter output it would wrap round and substr would throw.
    EXPECT_TRUE(r.out.size() >= expected.size() && r.out.substr(r.out.size() - expected.size()) == expected) << r.out;
    EXPECT_EQ(top.Read(sub + "/quintle.cfg"), ConfigFile(k.ansi, k.ascii)) << "never written over";
    EXPECT_EQ(top.Read(sub + "/Quintle.Usr"), "players") << "never written over";
    EXPECT_EQ(top.Read(sub + "/QuinHigh.Usr"), kTable);
    // The one not named was written.
    if (k.not_written.size() == 1) {
      // Tells which of the two failed, to find the other. In the first case not_written holds the
      // plain name, so the ANSI file Quinhigh.ans is the one that must exist.
      const bool plain_failed = k.not_written[0] == k.ascii;
      const std::string other = plain_failed ? k.ansi : k.ascii;
      const std::string other_text = top.Read(sub + "/" + other);
      EXPECT_NE(other_text, "<missing>") << other;
      // A name from kTable shows that the bulletin was made from the table and is more than an
      // empty file.
      EXPECT_TRUE(Has(other_text, "Jane Doe")) << other;
    }
  }
}
