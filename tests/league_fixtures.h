// What the league's tests share: a board's high-score file of a given
// month, league.cfg texts, keys, a board's directories, and its programs
// run to their end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "fakes.h"
#include "files.h"
#include "game/records.h"
#include "game_files.h"
#include "league/league_config.h"
#include "text.h"

// Two keys of 32 bytes, as league.cfg spells them.
inline const std::string kLeagueKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline const std::string kOtherLeagueKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// Gives a file the last-write time of the middle of a month, local time,
// as the monthly reset would read it.
inline void SetFileMonth(const std::string& path, int year, int month) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  const timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A board in a directory of the test: data/, out/ and in/ below `root`.
struct LeagueBoardDirs {
  std::string root, data, out, in;
  explicit LeagueBoardDirs(const std::string& r) : root(r), data(r + "/data"), out(r + "/out"), in(r + "/in") {
    for (const std::string* d : {&root, &data, &out, &in}) mkdir(d->c_str(), 0755);
  }
};

// A league.cfg for a member (hub set) or the hub (members set).
inline std::string LeagueConfigText(const std::string& address, const std::string& board, const std::string& hub,
                                    const std::string& members, const LeagueBoardDirs& dirs,
                                    const std::string& key = kLeagueKey) {
  std::string s = "league = TEST\naddress = " + address + "\nboard = " + board + "\n";
  if (!hub.empty()) s += "hub = " + hub + "\n";
  if (!members.empty()) s += "members = " + members + "\n";
  s += "outbound = " + dirs.out + "\ninbound = " + dirs.in + "\n";
  if (!key.empty()) s += "key = " + key + "\n";
  return s;
}

inline LeagueConfig ParsedLeagueConfig(const std::string& text) {
  LeagueConfig cfg;
  std::string error;
  if (!ParseLeagueConfig(text, &cfg, &error)) throw std::runtime_error("league.cfg of the test: " + error);
  return cfg;
}

// A program run to its end in `cwd`, its standard output and error kept
// apart; killed, with code -1, when it outlasts `bound_ms`.
struct ProgramResult {
  int code = -1;
  std::string out, err;
};
inline ProgramResult RunProgramIn(const std::string& cwd, const std::vector<std::string>& argv, int bound_ms = 20000) {
  ProgramResult r;
  char out_name[] = "/tmp/qn_league_out_XXXXXX", err_name[] = "/tmp/qn_league_err_XXXXXX";
  const int out = mkstemp(out_name), err = mkstemp(err_name);
  unlink(out_name);
  unlink(err_name);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (std::string& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    execv(cargv[0], cargv.data());
    _exit(122);
  }
  r.code = exit_within(pid, bound_ms);
  if (r.code < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  auto slurp = [](int fd) {
    lseek(fd, 0, SEEK_SET);
    const std::string s = read_to_end(fd);
    close(fd);
    return s;
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}
