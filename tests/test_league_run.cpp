// quinleague's run on boards of a small league, in this process on the
// test's clock, with a stand-in mailer that moves attached files from one
// board's outbound to another's inbound as binkd does (the real binkd is
// in test_league_binkd.cpp).
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "files.h"
#include "game_files.h"
#include "league/bso_outbound.h"
#include "league/league_bulletins.h"
#include "league/league_packet.h"
#include "league/league_run.h"
#include "league_fixtures.h"
#include "text.h"

namespace {

// The configuration is filled in after the directories are made, because its text names them.
struct Board {
  std::string name;
  LeagueBoardDirs dirs;
  LeagueConfig cfg;
  Board(const std::string& n, const std::string& root) : name(n), dirs(root) {}
};

// The code starts at -1, which no test expects of a run. Ordinary lines and problems are kept
// apart, as the run reports them.
struct RunResult {
  int code = -1;
  std::vector<std::string> said, problems;
  bool Said(const std::string& part) const {
    for (const std::string& l : said)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  bool Problem(const std::string& part) const {
    for (const std::string& l : problems)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // For the messages of failed checks: everything the run told, with "! " before each problem.
  std::string All() const {
    std::string s;
    for (const auto& l : said) s += l + "\n";
    for (const auto& l : problems) s += "! " + l + "\n";
    return s;
  }
};

// A hub and two members, each a board with its own data, out and in.
class League : public ::testing::Test {
 protected:
  // A board with members is the hub, and one with a hub address is a member; each Board here is
  // given one of the two. All three share the same key.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    hub = Add("hub", "21:1/100@fsxnet", "Hub Board", "", "21:1/101 21:1/102");
    alpha = Add("alpha", "21:1/101@fsxnet", "Alpha", "21:1/100", "");
    beta = Add("beta", "21:1/102@fsxnet", "Beta", "21:1/100", "");
  }
  Board* Add(const std::string& name, const std::string& address, const std::string& board, const std::string& hub_at,
             const std::string& members, const std::string& key = kLeagueKey) {
    // The boards are held by pointer so that a Board* stays good when the vector grows: tests add
    // more boards while hub, alpha and beta are in use. The configuration goes straight to the run
    // and is not written to league.cfg, so a test may change b->cfg between runs.
    auto b = std::make_unique<Board>(name, dir / name);
    b->cfg = ParsedLeagueConfig(LeagueConfigText(address, board, hub_at, members, b->dirs, key));
    boards.push_back(std::move(b));
    return boards.back().get();
  }
  // The board's high-score table, of a month.
  void Games(Board* b, const std::vector<std::pair<std::string, int>>& entries, int year = 2026, int month = 12) {
    // The month of the games is taken from the file's own time. It has to be set after the write,
    // which would stamp the file with today's real date. The default, December 2026, is the month
    // of the rig's clock.
    const std::string path = b->dirs.data + "/QuinHigh.Usr";
    WriteFile(path, HighScoreBytes(entries));
    SetFileMonth(path, year, month);
  }
  // Each call makes a new LeagueRun, so what a board remembers from one run to the next can only
  // come from its files. The rig is shared: a clock moved or a fault hook set holds for every
  // board until it is changed back.
  RunResult Run(Board* b) {
    RunResult r;
    EXPECT_EQ(chdir(b->dirs.data.c_str()), 0);
    LeagueRun run(b->cfg, rig.door.dos,
                  [&](const std::string& line, bool problem) { (problem ? r.problems : r.said).push_back(line); });
    r.code = run.Run();
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    return r;
  }
  // What the mailer does in a session between two boards: every file a
  // flow file of `from` names for `to` moves to `to`'s inbound (under
  // another name when one is taken), and the flow file goes.
  void Deliver(Board* from, Board* to) {
    const BsoPlace place = BsoPlaceOf(from->dirs.out, from->cfg.address.zone, to->cfg.address);
    for (const char* ext : {"flo", "clo", "hlo", "dlo"}) {
      const std::string flow = place.dir + "/" + place.base + "." + ext;
      std::istringstream lines(ReadFile(flow));
      for (std::string l; std::getline(lines, l);) {
        // A '^' before a path asks the mailer to delete the file once it is sent. The rename below
        // does both in one step.
        ASSERT_EQ(l[0], '^') << l;
        const std::string path = l.substr(1), name = path.substr(path.rfind('/') + 1);
        std::string target = to->dirs.in + "/" + name;
        // A name already taken gets .1, .2 and so on after it, so a packet may arrive with a name
        // that no longer ends as it was given. The importer has to know packets by their content.
        for (int n = 1; access(target.c_str(), F_OK) == 0; ++n)
          target = to->dirs.in + "/" + name + "." + std::to_string(n);
        ASSERT_EQ(rename(path.c_str(), target.c_str()), 0) << path;
      }
      // Removed only after all its files have moved. For a flavour without a flow file the call
      // fails, and its result is ignored.
      unlink(flow.c_str());
    }
  }
  std::string Bulletin(Board* b) { return ReadFile(b->dirs.data + "/" + kLeagueAsciiBulletin); }
  std::string State(Board* b) { return ReadFile(b->dirs.data + "/" + kLeagueStateFile); }
  // Everything that has come to the board's inbound.
  std::vector<std::string> Inbound(Board* b) { return FilesIn(b->dirs.in); }

  // The whole round: members export, the hub imports and sends the table,
  // the members take it.
  void Round() {
    // Both members deliver before the hub runs, so a single run of the hub applies the two packets
    // and the table it sends holds all the games. A failed ASSERT ends this helper, not the test
    // that called it.
    for (Board* m : {alpha, beta}) {
      const RunResult r = Run(m);
      ASSERT_EQ(r.code, 0) << r.All();
      Deliver(m, hub);
    }
    const RunResult h = Run(hub);
    ASSERT_EQ(h.code, 0) << h.All();
    for (Board* m : {alpha, beta}) {
      Deliver(hub, m);
      const RunResult r = Run(m);
      ASSERT_EQ(r.code, 0) << r.All();
    }
  }

  TempDir dir;
  Rig rig;  // its clock: 22 December 2026
  std::vector<std::unique_ptr<Board>> boards;
  Board *hub = nullptr, *alpha = nullptr, *beta = nullptr;
};

}  // namespace

TEST_F(League, EveryBoardShowsTheCallersOfAllThreeWithTheirBoards) {
  // The hub is a board with games of its own, and they must appear in the league without any
  // packet having brought them.
  Games(hub, {{"Hank Hub", 280}});
  Games(alpha, {{"Jane Doe", 301}, {"Al", 120}});
  Games(beta, {{"Bea", 290}});
  Round();
  // One unbroken string, so it proves the order by score across the boards, the width of the
  // columns and the CR LF line ends, and that no other row stands between these.
  const std::string expected =
      "  Jane Doe .......................... Alpha ...................... 301\r\n"
      "  Bea ............................... Beta ....................... 290\r\n"
      "  Hank Hub .......................... Hub Board .................. 280\r\n"
      "  Al ................................ Alpha ...................... 120\r\n";
  for (Board* b : {hub, alpha, beta}) {
    SCOPED_TRACE(b->name);
    const std::string bulletin = Bulletin(b);
    EXPECT_TRUE(Has(bulletin, expected)) << bulletin;
    EXPECT_TRUE(Has(bulletin, "League TEST - December 2026"));
    EXPECT_TRUE(Has(ReadFile(b->dirs.data + "/" + kLeagueAnsiBulletin), "\x1b[1;36;40mAlpha ")) << "the ANSI one too";
    EXPECT_TRUE(Inbound(b).empty()) << "applied packets are removed";
  }
  // Nothing new: nothing is sent, by anyone.
  for (Board* b : {hub, alpha, beta}) {
    // The second run finds the same games and the same table as the one before. Without the
    // comparison with what was last sent, hub and members would send packets back and forth for
    // ever.
    const RunResult r = Run(b);
    EXPECT_EQ(r.code, 0) << r.All();
    EXPECT_FALSE(r.Said("Sent")) << b->name << "\n" << r.All();
    EXPECT_TRUE(FilesIn(b->dirs.out).empty()) << b->name;
  }
}

TEST_F(League, ANewGameTravelsOnTheNextRoundAndAMemberShowsItsOwnAtOnce) {
  Games(alpha, {{"Jane Doe", 301}});
  Games(beta, {{"Bea", 290}});
  Round();
  Games(beta, {{"Bo New", 350}, {"Bea", 290}});
  // The first round used sequence 1. A change in its own games makes the board send again, with
  // the next number.
  const RunResult r = Run(beta);
  EXPECT_TRUE(r.Said("Sent board to 21:1/100@fsxnet, sequence 2")) << r.All();
  EXPECT_TRUE(Has(Bulletin(beta), "  Bo New ...")) << "its own game, before the hub has seen it";
  // Alpha has not run since, and nothing has been delivered to it, so its bulletin is still that
  // of the first round.
  EXPECT_FALSE(Has(Bulletin(alpha), "Bo New"));
  Deliver(beta, hub);
  ASSERT_EQ(Run(hub).code, 0);
  Deliver(hub, alpha);
  Deliver(hub, beta);
  ASSERT_EQ(Run(alpha).code, 0);
  EXPECT_TRUE(Has(Bulletin(alpha), "  Bo New ............................ Beta ....................... 350\r\n"));
}

TEST_F(League, ANewMonthLeavesTheOlderOneBehind) {
  Games(alpha, {{"Jane Doe", 301}});
  Games(beta, {{"Bea", 290}});
  Round();
  // All boards run on this clock, so January begins for the hub and the members at once.
  rig.clock.Set(2027, 1, 2, 9, 0, 0);
  Games(alpha, {}, 2027, 1);  // the monthly reset
  ASSERT_EQ(Run(alpha).code, 0);
  Deliver(alpha, hub);
  // Beta has not run in January, and its file is still December's. Its rows must leave the hub's
  // bulletin all the same, without waiting for a packet from beta.
  const RunResult h = Run(hub);
  ASSERT_EQ(h.code, 0) << h.All();
  for (const std::string& bulletin : {Bulletin(hub), Bulletin(alpha)}) {
    EXPECT_TRUE(Has(bulletin, "January 2027")) << bulletin;
    EXPECT_FALSE(Has(bulletin, "Bea")) << "December's games are gone";
  }
}

// Each fault a packet can carry at the hub: refused, moved to bad/, the
// reason told, exit code 1, and the league exactly as it was.
TEST_F(League, RefusedPacketsChangeNothingAtTheHub) {
  // The stranger has the right key, and only its address is wrong. The next two have alpha's
  // address and nearly everything else of alpha's, so nothing but the signature tells them apart.
  Board* stranger = Add("stranger", "21:1/109@fsxnet", "Stranger", "21:1/100", "");
  Board* other_key = Add("otherkey", "21:1/101@fsxnet", "Alpha", "21:1/100", "", kOtherLeagueKey);
  Board* unsigned_board = Add("unsigned", "21:1/101@fsxnet", "Alpha", "21:1/100", "", "");
  Games(alpha, {{"Jane Doe", 301}});
  Games(beta, {{"Bea", 290}});
  Round();
  // A packet of alpha's kept aside before the next round: old once it is done.
  Games(alpha, {{"Jane Doe", 301}, {"Al", 200}});
  ASSERT_EQ(Run(alpha).code, 0);
  // The flow file is named after the hub's net and node in hexadecimal, four digits each: net 1 is
  // 0001 and node 100 is 0064.
  const std::string flow = alpha->dirs.out + "/00010064.flo";
  // With one packet waiting, the flow file is "^", the path and a line end. Starting at 1 and
  // taking two characters fewer than its size leaves the bare path.
  const std::string old_packet = ReadFile(ReadFile(flow).substr(1, ReadFile(flow).size() - 2));
  ASSERT_TRUE(Has(old_packet, "seq 2\n")) << old_packet;
  Games(alpha, {{"Jane Doe", 301}, {"Al", 220}});
  ASSERT_EQ(Run(alpha).code, 0);
  // Both waiting packets go, sequences 2 and 3, and the hub ends at 3. That makes the copy kept
  // aside an old one.
  Deliver(alpha, hub);
  ASSERT_EQ(Run(hub).code, 0);
  // Empties the hub's outbound. Every case below checks that nothing was sent, and tables left
  // over from here would spoil that.
  Deliver(hub, alpha);
  Deliver(hub, beta);

  // Has a board make a real packet, returns its bytes and removes both packet and flow file. The
  // packet is never delivered, and the next flow file again has the one line that the cutting of
  // the path relies on.
  auto packet_of = [&](Board* b, const std::vector<std::pair<std::string, int>>& games) {
    Games(b, games);
    Run(b);
    const std::string f = b->dirs.out + "/00010064.flo";
    const std::string line = ReadFile(f);
    const std::string bytes = ReadFile(line.substr(1, line.size() - 2));
    unlink(line.substr(1, line.size() - 2).c_str());
    unlink(f.c_str());
    return bytes;
  };
  std::string flipped = packet_of(beta, {{"Bea", 299}});
  // 'B' is 0x42 and becomes 0x62, 'b'. The name is still a good one, so the MAC must find the
  // change.
  flipped[flipped.find("Bea")] ^= 0x20;  // "bea"
  // Signed with the league's real key, so the MAC is right and the later checks have to do the
  // refusing. Sequence 99 is newer than anything beta has sent, which keeps the check of the order
  // from refusing it first. Each variant is wrong in one thing: the address and then the month are
  // put right again before the next is made.
  LeaguePacket spoof;
  spoof.kind = PacketKind::kBoard;
  spoof.league = "TEST";
  spoof.from = beta->cfg.address;
  spoof.to = alpha->cfg.address;
  spoof.seq = 99;
  spoof.month = {2026, 12};
  spoof.boards[beta->cfg.address] = {beta->cfg.address, "Beta", spoof.month, {{"Mallory", 375}}};
  const std::string to_alpha = FormatPacket(spoof, hub->cfg.key.data());
  spoof.to = hub->cfg.address;
  spoof.month = {2027, 2};
  const std::string future = FormatPacket(spoof, hub->cfg.key.data());
  spoof.month = {2026, 12};
  spoof.kind = PacketKind::kTable;
  const std::string table_to_hub = FormatPacket(spoof, hub->cfg.key.data());
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, "the MAC does not match"},
      {"signed with another key", packet_of(other_key, {{"Jane Doe", 375}}), "the MAC does not match"},
      {"not signed", packet_of(unsigned_board, {{"Jane Doe", 375}}), "no MAC"},
      {"from a board that is no member", packet_of(stranger, {{"Eve", 375}}),
       "from 21:1/109@fsxnet, which is not a member"},
      {"addressed to another board", to_alpha, "addressed to 21:1/101@fsxnet"},
      {"of a month beyond the clock", future, "of month 2027-02, later than this board's clock allows"},
      {"a table sent to the hub", table_to_hub, "a league table, and this board is the hub"},
      {"a replayed older packet", old_packet, "sequence 2 is not newer than 3"},
      {"larger than any packet", old_packet + std::string(5000, '#') + "\n", "larger than 4096 bytes"},
  };
  // Taken once, before the first case. Each case is compared with this same state, so a small
  // change left by one refusal would show in all those after it.
  const std::string state = State(hub), bulletin = Bulletin(hub);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    WriteFile(hub->dirs.in + "/00000001.qlp", c.bytes);
    const RunResult r = Run(hub);
    EXPECT_EQ(r.code, 1) << r.All();
    // The reason must follow the file's path directly, so the packet is refused for this cause
    // first and not for some other one named before it.
    EXPECT_TRUE(r.Problem(std::string("Refused ") + hub->dirs.in + "/00000001.qlp: " + c.why)) << r.All();
    // The refusal also goes to the diagnostics, once and no more.
    EXPECT_EQ(diag.Count({"Refused", c.why}), 1) << diag.All();
    EXPECT_TRUE(r.Problem("moved to " + hub->dirs.data + "/bad/00000001.qlp")) << r.All();
    EXPECT_EQ(ReadFile(hub->dirs.data + "/bad/00000001.qlp"), c.bytes);
    // Clears the name, so that the next case's packet can go into bad/ as 00000001.qlp again.
    unlink((hub->dirs.data + "/bad/00000001.qlp").c_str());
    EXPECT_TRUE(Inbound(hub).empty());
    EXPECT_EQ(State(hub), state) << "the league unchanged";
    EXPECT_EQ(Bulletin(hub), bulletin);
    EXPECT_TRUE(FilesIn(hub->dirs.out).empty()) << "nothing sent";
  }
}

TEST_F(League, ThePacketAppliedLastBroughtAgainIsRemovedQuietly) {
  Games(alpha, {{"Jane Doe", 301}});
  ASSERT_EQ(Run(alpha).code, 0);
  const std::string line = ReadFile(alpha->dirs.out + "/00010064.flo");
  // Read before the delivery, which moves the file out of alpha's outbound.
  const std::string packet = ReadFile(line.substr(1, line.size() - 2));
  Deliver(alpha, hub);
  WriteFile(hub->dirs.in + "/copy.qlp", packet);  // the mailer brought it twice
  const RunResult r = Run(hub);
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(r.Said("Applied board of 21:1/101@fsxnet, sequence 1")) << r.All();
  // The second copy has the sequence last applied. That is a repeat and no fault: it is removed
  // and the code stays 0, while an older sequence is refused, as the replayed packet in the test
  // above.
  EXPECT_TRUE(r.Said("Already applied, removed: " + hub->dirs.in)) << r.All();
  EXPECT_TRUE(Inbound(hub).empty());
  // The same in a later run, when the hub knows the sequence only from its state file.
  WriteFile(hub->dirs.in + "/again.qlp", packet);
  const std::string state = State(hub);
  EXPECT_EQ(Run(hub).code, 0);
  EXPECT_EQ(State(hub), state);
}

TEST_F(League, PacketsThatQueuedUpApplyInTheirOrderWhateverTheirNames) {
  Games(alpha, {{"Jane Doe", 301}});
  ASSERT_EQ(Run(alpha).code, 0);
  Games(alpha, {{"Newer", 333}});
  ASSERT_EQ(Run(alpha).code, 0);
  // The mailer's renames put the newer packet first by name.
  std::istringstream lines(ReadFile(alpha->dirs.out + "/00010064.flo"));
  std::vector<std::string> paths;
  for (std::string l; std::getline(lines, l);) paths.push_back(l.substr(1));
  // The second run added its line to the flow file, as the first packet had not been fetched. The
  // lines are in the order of the runs: sequence 1, then 2.
  ASSERT_EQ(paths.size(), 2u);
  // The older packet becomes "zz" and the newer "aa". Taken by name, sequence 2 would come first
  // and sequence 1 would be refused as old, with exit code 1. The code 0 below shows that they
  // were sorted by what is in them.
  ASSERT_EQ(rename(paths[0].c_str(), (hub->dirs.in + "/zz").c_str()), 0);
  ASSERT_EQ(rename(paths[1].c_str(), (hub->dirs.in + "/aa").c_str()), 0);
  const RunResult r = Run(hub);
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(Has(Bulletin(hub), "Newer")) << Bulletin(hub);
  EXPECT_FALSE(Has(Bulletin(hub), "Jane Doe"));
}

TEST_F(League, FilesThatAreNotThisLeaguesPacketsAreLeftAlone) {
  // Some of these begin like a packet and are still left: one belongs to another league, one has
  // the ending of a file still being received, and one has a name that begins with a dot. Moving
  // any of them would take a file from the mailer or from another program.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"0001aaaa.pkt", "\x02\x00 a netmail packet"},
      {"NODELIST.Z01", std::string(10000, 'N')},
      {"other.qlp", "QUINTLE LEAGUE PACKET 1\nleague OTHER\nkind board\n"},
      {"00000001.qlp.dt", "QUINTLE LEAGUE PACKET 1\nleague TEST\nki"},  // a transfer under way
      {".hidden", "QUINTLE LEAGUE PACKET 1\nleague TEST\n"},
  };
  for (const auto& [name, content] : files) WriteFile(hub->dirs.in + "/" + name, content);
  mkdir((hub->dirs.in + "/insecure").c_str(), 0755);
  // A link is not followed, even though its name looks like a packet's. Neither it nor the
  // directory above is a plain file.
  symlink("/etc/passwd", (hub->dirs.in + "/link.qlp").c_str());
  const RunResult r = Run(hub);
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(r.problems.empty()) << r.All();
  // The full list is compared, so nothing was removed, renamed or added.
  EXPECT_EQ(Inbound(hub), (std::vector<std::string>{".hidden", "00000001.qlp.dt", "0001aaaa.pkt", "NODELIST.Z01",
                                                    "insecure", "link.qlp", "other.qlp"}));
  EXPECT_EQ(ReadFile(hub->dirs.in + "/other.qlp"), files[2].second);
}

TEST_F(League, ABusyNodeIsSentToAtTheNextRunAndAnUnsentPacketIsNeverWrittenOver) {
  Games(alpha, {{"Jane Doe", 301}});
  const std::string busy = alpha->dirs.out + "/00010064.bsy";
  WriteFile(busy, "1\n");  // the mailer in a session with the hub
  RunResult r = Run(alpha);
  // A busy node is an ordinary thing: the run succeeds, says so and leaves the sending to the next
  // one.
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(r.Said("Not sent to 21:1/100@fsxnet now: " + busy + " is held by another program")) << r.All();
  EXPECT_EQ(FilesIn(alpha->dirs.out), (std::vector<std::string>{"00010064.bsy"}));
  unlink(busy.c_str());
  // An unsent packet of the name the next one would take.
  const std::string taken = alpha->dirs.out + "/" + PacketFileName(alpha->cfg.address, 2);
  WriteFile(taken, "unsent");
  r = Run(alpha);
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(r.Said("sequence 2")) << r.All();
  EXPECT_EQ(ReadFile(taken), "unsent");
  const std::string flow = ReadFile(alpha->dirs.out + "/00010064.flo");
  EXPECT_EQ(flow, "^" + alpha->dirs.out + "/" + PacketFileName(alpha->cfg.address, 3) + "\n") << "the next free name";
  EXPECT_NE(access(busy.c_str(), F_OK), 0) << "the flag is given back";
}

TEST_F(League, ABusyFlagLeftByAProgramThatDiedIsTakenOver) {
  Games(alpha, {{"Jane Doe", 301}});
  const std::string busy = alpha->dirs.out + "/00010064.bsy";
  WriteFile(busy, "1\n");
  // The rig's clock stands at 22 December, so a flag of November is far too old for a session
  // still going on.
  SetFileMonth(busy, 2026, 11);  // weeks old
  DiagCapture diag;
  RunResult r = Run(alpha);
  EXPECT_TRUE(r.Said("Sent board")) << r.All();
  EXPECT_EQ(diag.Count({busy, "taken over"}), 1) << diag.All();
  // One of our own, of a run that is gone.
  Games(alpha, {{"Jane Doe", 302}});
  // The child ends at once and is waited for, which leaves a number that belongs to no process. It
  // uses _exit so that it does not run the test program's own clean-up.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  // This flag is fresh, so its age does not give it away. It is taken over because it names
  // quinleague and a process that is gone.
  WriteFile(busy, "quinleague " + std::to_string(gone) + "\n");
  r = Run(alpha);
  EXPECT_TRUE(r.Said("Sent board")) << r.All();
  // The mailer's own flag, fresh: waited for.
  Games(alpha, {{"Jane Doe", 303}});
  // Only a number, without the program's name, and fresh. It may be a mailer at work, so the run
  // waits and sends nothing.
  WriteFile(busy, std::to_string(getpid()) + "\n");
  r = Run(alpha);
  EXPECT_TRUE(r.Said("Not sent")) << r.All();
}

TEST_F(League, AFlowFileIsOnlyEverAppendedTo) {
  Games(alpha, {{"Jane Doe", 301}});
  // Lines of other programs with other marks. The last one lacks its line end, and one must be
  // written before the new entry, or the two paths would become a single wrong one.
  WriteFile(alpha->dirs.out + "/00010064.flo", "~/already/sent.pkt\n#/bbs/mail.pkt");  // no final line end
  ASSERT_EQ(Run(alpha).code, 0);
  EXPECT_EQ(ReadFile(alpha->dirs.out + "/00010064.flo"), "~/already/sent.pkt\n#/bbs/mail.pkt\n^" + alpha->dirs.out +
                                                             "/" + PacketFileName(alpha->cfg.address, 1) + "\n");
}

TEST_F(League, PointsAndOtherZonesGetTheirOwnPlacesAndTheFlavoursFlowFile) {
  // A hub that is itself a point, with one member in its own zone and one that is a point in zone
  // 2.
  Board* point = Add("point", "21:1/100.7@fsxnet", "Point", "", "21:1/101 2:5020/1042.3");
  point->cfg.flavour = Flavour::kHold;
  Games(point, {{"Pat", 200}});
  const RunResult r = Run(point);
  EXPECT_EQ(r.code, 0) << r.All();
  // Members in address order: zone 2 first.
  EXPECT_EQ(FilesIn(point->dirs.out + ".002/139c0412.pnt"),
            (std::vector<std::string>{"00000003.hlo", PacketFileName(point->cfg.address, 1)}));
  // The hub's own zone uses the plain outbound: net 1 and node 101 make 00010065. This packet has
  // number 2, as the one for zone 2 was made first.
  EXPECT_EQ(FilesIn(point->dirs.out),
            (std::vector<std::string>{"00010065.hlo", PacketFileName(point->cfg.address, 2)}));
}

TEST_F(League, AFullDiskLeavesTheStateAsItWasAndThePacketsForTheNextRun) {
  Games(alpha, {{"Jane Doe", 301}});
  ASSERT_EQ(Run(alpha).code, 0);
  Deliver(alpha, hub);
  ASSERT_EQ(Run(hub).code, 0);  // the hub's state exists now
  // Takes the tables out of the hub's outbound, so that what is found there after the failed run
  // could only come from that run.
  Deliver(hub, alpha);
  Deliver(hub, beta);
  Games(alpha, {{"Jane Doe", 301}, {"Al", 250}});
  ASSERT_EQ(Run(alpha).code, 0);
  Deliver(alpha, hub);
  const std::string state = State(hub);
  // Fails only writes, and only to files with Quinleag in their path, as a full disk would.
  // Reading goes on, so the packet is read and applied in memory before the save fails.
  rig.door.dos.set_fault_hook([](DosOp op, const std::string& path) {
    return op == DosOp::kWrite && path.find("Quinleag") != std::string::npos ? ENOSPC : 0;
  });
  const RunResult full = Run(hub);
  // The rig is shared by all boards, so the hook would otherwise fail the next run as well.
  rig.door.dos.set_fault_hook(nullptr);
  EXPECT_EQ(full.code, 1) << full.All();
  EXPECT_TRUE(full.Problem("could not be written")) << full.All();
  EXPECT_EQ(State(hub), state);
  // A packet may be removed only once the state that holds its games is on the disk. Removed
  // before, the games would be lost, for the member has no reason to send them again.
  EXPECT_EQ(Inbound(hub).size(), 1u) << "the packet waits for the next run";
  // No table goes out either: the members would show games that the hub's saved state does not
  // have.
  for (Board* m : {alpha, beta}) EXPECT_TRUE(FilesIn(BsoPlaceOf(hub->dirs.out, 21, m->cfg.address).dir).empty());
  // The same packet, without a new delivery, is enough to catch up.
  const RunResult next = Run(hub);
  EXPECT_EQ(next.code, 0) << next.All();
  EXPECT_TRUE(Has(Bulletin(hub), "  Al ")) << Bulletin(hub);
  EXPECT_TRUE(Inbound(hub).empty());
}

TEST_F(League, TheStateOfAnotherLeagueOrBoardIsNeverUsed) {
  Games(alpha, {{"Jane Doe", 301}});
  ASSERT_EQ(Run(alpha).code, 0);
  const std::string state = State(alpha);
  // Only the configuration changes, and the state file is still that of league TEST. The run ends
  // with code 2, as for a mistake in league.cfg, and leaves the file alone so that putting the
  // name right brings everything back.
  alpha->cfg.league = "OTHER";
  const RunResult r = Run(alpha);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.Problem("is the state of league TEST at 21:1/101@fsxnet, but league.cfg says league OTHER")) << r.All();
  EXPECT_EQ(State(alpha), state);
  WriteFile(alpha->dirs.data + "/" + kLeagueStateFile, state + "garbage\n");
  alpha->cfg.league = "TEST";
  const RunResult damaged = Run(alpha);
  EXPECT_EQ(damaged.code, 1);
  EXPECT_TRUE(damaged.Problem("is damaged: line 8: unknown line; nothing was done")) << damaged.All();
}

TEST_F(League, FilesAMailerOfTheGroupSharesAreGroupWritableInASetGroupIdDirectory) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "set-group-ID" : "plain");
    Board* b = Add(shared ? "shared" : "plain", "21:1/100@fsxnet", "Hub Board", "", "21:1/101 2:5020/1042");
    // The root is among them because another zone's outbound is made beside the plain one, and
    // data because bad/ is made in it. The set-group-ID bit, the 2 in 02775, is what the program
    // takes as the sign that the group shares the directory.
    for (const std::string* d : {&b->dirs.root, &b->dirs.out, &b->dirs.data}) chmod(d->c_str(), shared ? 02775 : 0755);
    Games(b, {{"Hank", 280}});
    WriteFile(b->dirs.in + "/x.qlp", "QUINTLE LEAGUE PACKET 1\nleague TEST\n");  // refused: into bad/
    // This umask takes the group's write bit from every new file. Where the files are writable for
    // the group, the program must have set the bit itself. The old mask is put back right after
    // the run.
    const mode_t old = umask(022);
    const RunResult r = Run(b);
    umask(old);
    EXPECT_EQ(r.code, 1) << r.All();
    const mode_t group_write = shared ? S_IWGRP : 0;
    auto mode = [](const std::string& path) {
      // A file that is missing gives 0, without the group's bits, so the shared round fails when
      // something was not made.
      struct stat st {};
      return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    };
    EXPECT_EQ(mode(b->dirs.out + "/00010065.flo") & S_IWGRP, group_write);
    // Number 2 is the packet for 21:1/101. The one for zone 2 comes first in address order and has
    // number 1.
    EXPECT_EQ(mode(b->dirs.out + "/" + PacketFileName(b->cfg.address, 2)) & S_IWGRP, group_write);
    EXPECT_EQ(mode(b->dirs.out + ".002") & S_IWGRP, group_write) << "another zone's outbound, made here";
    // The group's search bit is there in both rounds, as a umask of 022 leaves it. Only the write
    // bit depends on the directory.
    EXPECT_EQ(mode(b->dirs.data + "/bad") & (S_IWGRP | S_IXGRP), shared ? S_IWGRP | S_IXGRP : S_IXGRP);
  }
}

TEST_F(League, AnEmptyHighScoreFileIsABoardWithoutGamesAndAShortOneIsDamage) {
  Games(alpha, {{"Jane Doe", 301}});
  ASSERT_EQ(Run(alpha).code, 0);
  WriteFile(alpha->dirs.data + "/QuinHigh.Usr", "");
  // Writing the file has changed its time, so the month is set again. It is still December's
  // table, now without games, and the board must tell the hub so with a packet of 0 entries.
  SetFileMonth(alpha->dirs.data + "/QuinHigh.Usr", 2026, 12);
  RunResult r = Run(alpha);
  EXPECT_EQ(r.code, 0) << r.All();
  EXPECT_TRUE(r.Said("Sent board to 21:1/100@fsxnet, sequence 2, 2026-12, 0 entries")) << r.All();
  // 100 bytes are neither a full table of 410 nor an empty one. Read as no games, the file would
  // wipe the board's entries from the whole league, so the last good ones are kept and nothing is
  // sent.
  WriteFile(alpha->dirs.data + "/QuinHigh.Usr", std::string(100, 'x'));
  r = Run(alpha);
  EXPECT_EQ(r.code, 1) << r.All();
  EXPECT_TRUE(r.Problem("shorter than its 410 bytes, or unreadable; this board's entries stay as last read"))
      << r.All();
  EXPECT_FALSE(r.Said("Sent")) << r.All();
}
