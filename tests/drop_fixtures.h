// Drop files as a BBS package writes them, for the tests that read them
// alone and the tests that run the door on them.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "door/door_start.h"
#include "fakes.h"
#include "text.h"

// `lines` with the lines `change` numbers (1-based) replaced; a number past
// the end adds empty lines up to it.
inline std::vector<std::string> change_lines(std::vector<std::string> lines, const std::map<int, std::string>& change) {
  for (const auto& [n, text] : change) {
    if (static_cast<std::size_t>(n) > lines.size()) lines.resize(static_cast<std::size_t>(n));
    lines[static_cast<std::size_t>(n - 1)] = text;
  }
  return lines;
}

// A drop file's content, what a reading of it wants, and the case's name.
template <class Want>
struct ReadCase {
  std::string what;
  std::string content;
  Want want;
};

// What a case wants, told as what it changes in a base.
template <class Want, class Change>
Want With(Want want, Change change) {
  change(want);
  return want;
}

// WWIV 5's door.sys: the 52 lines of the long DOOR.SYS, LF line ends,
// line 1 the port without its colon ("COM1", or "COM0" for a local
// login), line 18 the seconds left and line 19 the minutes.
inline std::string WwivDoorSys(const std::string& port, const std::string& real_name, const std::string& alias,
                               int minutes_left) {
  const std::vector<std::string> lines = {
      port,                               // 1 port
      "38400",                            // 2 speed
      "8",                                // 3 data bits
      "1",                                // 4 node
      "38400",                            // 5 locked speed
      "Y",                                // 6 screen
      "N",                                // 7 printer
      "Y",                                // 8 page bell
      "Y",                                // 9 caller alarm
      real_name,                          // 10 real name
      "Springfield, IL",                  // 11 calling from
      "555-555-1212",                     // 12 home phone
      "555-555-1212",                     // 13 data phone
      "",                                 // 14 password, never written
      "30",                               // 15 security level
      "12",                               // 16 times on
      "12/21/26",                         // 17 last call
      std::to_string(minutes_left * 60),  // 18 seconds left
      std::to_string(minutes_left),       // 19 minutes left
      "GR",                               // 20 graphics
      "25",                               // 21 page length
      "N",                                // 22 expert
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",       // 23 conferences
      "A",                                // 24 conference
      "12/31/99",                         // 25 expiry
      "12",                               // 26 user number
      "Z",                                // 27 protocol
      "0",                                // 28 uploads
      "0",                                // 29 downloads
      "0",                                // 30 K downloaded today
      "999999",                           // 31 K per day
      "01/01/80",                         // 32 birthday
      "/opt/wwiv/",                       // 33 main directory
      "/opt/wwiv/gfiles/",                // 34 text directory
      "The Sysop",                        // 35 sysop
      alias,                              // 36 alias
      "00:00",                            // 37 event time
      "Y",                                // 38 error-correcting connection
      "N",                                // 39 ANSI in NG mode
      "Y",                                // 40 record locking
      "14",                               // 41 default colour
      "0",                                // 42 time credits
      "12/21/26",                         // 43 new-files scan
      "10:30",                            // 44 this call
      "09:15",                            // 45 last call
      "0",                                // 46 files per day
      "0",                                // 47 files today
      "0",                                // 48 K uploaded
      "0",                                // 49 K downloaded
      "",                                 // 50 comment
      "0",                                // 51 doors opened
      "0",                                // 52 messages left
  };
  return JoinLines(lines, "\n");
}

// A moment as BBSDEV.DRP writes it: YYYY-MM-DDTHH:MM:SSZ, UTC.
inline std::string UtcStamp(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// BBSDEV.DRP as ENiGMA's dropFileType BBSDEV writes it: comm type stdio
// (local for the sysop at the console; it offers no socket for this
// format) without a parameter, the user's id as the key, the caller's
// terminal size, line 12 the door's own `encoding`, CR LF when joined.
inline std::vector<std::string> EnigmaBbsdevLines(const std::string& comm, const std::string& alias,
                                                  const std::string& logoff, const std::string& charset) {
  return {
      "1.0",                // 1 format version
      comm,                 // 2 communications type
      "",                   // 3 communications parameter
      alias,                // 4 the caller's alias
      "7",                  // 5 user key: the user's id
      "80",                 // 6 terminal width
      "25",                 // 7 terminal height
      "Y",                  // 8 ANSI
      "N",                  // 9 RIP
      "",                   // 10 CTerm version
      logoff,               // 11 logoff time
      charset,              // 12 character set
      "en-US",              // 13 language
      "ENiGMA 1/2 v0.5.1",  // 14 BBS software
      "Quintle Test BBS",   // 15 board name
      "Sam Sysop",          // 16 sysop
      "30",                 // 17 access level
      "1",                  // 18 node
      "N",                  // 19 operator display wanted
  };
}

// BBSDEV.DRP as the drop-file writer of an older door kit makes it: the
// inherited socket by its number, the character set by its IBM name, the
// CTerm version the terminal answered, no language, a numeric access
// level; LF only when joined so.
inline std::vector<std::string> KitBbsdevLines(const std::string& comm, const std::string& parameter,
                                               const std::string& alias, const std::string& logoff,
                                               const std::string& charset) {
  return {
      "1.0",                       // 1 format version
      comm,                        // 2 communications type
      parameter,                   // 3 communications parameter
      alias,                       // 4 the caller's alias
      "ann-smith-0012",            // 5 user key
      "80",                        // 6 terminal width
      "24",                        // 7 terminal height
      "Y",                         // 8 ANSI
      "N",                         // 9 RIP
      "1.332",                     // 10 CTerm version
      logoff,                      // 11 logoff time
      charset,                     // 12 character set
      "",                          // 13 language
      "Door Kit 6.2 drop writer",  // 14 BBS software
      "The Dice Den",              // 15 board name
      "Jane Doe",                  // 16 sysop
      "20",                        // 17 access level
      "2",                         // 18 node
      "Y",                         // 19 operator display wanted
  };
}

// GetDorinfo on the drop file of `format` with `arg`, the debug log on:
// the exit code it ended with, or -1.
inline int traced_get_dorinfo(Rig& r, DropFormat format, const std::string& arg) {
  r.door.options.DebugLogOn = true;
  r.door.options.DropFileFormat = format;
  return r.Ends([&] { GetDorinfo(r.door, arg); });
}

// KV_Debug.Log as a search for the drop file writes it on the fake clock:
// each message a line stamped at its moment. An '@' in a message stands
// for `dir` and the backslash the search names its files with, a '%' for
// `dir` and the slash of a path on disk.
inline std::string search_log(const std::vector<std::string>& messages, const std::string& dir) {
  std::vector<std::string> lines;
  for (std::string m : messages) {
    const std::size_t at = m.find_first_of("@%");
    if (at != std::string::npos) m.replace(at, 1, dir + (m[at] == '@' ? "\\" : "/"));
    lines.push_back("12-22-26  10:30:00   " + m);
  }
  return JoinLines(lines, "\r\n");
}
