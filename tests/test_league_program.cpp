// quinleague as the sysop runs it: its arguments, its exit codes and where
// its messages go, and its manual page true to both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "game_files.h"
#include "league_fixtures.h"
#include "text.h"

namespace {

// The program as built, run as a child process, so that its exit code and its two output streams
// are the real ones.
const std::string kQuinleague = QN_BUILD_DIR "/league/quinleague";

// A member board in a directory of the test, with a game in its table.
struct MemberBoard {
  TempDir dir;
  LeagueBoardDirs board{dir.path()};
  // The file holds a key unless a test passes an empty one, and 0640 keeps it from being refused
  // as readable by every user. A test that wants the refusal changes the mode afterwards.
  MemberBoard(const std::string& key = kLeagueKey) {
    dir.Write("data/league.cfg", LeagueConfigText("21:1/101@fsxnet", "Alpha", "21:1/100", "", board, key));
    chmod((board.data + "/league.cfg").c_str(), 0640);
    dir.Write("data/QuinHigh.Usr", HighScoreBytes({{"Jane Doe", 301}}));
  }
  // The child starts in the board's data directory, which is where it looks for league.cfg. The
  // program's own path comes first, as argv[0].
  ProgramResult Run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {kQuinleague};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgramIn(board.data, argv);
  }
};

}  // namespace

// The options themselves are the programs' shared ones (test_program_options.cpp).
TEST(LeagueProgram, OptionsAndUsageErrorsRunNothingInABoardOfALeague) {
  MemberBoard m;
  // The last pair expects 0: --help is acted on before the bad option after it is reached. A plain
  // word is no argument either and counts as a usage error.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"--version"}, {"-x"}, {"inbound"}, {"--help", "-x"}}) {
    const ProgramResult r = m.Run(args);
    // The && binds tighter than the ?:, so 0 is expected when the first argument is an option
    // other than -x, and 2 for "-x" and "inbound". The board is complete, so a run begun by
    // mistake would leave a state file and a packet.
    EXPECT_EQ(r.code, args[0][0] == '-' && args[0] != "-x" ? 0 : 2) << args[0];
    EXPECT_FALSE(m.dir.Has("data/Quinleag.Dat")) << args[0] << ": nothing was run";
    EXPECT_TRUE(FilesIn(m.board.out).empty()) << args[0];
  }
}

TEST(LeagueProgram, EachExitCodeAsTheManualPageLists) {
  // One board serves for all three codes, in this order, because the later steps overwrite its
  // league.cfg and then remove it.
  MemberBoard m;
  ProgramResult r = m.Run();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Sent board to 21:1/100@fsxnet, sequence 1")) << r.out;
  EXPECT_EQ(r.err, "") << "nothing to complain about";
  EXPECT_TRUE(m.dir.Has("data/Quinleag.asc"));

  // The league is the board's own, so the packet is judged and not passed over, and it has no MAC
  // where the board has a key. The refusal gives 1, not the 2 of a configuration that cannot be
  // used.
  m.dir.Write("in/x.qlp", "QUINTLE LEAGUE PACKET 1\nleague TEST\nkind table\n");
  r = m.Run();
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "Refused " + m.board.in + "/x.qlp: no MAC")) << r.err;
  EXPECT_TRUE(m.dir.Has("data/bad/x.qlp"));

  // A mistake in a line is told with its number. What is missing altogether has no line, so an
  // empty file is named without one.
  const std::vector<std::pair<std::string, std::string>> config_errors = {
      {"league = TEST\nflavour = slow\n", "league.cfg line 2: flavour must be normal, crash, hold or direct"},
      {"", "league.cfg: league is not set"},
  };
  for (const auto& [text, error] : config_errors) {
    m.dir.Write("data/league.cfg", text);
    r = m.Run();
    EXPECT_EQ(r.code, 2) << text;
    EXPECT_TRUE(Has(r.err, error)) << r.err;
  }
  unlink((m.board.data + "/league.cfg").c_str());
  r = m.Run();
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Has(r.err, "league.cfg (" + m.board.data + "/league.cfg) cannot be read")) << r.err;
}

TEST(LeagueProgram, AKeyEveryUserMayReadIsRefusedAndNeverShown) {
  MemberBoard m;
  chmod((m.board.data + "/league.cfg").c_str(), 0644);
  const ProgramResult r = m.Run();
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Has(r.err,
                  "holds the league's key and every user of this machine may read it (mode 0644): "
                  "chmod o-r league.cfg"))
      << r.err;
  // Both streams are searched, and for the first eight digits only, so that a shortened key would
  // be found too.
  EXPECT_FALSE(Has(r.out + r.err, kLeagueKey.substr(0, 8)));
  EXPECT_FALSE(m.dir.Has("data/Quinleag.Dat")) << "nothing was run";
}

TEST(LeagueProgram, TheManualPageHasTheUsualSectionsAndTheExitCodes) {
  const std::string page = ReadFile(QN_SOURCE_DIR "/man/quinleague.6");
  ASSERT_EQ(page.rfind(".TH QUINLEAGUE 6 ", 0), 0u);
  // The section titles, and the tags of each section's .TP paragraphs.
  std::vector<std::string> titles;
  std::map<std::string, std::set<std::string>> tags;
  std::istringstream lines(page);
  std::string section;
  bool tag_next = false;
  // Reads the page's macros line by line. A .SH line opens a section and is kept in the titles; a
  // .SS line only changes where tags are filed, which is how the keys come to stand under
  // "league.cfg".
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind(".SH ", 0) == 0) {
      section = l.substr(4);
      std::erase(section, '"');
      titles.push_back(section);
    } else if (l.rfind(".SS ", 0) == 0) {
      section = l.substr(4);
    } else if (tag_next) {
      // Drops the macro before the first blank, as the ".B" of ".B hub". On a line without a
      // blank, npos + 1 is 0 and the whole line is kept. Quotes and lone commas are no tags, so a
      // line with several names yields each of them.
      std::istringstream words(l.substr(l.find(' ') + 1));
      for (std::string w; words >> w;) {
        std::erase(w, '"');
        if (!w.empty() && w != ",") tags[section].insert(w);
      }
    }
    // Set at the end of the loop, so it holds for the line after the .TP and for that one alone.
    tag_next = l == ".TP";
  }
  // The sections of the other programs' pages, in their order.
  EXPECT_EQ(titles, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                                              "EXAMPLES", "SEE ALSO"}));
  // A section the page lacks gives an empty set here, and the comparison fails without any further
  // check.
  EXPECT_EQ(tags["EXIT STATUS"], (std::set<std::string>{"0", "1", "2"})) << "as the test above produces them";
  EXPECT_EQ(tags["league.cfg"], (std::set<std::string>{"league", "address", "board", "hub", "members", "outbound",
                                                       "inbound", "key", "flavour", "ansi_bulletin", "ascii_bulletin"}))
      << "every key league.cfg takes, and no other";
  std::string out;
  // The skip comes after the checks of the text, which are thus made on a machine without groff as
  // well.
  if (RunShell("command -v groff >/dev/null") != 0) GTEST_SKIP() << "groff is not installed";
  // -ww turns all warnings on and -z holds back the formatted page. A warning alone need not
  // change the exit code, so the output must be empty too.
  EXPECT_EQ(RunShell("groff -ww -man -z " QN_SOURCE_DIR "/man/quinleague.6", &out), 0) << out;
  EXPECT_EQ(out, "");
}
