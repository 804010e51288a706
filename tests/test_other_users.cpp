// The real programs run by users other than the one who set things up: BBS
// users of one group sharing a set-group-ID data directory, and a sysop
// who changed user (su, sudo) on a terminal that stays the first user's.
// These need root to make the users and the terminal; they are skipped
// otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "door_process.h"
#include "files.h"
#include "game/records.h"
#include "game_files.h"
#include "temp_users.h"
#include "text.h"

namespace {

const std::string kQuintle = QN_BUILD_DIR "/game/quintle";
const std::string kQuinbull = QN_BUILD_DIR "/bulletin/quinbull";
const std::string kQuincfg = QN_BUILD_DIR "/config/quincfg";

// Whether user `uid` can run all three programs where they were built (a
// build under a home directory of mode 0700 cannot be).
bool CanRunThem(uid_t uid, gid_t gid) {
  for (const std::string* p : {&kQuintle, &kQuinbull, &kQuincfg})
    if (!RunnableBy(ProgramFor(*p, uid, gid), uid, gid)) return false;
  return true;
}

struct Who {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// A visit over an inherited socket as `who`, with a umask that keeps the
// group from writing: one turn, a quit game, then the caller hangs up.
void Visit(const Who& who, const TempDir& dir, const std::string& node) {
  DoorProcess n;
  n.RunAs(who.uid, who.gid, who.groups, 022);
  ASSERT_TRUE(n.StartOnSocket({kQuintle,
                               {dir / node + "/"},
                               DoorEnvironment({"KV_CONSOLE=none", "FOSSIL_PORT0=fd:5", "KV_DEBUG=ON"}),
                               dir.path()},
                              5));
  ASSERT_TRUE(n.WaitFor("Welcome to that old classic Quintle")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Select Dice to Keep with Spacebar - Enter to Roll")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Choose Your Score - Enter To Select")) << n.seen();
  n.Send("\r");
  ASSERT_TRUE(n.WaitFor(" Enter to roll dice - Q/Quit")) << n.seen();
  n.Send("Q");
  ASSERT_TRUE(n.WaitFor(" Play Again (Y/N)")) << n.seen();
  n.HangUp();
  EXPECT_EQ(n.Exit(), 0);
}

// quincfg as `who` on a terminal of its own: the menu, then `keys`.
int Quincfg(const Who& who, const TempDir& dir, const std::string& keys) {
  DoorProcess p;
  p.RunAs(who.uid, who.gid, who.groups, 022);
  if (!p.StartOnTerminal({kQuincfg, {}, DoorEnvironment({"TERM=xterm"}), dir.path()})) return -1;
  if (!p.WaitFor("1. Enter Your BBS Name")) return -2;
  p.Send(keys);
  return p.Exit();
}

int Quinbull(const Who& who, const TempDir& dir) {
  DoorProcess p;
  p.RunAs(who.uid, who.gid, who.groups, 022);
  if (!p.StartWithoutLine({kQuinbull, {}, DoorEnvironment({"KV_CONSOLE=none"}), dir.path()}, false)) return -1;
  return p.Exit();
}

struct Owner {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const Owner&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Owner& w) {
  return o << std::oct << "mode 0" << w.mode << std::dec << ", uid " << w.uid << ", gid " << w.gid;
}
Owner OwnerOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// The players' records by name.
std::map<std::string, PlayerRecord> Players(const TempDir& dir) {
  const std::string bytes = dir.Read("Quintle.Usr");
  std::map<std::string, PlayerRecord> out;
  for (std::size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize) {
    const PlayerRecord r = PlayerRecord::Load(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    out[r.Name.str()] = r;
  }
  return out;
}

// Everything the programs make in the data directory.
const char* const kMade[] = {"quintle.cfg",  "Quintle.Usr",  "Quintle.Idx",  "QuinHigh.Usr",
                             "PROG_ERR.LOG", "KV_Debug.Log", "Quinhigh.ans", "Quinhigh.asc"};

}  // namespace

// The directory the package makes: group-owned, set-group-ID. One user of
// the group sets up the configuration, plays and makes the bulletins; the
// other plays, saves, rebuilds the bulletins and saves the configuration;
// the first one can still write everything after that.
TEST(SharedDataDirectory, WhatOneUserOfTheGroupMakesTheOtherSavesTo) {
  TemporaryUsers users(2);
  if (!users.ok()) GTEST_SKIP() << users.why();
  const Who ann{users.user(0).uid, users.user(0).gid, users.groups(0)};
  const Who bob{users.user(1).uid, users.user(1).gid, users.groups(1)};
  if (!CanRunThem(ann.uid, ann.gid)) GTEST_SKIP() << "the built programs cannot be run by another user here";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 0, users.group()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);
  dir.Write("node1/DORINFO1.DEF", remote_dorinfo("ANN", "SMITH"));
  dir.Write("node2/DORINFO1.DEF", remote_dorinfo("BOB", "JONES"));

  EXPECT_EQ(Quincfg(ann, dir, "\x1b"), 0) << "quincfg makes quintle.cfg";
  Visit(ann, dir, "node1");
  EXPECT_EQ(Quinbull(ann, dir), 0);
  // The umask took write from the group; the directory gives it back.
  const Owner made{0664, ann.uid, users.group()};
  for (const char* name : kMade) EXPECT_EQ(OwnerOf(dir / name), made) << name;

  Visit(bob, dir, "node2");
  EXPECT_EQ(Quinbull(bob, dir), 0);
  EXPECT_EQ(Quincfg(bob, dir, "6"), 0) << "quincfg saves";
  auto players = Players(dir);
  ASSERT_TRUE(players.count("Bob Jones")) << "the second user's visit was saved";
  EXPECT_EQ(players["Bob Jones"].GamesPlayed, 1);
  // Replaced whole by the second user, who may not give a file to another
  // user: the mode and the group stay, the owner is who replaced it.
  for (const char* name : {"quintle.cfg", "Quinhigh.ans", "Quinhigh.asc"})
    EXPECT_EQ(OwnerOf(dir / name), (Owner{0664, bob.uid, users.group()})) << name;
  for (const char* name : {"Quintle.Usr", "Quintle.Idx", "QuinHigh.Usr", "PROG_ERR.LOG", "KV_Debug.Log"})
    EXPECT_EQ(OwnerOf(dir / name), made) << name;
  const std::string cfg = dir.Read("quintle.cfg");
  ASSERT_EQ(cfg.size(), ConfigRecord::kSize);
  EXPECT_EQ(cfg, config_bytes());

  Visit(ann, dir, "node1");
  EXPECT_EQ(Quincfg(ann, dir, "6"), 0);
  players = Players(dir);
  EXPECT_EQ(players["Ann Smith"].GamesPlayed, 2);
  EXPECT_EQ(players["Bob Jones"].GamesPlayed, 1);
  const std::string log = dir.Read("PROG_ERR.LOG");
  const std::string entry = "\r\nCarrier Lost\r\n";
  EXPECT_EQ(Count(log, entry), 3) << log;
}

// Without the set-group-ID bit a directory gives nothing: the umask rules
// and the file is the creator's own group's.
TEST(SharedDataDirectory, ElsewhereTheUmaskRules) {
  TemporaryUsers users(1);
  if (!users.ok()) GTEST_SKIP() << users.why();
  const Who ann{users.user(0).uid, users.user(0).gid, users.groups(0)};
  if (!CanRunThem(ann.uid, ann.gid)) GTEST_SKIP() << "the built programs cannot be run by another user here";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 0, users.group()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0775), 0);
  dir.Write("node1/DORINFO1.DEF", remote_dorinfo("ANN", "SMITH"));
  EXPECT_EQ(Quincfg(ann, dir, "\x1b"), 0);
  Visit(ann, dir, "node1");
  EXPECT_EQ(Quinbull(ann, dir), 0);
  for (const char* name : kMade) EXPECT_EQ(OwnerOf(dir / name), (Owner{0644, ann.uid, ann.gid})) << name;
}

// After "su - user" (the terminal stays the session's controlling terminal)
// or "su user -c" (it is not), the terminal belongs to root, not to the
// user the program runs as. Each program still draws its first screen there
// and takes keys from it.
TEST(AnotherUsersTerminal, EachProgramShowsItsFirstScreen) {
  if (geteuid() != 0) GTEST_SKIP() << "a terminal of another user needs root";
  constexpr uid_t kNobody = 65534;
  if (!CanRunThem(kNobody, kNobody)) GTEST_SKIP() << "the built programs cannot be run by another user here";
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string first_screen, keys;
  } programs[] = {
      {"quintle, a local login", kQuintle, {"local/"}, "Welcome to that old classic Quintle", ""},
      {"quincfg", kQuincfg, {}, "1. Enter Your BBS Name", "\x1b"},
  };
  for (const bool controlling : {true, false}) {
    for (const auto& prog : programs) {
      SCOPED_TRACE(std::string(prog.what) + (controlling ? ", su -" : ", su -c"));
      TempDir dir;
      ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
      WriteConfig(dir);
      ASSERT_EQ(chown((dir / "quintle.cfg").c_str(), kNobody, kNobody), 0);
      // The example drop file, where the other user can read it: the
      // source tree may sit in a directory only its owner enters.
      std::ifstream example(QN_SOURCE_DIR "/examples/local/DORINFO1.DEF", std::ios::binary);
      dir.Write("local/DORINFO1.DEF", std::string(std::istreambuf_iterator<char>(example), {}));
      DoorProcess p;
      p.RunAs(kNobody, kNobody);
      if (!controlling) p.SetNoControllingTerminal();
      ASSERT_TRUE(p.StartOnTerminal({prog.program, prog.args, DoorEnvironment({"TERM=xterm"}), dir.path()}));
      ASSERT_TRUE(p.WaitFor(prog.first_screen)) << p.seen();
      if (prog.keys.empty()) {
        // The game answers its keys: on to the playing screen, out at once.
        p.Send("\r");
        ASSERT_TRUE(p.WaitFor("Enter to roll dice - Q/Quit")) << p.seen();
        p.Send("Q");
        ASSERT_TRUE(p.WaitFor("Play Again (Y/N)")) << p.seen();
        p.Send("N");
        ASSERT_TRUE(p.WaitFor("Quintle Hall Of Fame")) << p.seen();
        p.Send("\r");
      } else {
        p.Send(prog.keys);
      }
      EXPECT_EQ(p.Exit(), 0);
    }
  }
}
