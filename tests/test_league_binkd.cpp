// A league with the real mailer: a hub and two members, each a board in a
// directory of its own with its own binkd on a 127.0.0.1 port (session
// passwords, secure inbound), set up with doc/league.md's lines as written
// there: its binkd lines, its league.cfg files, its cron line and binkd's
// exec hook. Members run quinleague, poll the hub, the hub runs it, the
// members poll again and run it; then every board's league bulletin must
// list the callers of all three boards with their boards' names. Then at
// the hub: a packet with a flipped byte, one signed with another key and a
// replayed old one are refused and change nothing, and a run with nothing
// new sends nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "game_files.h"
#include "league_fixtures.h"
#include "text.h"

namespace {

const std::string kQuinleague = QN_BUILD_DIR "/league/quinleague";
const char* const kHubAddress = "21:1/100@fsxnet";

std::string FindBinkd() {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/local/sbin:/sbin";
  std::istringstream dirs(path);
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/binkd").c_str(), X_OK) == 0) return d + "/binkd";
  return "";
}

// The code blocks of doc/league.md, each under its "league-test" mark.
std::map<std::string, std::string> DocBlocks() {
  std::map<std::string, std::string> blocks;
  std::istringstream doc(ReadFile(QN_SOURCE_DIR "/doc/league.md"));
  const std::string mark = "<!-- league-test: ";
  std::string name, text;
  bool in = false;
  for (std::string l; std::getline(doc, l);) {
    if (l.rfind(mark, 0) == 0) {
      name = l.substr(mark.size(), l.find(" -->") - mark.size());
    } else if (!name.empty() && !in && l.rfind("```", 0) == 0) {
      in = true;
    } else if (in && l.rfind("```", 0) == 0) {
      blocks[name] = text;
      name.clear();
      text.clear();
      in = false;
    } else if (in) {
      text += l + "\n";
    }
  }
  return blocks;
}

// The document's example values replaced by the test's; each must be in
// the text, so a change to the document that the test would miss fails.
std::string Put(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [from, to] : values) {
    EXPECT_TRUE(Has(text, from)) << "\"" << from << "\" is no longer in doc/league.md's block:\n" << text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

int CountPackets(const std::string& dir) {
  int n = 0;
  for (const std::string& f : FilesIn(dir)) n += Has(f, ".qlp");
  return n;
}

struct Board {
  std::string name, address, root, data, ftn, conf;
  int port = -1;
  std::string inbound() const { return ftn + "/inbound"; }
  std::string outbound() const { return ftn + "/outbound"; }
};

class LeagueWithBinkd : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = FindBinkd();
    if (binkd_.empty()) GTEST_SKIP() << "binkd is not installed (Debian: apt-get install binkd)";
    blocks_ = DocBlocks();
    for (const char* b : {"member-binkd", "hub-binkd", "member-league-cfg", "hub-league-cfg", "cron"})
      ASSERT_TRUE(blocks_.count(b)) << "doc/league.md has no block marked " << b;
    hub_ = Make("hub", kHubAddress);
    alpha_ = Make("alpha", "21:1/101@fsxnet");
    beta_ = Make("beta", "21:1/102@fsxnet");
    // The hub listens; its port is chosen now, and again should another
    // program take it before binkd does.
    for (int attempt = 0; attempt < 5 && server_ <= 0; ++attempt) StartHub();
    ASSERT_GT(server_, 0) << ReadFile(hub_.root + "/binkd.log");
    for (Board* m : {&alpha_, &beta_}) {
      // Beta's lines are alpha's with beta's address, name and password.
      const std::vector<std::pair<std::string, std::string>> own =
          m == &alpha_ ? std::vector<std::pair<std::string, std::string>>{}
                       : std::vector<std::pair<std::string, std::string>>{{"21:1/101@fsxnet", "21:1/102@fsxnet"},
                                                                          {"Secret101", "Secret102"}};
      std::vector<std::pair<std::string, std::string>> binkd = {
          {"/var/spool/ftn", m->ftn},
          {"/var/games/quintle", m->data},
          {"/usr/games/quinleague", kQuinleague},
          {"hub.example.net:24554", "127.0.0.1:" + std::to_string(hub_.port)}};
      binkd.insert(binkd.end(), own.begin(), own.end());
      WriteBinkdConf(*m, Put(blocks_["member-binkd"], binkd));
      std::vector<std::pair<std::string, std::string>> cfg = {{"/var/spool/ftn", m->ftn}};
      if (m == &beta_) cfg.insert(cfg.end(), {{"21:1/101@fsxnet", "21:1/102@fsxnet"}, {"Alpha BBS", "Beta BBS"}});
      WriteLeagueCfg(*m, Put(blocks_["member-league-cfg"], cfg));
    }
    WriteLeagueCfg(hub_, Put(blocks_["hub-league-cfg"], {{"/var/spool/ftn", hub_.ftn}}));
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      for (int i = 0; i < 400 && waitpid(server_, nullptr, WNOHANG) != server_; ++i) usleep(5000);
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, WNOHANG);
    }
  }

  Board Make(const std::string& name, const std::string& address) {
    Board b;
    b.name = name;
    b.address = address;
    b.root = dir_ / name;
    b.data = b.root + "/data";
    b.ftn = b.root + "/ftn";
    b.conf = b.root + "/binkd.conf";
    b.port = FreePort();
    for (const std::string& d :
         {b.root, b.data, b.ftn, b.outbound(), b.inbound(), b.inbound() + "/insecure", b.ftn + "/tmp"})
      mkdir(d.c_str(), 0755);
    return b;
  }
  // The board's own lines, then the document's.
  void WriteBinkdConf(const Board& b, const std::string& doc_lines) {
    WriteFile(b.conf, "sysname \"" + b.name +
                          "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n"
                          "nodeinfo 115200,TCP,BINKP\niport " +
                          std::to_string(b.port) +
                          "\nbindaddr 127.0.0.1\n"
                          "log " +
                          b.root + "/binkd.log\npid-file " + b.root + "/binkd.pid\n" + doc_lines);
  }
  void WriteLeagueCfg(const Board& b, const std::string& text) {
    WriteFile(b.data + "/league.cfg", text);
    chmod((b.data + "/league.cfg").c_str(), 0640);  // as the document says: it holds the key
  }
  void StartHub() {
    hub_.port = FreePort();
    WriteBinkdConf(hub_, Put(blocks_["hub-binkd"], {{"/var/spool/ftn", hub_.ftn}}));
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(binkd_.c_str(), "binkd", "-s", hub_.conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int waited = 0; waited < 10000; waited += 10) {
      if (Listening(hub_.port)) {
        server_ = pid;
        return;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // the port was taken meanwhile
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // The document's cron line, run as cron would run it for the board.
  ProgramResult Cron(const Board& b) {
    std::istringstream line(blocks_["cron"]);
    std::string field, command;
    for (int i = 0; i < 5; ++i) line >> field;  // the schedule
    std::getline(line, command);
    command = Put(command, {{"/var/games/quintle", b.data}, {"/usr/games/quinleague", kQuinleague}});
    return RunProgramIn(b.root, {"/bin/sh", "-c", command});
  }
  // A member calls the hub: what it has for the hub goes, what the hub
  // holds for it comes (and binkd's exec hook runs quinleague for it).
  void Poll(const Board& m) {
    const ProgramResult r = RunProgramIn(m.root, {binkd_, "-p", "-P", kHubAddress, m.conf});
    ASSERT_EQ(r.code, 0) << r.out << r.err << ReadFile(m.root + "/binkd.log");
  }
  // Another packet in the member's outbound for the hub, named in its flow.
  void Attach(const Board& m, const std::string& name, const std::string& bytes) {
    const std::string path = m.outbound() + "/" + name;
    WriteFile(path, bytes);
    std::ofstream(m.outbound() + "/00010064.flo", std::ios::app) << "^" << path << "\n";
  }
  std::string PacketInOutbound(const Board& m) {
    const std::string flow = ReadFile(m.outbound() + "/00010064.flo");
    EXPECT_EQ(flow.rfind('^'), 0u) << "one packet queued: " << flow;
    return flow.substr(1, flow.find('\n') - 1);
  }
  std::string Bulletin(const Board& b) { return ReadFile(b.data + "/Quinleag.asc"); }
  void Games(const Board& b, const std::vector<std::pair<std::string, int>>& games) {
    WriteFile(b.data + "/QuinHigh.Usr", HighScoreBytes(games));
  }

  // A refused packet at the hub: exit code 1, the reason, and the league
  // as it was.
  void ExpectRefusedAtTheHub(const char* why) {
    const std::string state = ReadFile(hub_.data + "/Quinleag.Dat"), bulletin = Bulletin(hub_);
    const std::size_t bad = FilesIn(hub_.data + "/bad").size();
    ASSERT_EQ(CountPackets(hub_.inbound()), 1);
    const ProgramResult r = Cron(hub_);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(Has(r.err, why)) << r.err;
    EXPECT_EQ(FilesIn(hub_.data + "/bad").size(), bad + 1);
    EXPECT_EQ(ReadFile(hub_.data + "/Quinleag.Dat"), state);
    EXPECT_EQ(Bulletin(hub_), bulletin);
    EXPECT_EQ(CountPackets(hub_.outbound()), 0) << "nothing sent";
    EXPECT_EQ(CountPackets(hub_.inbound()), 0);
  }

  TempDir dir_;
  std::string binkd_;
  std::map<std::string, std::string> blocks_;
  Board hub_, alpha_, beta_;
  pid_t server_ = -1;
};

}  // namespace

TEST_F(LeagueWithBinkd, AHubAndTwoMembersShareOneHallOfFame) {
  Games(hub_, {{"Hank Hub", 280}});
  Games(alpha_, {{"Jane Doe", 301}, {"Al", 120}});
  Games(beta_, {{"Bea", 290}});
  for (const Board* m : {&alpha_, &beta_}) {
    const ProgramResult r = Cron(*m);
    ASSERT_EQ(r.code, 0) << m->name << ": " << r.err;
    EXPECT_EQ(r.err, "");
  }
  const std::string first_of_alpha = ReadFile(PacketInOutbound(alpha_));
  ASSERT_TRUE(Has(first_of_alpha, "seq 1\n")) << first_of_alpha;
  Poll(alpha_);
  Poll(beta_);
  EXPECT_EQ(CountPackets(hub_.inbound()), 2) << "both arrived in the hub's secure inbound";
  EXPECT_EQ(CountPackets(alpha_.outbound()), 0) << "sent, and deleted once sent";
  const ProgramResult h = Cron(hub_);
  ASSERT_EQ(h.code, 0) << h.err;
  EXPECT_EQ(FilesIn(hub_.outbound()).size(), 4u) << "a table and its flow file (hold) for each member";
  Poll(alpha_);
  Poll(beta_);
  const std::string lines =
      "  Jane Doe .......................... Alpha BBS .................. 301\r\n"
      "  Bea ............................... Beta BBS ................... 290\r\n"
      "  Hank Hub .......................... The Hub BBS ................ 280\r\n"
      "  Al ................................ Alpha BBS .................. 120\r\n";
  for (const Board* m : {&alpha_, &beta_}) {
    // binkd's exec hook ran quinleague as the table arrived.
    EXPECT_EQ(CountPackets(m->inbound()), 0) << m->name << ": applied and removed";
    EXPECT_TRUE(Has(Bulletin(*m), lines)) << m->name << "\n" << Bulletin(*m);
    const ProgramResult r = Cron(*m);
    ASSERT_EQ(r.code, 0) << m->name << ": " << r.err;
  }
  EXPECT_TRUE(Has(Bulletin(hub_), lines)) << Bulletin(hub_);

  // A new game of alpha's goes round the league.
  Games(alpha_, {{"Jane Doe", 301}, {"Al Again", 200}, {"Al", 120}});
  ASSERT_EQ(Cron(alpha_).code, 0);
  Poll(alpha_);
  ASSERT_EQ(Cron(hub_).code, 0);
  Poll(alpha_);
  Poll(beta_);
  const std::string now =
      "  Hank Hub .......................... The Hub BBS ................ 280\r\n"
      "  Al Again .......................... Alpha BBS .................. 200\r\n"
      "  Al ................................ Alpha BBS .................. 120\r\n";
  for (const Board* b : {&hub_, &alpha_, &beta_})
    EXPECT_TRUE(Has(Bulletin(*b), now)) << b->name << "\n" << Bulletin(*b);

  // Another, changed on its way to the hub.
  Games(alpha_, {{"Cheater", 370}, {"Jane Doe", 301}, {"Al Again", 200}, {"Al", 120}});
  ASSERT_EQ(Cron(alpha_).code, 0);
  const std::string path = PacketInOutbound(alpha_);
  std::string bytes = ReadFile(path);
  bytes[bytes.find("370")] = '4';  // 470
  WriteFile(path, bytes);
  Poll(alpha_);
  ExpectRefusedAtTheHub("the MAC does not match");

  // One signed with another key, in alpha's name.
  const std::string rogue = dir_ / "rogue";
  mkdir(rogue.c_str(), 0755);
  WriteFile(rogue + "/league.cfg",
            Put(ReadFile(alpha_.data + "/league.cfg"), {{"key = 5f0c", "key = 6f0c"}, {alpha_.inbound(), rogue}}));
  chmod((rogue + "/league.cfg").c_str(), 0640);
  WriteFile(rogue + "/QuinHigh.Usr", HighScoreBytes({{"Forger", 375}}));
  const ProgramResult forged = RunProgramIn(rogue, {kQuinleague});
  ASSERT_EQ(forged.code, 0) << forged.err;
  Poll(alpha_);
  ExpectRefusedAtTheHub("the MAC does not match");

  // Alpha's very first packet, again.
  Attach(alpha_, "00000001.qlp", first_of_alpha);
  Poll(alpha_);
  ExpectRefusedAtTheHub("sequence 1 is not newer than 2");

  // Nothing new anywhere: nothing is sent by anyone, and the league is as
  // it was (alpha shows its own newest games at once, as members do).
  for (const Board* b : {&hub_, &alpha_, &beta_}) {
    const ProgramResult r = Cron(*b);
    EXPECT_EQ(r.code, 0) << b->name << ": " << r.err;
    EXPECT_EQ(CountPackets(b->outbound()), 0) << b->name;
  }
  for (const Board* b : {&hub_, &beta_}) {
    EXPECT_TRUE(Has(Bulletin(*b), now)) << b->name << "\n" << Bulletin(*b);
    EXPECT_FALSE(Has(Bulletin(*b), "Cheater") || Has(Bulletin(*b), "Forger")) << b->name;
  }
}
