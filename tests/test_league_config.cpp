// league.cfg: what a sysop writes is read as meant; every mistake is named
// with its line and never repeats the key; the file that holds the key
// must not be readable by every user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files.h"
#include "game/config_record.h"
#include "game_files.h"
#include "league/league_config.h"
#include "league_fixtures.h"

namespace {

// One text with several readings at once: a comment line, a quoted value that holds a '#' and ends
// in a blank, a hub without its network, an outbound path with a slash at its end, and a key with
// no value. The member test takes it apart line by line.
const std::string kMember =
    "# Alpha's part in the league\n"
    "league = TEST\n"
    "address = 21:1/101@fsxnet\n"
    "board = \"Alpha #1 \"   # quoted: the '#' and the blank are the name's\n"
    "hub = 21:1/100\n"
    "outbound = /var/spool/ftn/out/\n"
    "inbound = /var/spool/ftn/in\n"
    "flavour = crash\n"
    "ansi_bulletin = LEAGUE.ANS\n"
    "ascii_bulletin =\n";

// Gives back the parser's message for a text that must be refused. Should the text parse after
// all, the expectation fails here and prints it, and the caller then searches whatever the parser
// left in the message.
std::string Error(const std::string& text) {
  LeagueConfig cfg;
  std::string error;
  EXPECT_FALSE(ParseLeagueConfig(text, &cfg, &error)) << text;
  return error;
}

}  // namespace

TEST(LeagueConfig, AMemberBoardAsWritten) {
  const LeagueConfig c = ParsedLeagueConfig(kMember);
  EXPECT_EQ(c.league, "TEST");
  EXPECT_EQ(c.address.Text(), "21:1/101@fsxnet");
  EXPECT_EQ(c.board, "Alpha #1 ");
  ASSERT_TRUE(c.hub.has_value());
  EXPECT_EQ(c.hub->Text(), "21:1/100@fsxnet") << "the hub is in the board's own network";
  EXPECT_FALSE(c.is_hub());
  // The file says "/var/spool/ftn/out/"; the slash at the end is dropped, so that a name can be
  // joined to the path with one slash of its own.
  EXPECT_EQ(c.outbound, "/var/spool/ftn/out");
  EXPECT_EQ(c.flavour, Flavour::kCrash);
  EXPECT_STREQ(FlowExtension(c.flavour), "clo");
  EXPECT_EQ(c.bulletins.ansi, "LEAGUE.ANS");
  EXPECT_EQ(c.bulletins.ascii, "") << "an empty name: no such bulletin";
  EXPECT_FALSE(c.has_key);
}

TEST(LeagueConfig, TheHubWithMembersOnSeveralLinesAndAKey) {
  // members may stand on more than one line, and the lines add up: three addresses from the first
  // and one from the second, parted by a blank, a tab or a line end. Other keys are refused when
  // they come twice, as the "given twice" cases below show for league and outbound.
  const LeagueConfig c = ParsedLeagueConfig(
      "league=T1\naddress=21:1/100@fsxnet\nmembers = 21:1/103 21:1/101\t21:2/7.1@fsxnet\nmembers = 21:1/102\n"
      "outbound=/o\ninbound=/i\nkey = " +
      kLeagueKey + "\n");
  EXPECT_TRUE(c.is_hub());
  std::vector<std::string> members;
  for (const FtnAddress& m : c.members) members.push_back(m.Text());
  // The list comes out in address order, not in the order written: 21:1/103 was named first and
  // stands third. 21:1/102 was written without a network and has that of the board's own address.
  EXPECT_EQ(members,
            (std::vector<std::string>{"21:1/101@fsxnet", "21:1/102@fsxnet", "21:1/103@fsxnet", "21:2/7.1@fsxnet"}));
  EXPECT_TRUE(c.IsMember(*ParseFtnAddress("21:1/102@fsxnet")));
  EXPECT_FALSE(c.IsMember(*ParseFtnAddress("21:1/104@fsxnet")));
  ASSERT_TRUE(c.has_key);
  // The 64 digits become 32 bytes in the order written, so the first pair of digits lands in byte
  // 0 and the last pair in byte 31.
  EXPECT_EQ(c.key[0], 0x00);
  EXPECT_EQ(c.key[31], 0xff);
  EXPECT_STREQ(FlowExtension(c.flavour), "flo") << "normal by default";
}

TEST(LeagueConfig, EachMistakeIsNamedWithItsLine) {
  const std::string base = "league = TEST\naddress = 21:1/101@fsxnet\nhub = 21:1/100\noutbound = /o\ninbound = /i\n";
  struct Case {
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {base + "colour = red\n", "line 6: unknown key \"colour\""},
      {base + "just words\n", "line 6: not of the form key = value"},
      {base + "board = \"open\n", "line 6: a quoted value must end with its quote"},
      {base + "league = AGAIN\n", "line 6: league is given twice"},
      {"league = TOOLONGNAME\n", "line 1: league must be 1-8 letters or digits"},
      {"league = TE-ST\n", "line 1: league must be 1-8 letters or digits"},
      {"address = 21:1\n", "line 1: address \"21:1\" is not an FTN address"},
      {base + "board = " + std::string(26, 'B') + "\n", "line 6: board may have at most 25 characters"},
      {base + "flavour = fast\n", "line 6: flavour must be normal, crash, hold or direct"},
      {base + "outbound = relative/out\n", "line 6: outbound is given twice"},
      {"outbound = relative/out\n", "line 1: outbound must be an absolute path"},
      {base + "ansi_bulletin = LEAGUE ANS\n", "line 6: ansi_bulletin may hold"},
      {base + "key = 1234\n", "line 6: key must be 64 hexadecimal digits"},
      {base + "members = 21:1/102\n", "hub and members are both set"},
      {"league = TEST\naddress = 21:1/100\noutbound = /o\ninbound = /i\n", "neither hub"},
      {"league = TEST\naddress = 21:1/100\nmembers =\noutbound = /o\ninbound = /i\n", "neither hub"},
      {"address = 21:1/100\nhub = 21:1/1\noutbound = /o\ninbound = /i\n", "league is not set"},
      {"league = TEST\nhub = 21:1/1\noutbound = /o\ninbound = /i\n", "address is not set"},
      {"league = TEST\naddress = 21:1/100\nhub = 21:1/1\ninbound = /i\n", "outbound is not set"},
      {"league = TEST\naddress = 21:1/101@fsxnet\nhub = 21:1/100@fidonet\noutbound = /o\ninbound = /i\n",
       "hub is in another network"},
      {"league = TEST\naddress = 21:1/101\nhub = 21:1/101\noutbound = /o\ninbound = /i\n", "hub is this board's own"},
      {"league = TEST\naddress = 21:1/100\nmembers = 21:1/1 21:1/100\noutbound = /o\ninbound = /i\n",
       "members lists the hub's own address"},
      {"league = TEST\naddress = 21:1/100\nmembers = 21:1/1\nmembers = 21:1/1\noutbound = /o\ninbound = /i\n",
       "member 21:1/1 is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A part of the message is enough, so a case may give only the words that tell its mistake
    // from the others. The text is parsed a second time to print the message should the search
    // fail.
    EXPECT_NE(Error(c.text).find(c.error), std::string::npos) << Error(c.text);
  }
}

TEST(LeagueConfig, TheKeyIsNeverRepeatedInAnError) {
  const std::string base = "league = TEST\naddress = 21:1/101@fsxnet\nhub = 21:1/100\noutbound = /o\ninbound = /i\n";
  // It still has 64 characters, 62 of the real key and two that are no hexadecimal digits. The
  // length is right, so the refusal must come from the digits themselves.
  const std::string secret = kLeagueKey.substr(0, 62) + "zz";  // one digit wrong
  // Three ways to a message about the key's line: a bad value, a second key after a good one, and
  // a line without its equals sign. Other messages do quote what was written, as with an unknown
  // key or a bad address, so each of these ways has to leave the text out.
  for (const std::string& text :
       {base + "key = " + secret + "\n", base + "key = " + kLeagueKey + "\nkey = " + secret + "\n",
        base + "key " + kLeagueKey + "\n"}) {
    const std::string e = Error(text);
    EXPECT_FALSE(e.empty());
    // Sixteen digits from the start and sixteen from the middle are looked for, so a message that
    // quotes only a part of the key fails too.
    EXPECT_EQ(e.find(kLeagueKey.substr(0, 16)), std::string::npos) << e;
    EXPECT_EQ(e.find(secret.substr(20, 16)), std::string::npos) << e;
  }
}

// The file itself: its permissions, the directories it names, and the
// board's own configuration and files.
class LeagueConfigFile : public ::testing::Test {
 protected:
  LeagueConfigFile() : board(dir.path()) {}
  // The mode is set with chmod after the write because the umask does not touch chmod: the file
  // has exactly the bits the test names, whoever runs it.
  void Write(const std::string& text, mode_t mode) {
    dir.Write("data/league.cfg", text);
    chmod((board.data + "/league.cfg").c_str(), mode);
  }
  // The reader is given no path and finds league.cfg in the current directory, so the process
  // enters the board's data directory for the call and leaves it again. The rig is made anew each
  // time, and a fault hook ends with it. A directory that cannot be entered also gives false, with
  // the message untouched, so a refusal is proved by its text.
  bool Read(LeagueConfig* cfg, std::string* error, DosFaultHook fault = nullptr) {
    if (chdir(board.data.c_str()) != 0) return false;
    Rig rig;
    rig.door.dos.set_fault_hook(std::move(fault));
    const bool ok = ReadLeagueConfig(rig.door.dos, cfg, error);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    return ok;
  }
  std::string Text(const std::string& extra) {
    return "league = TEST\naddress = 21:1/101\nhub = 21:1/100\noutbound = " + board.out + "\ninbound = " + board.in +
           "\n" + extra;
  }
  // Declared before the board, which is built from this directory's path: members are initialised
  // in the order of their declaration.
  TempDir dir;
  LeagueBoardDirs board;
};

TEST_F(LeagueConfigFile, AKeyReadableByEveryUserIsRefusedWithTheFix) {
  Write(Text("board = Alpha\nkey = " + kLeagueKey + "\n"), 0644);
  LeagueConfig cfg;
  std::string error;
  EXPECT_FALSE(Read(&cfg, &error));
  EXPECT_NE(error.find("holds the league's key and every user of this machine may read it (mode 0644)"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("chmod o-r league.cfg"), std::string::npos) << error;
  EXPECT_EQ(error.find(kLeagueKey.substr(0, 8)), std::string::npos);
  // Owner and group only: the board's programs and its mailer of the group.
  chmod((board.data + "/league.cfg").c_str(), 0640);
  // 0640 takes away only the others' read bit, the 4 at the end of 0644. The group may still read
  // the key.
  EXPECT_TRUE(Read(&cfg, &error)) << error;
  // Without a key there is no secret in it.
  Write(Text("board = Alpha\n"), 0644);
  EXPECT_TRUE(Read(&cfg, &error)) << error;
  // Anyone may change a world-writable one: refused, key or not.
  Write(Text("board = Alpha\n"), 0646);
  // The last digit of 0646 is 4 + 2, read and write for others. Reading alone was accepted for
  // this same text just above, so it is the write bit that is refused.
  EXPECT_FALSE(Read(&cfg, &error));
  EXPECT_NE(error.find("chmod o-w league.cfg"), std::string::npos) << error;
}

// A file cut by someone else between its size and its read is said to be
// so: no system call failed, so no system reason is given.
TEST_F(LeagueConfigFile, AFileCutWhileReadIsToldSo) {
  const std::string text = Text("board = Alpha\n");
  Write(text, 0640);
  LeagueConfig cfg;
  std::string error;
  // The hook runs before the read it is told of and cuts the file to 10 bytes at that moment, when
  // its size has already been taken. For other operations the first half of the condition is true
  // and nothing is cut. It returns 0, no fault, so the read goes ahead and finds too little.
  EXPECT_FALSE(Read(&cfg, &error, [&](DosOp op, const std::string& path) {
    const bool cut = op != DosOp::kRead || truncate(path.c_str(), 10) == 0;
    EXPECT_TRUE(cut);
    return 0;
  }));
  EXPECT_EQ(error, "league.cfg cannot be read: it ended before its " + std::to_string(text.size()) + " bytes");
}

TEST_F(LeagueConfigFile, TheBoardNameComesFromQuintleCfgWhenNotSet) {
  ConfigRecord c = ConfigDefaults();
  c.BbsName = "The \x01Long Board Name Of Many Words";
  dir.Write("data/quintle.cfg", config_bytes(c));
  Write(Text(""), 0640);
  LeagueConfig cfg;
  std::string error;
  ASSERT_TRUE(Read(&cfg, &error)) << error;
  // The control code goes before the name is cut: "The Long Board Name Of Ma" is 25 characters
  // without it. Cut first, the name would end at "M".
  EXPECT_EQ(cfg.board, "The Long Board Name Of Ma") << "cleaned and cut to 25";
  unlink((board.data + "/quintle.cfg").c_str());
  EXPECT_FALSE(Read(&cfg, &error));
  EXPECT_NE(error.find("board is not set, and quintle.cfg gives no board name"), std::string::npos) << error;
}

TEST_F(LeagueConfigFile, DirectoriesMustBeThereAndBulletinsNeverNameTheBoardsOwnFiles) {
  ConfigRecord c = ConfigDefaults();
  c.AnsiBulletinName = "Quinhigh.ans";
  dir.Write("data/quintle.cfg", config_bytes(c));
  struct Case {
    std::string extra;
    const char* error;  // nullptr: read
  };
  // Names are compared without regard to case, since on some systems two spellings are one file:
  // QUINHIGH.ANS is refused because quintle.cfg says Quinhigh.ans. The message keeps the sysop's
  // own spelling.
  const std::vector<Case> cases = {
      {"", nullptr},
      {"ansi_bulletin = QUINHIGH.ANS\n", "ansi_bulletin QUINHIGH.ANS names a file of the board's own"},
      {"ascii_bulletin = QuinHigh.Usr\n", "ascii_bulletin QuinHigh.Usr names a file of the board's own"},
      {"ascii_bulletin = quinleag.dat\n", "names a file of the board's own"},
      {"ascii_bulletin = LEAGUE.CFG\n", "names a file of the board's own"},
      {"ascii_bulletin = Quinleag.ans\n", "or the other league bulletin"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.extra);
    Write(Text(k.extra), 0640);
    LeagueConfig cfg;
    std::string error;
    EXPECT_EQ(Read(&cfg, &error), k.error == nullptr) << error;
    if (k.error) {
      EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
  }
  // Written out in full because Text() already names an inbound, and a second one would be refused
  // as given twice before the directory is looked for.
  Write("league = TEST\naddress = 21:1/101\nhub = 21:1/100\noutbound = " + board.out + "\ninbound = " + board.root +
            "/nowhere\n",
        0640);
  LeagueConfig cfg;
  std::string error;
  EXPECT_FALSE(Read(&cfg, &error));
  EXPECT_NE(error.find("/nowhere is not a directory: inbound must name the mailer's own"), std::string::npos) << error;
}
