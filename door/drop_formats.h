// The reader table: one entry per drop-file format, with its names, its
// lines, its reader and the debug log's texts on the way. A new format is
// one entry here and its reader in a file of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/door_codes.h"

struct DropFormatEntry {
  DropFormat format;
  // The names that stand for the format, in any case; "#" is the node, one
  // or more letters or digits.
  const char* name_pattern;
  // As a directory search forms the name after the argument.
  const char* search_name;
  // As GetDorinfo looks for the file on its own in its directory.
  const char* own_name;
  int lines;  // how many lines are read
  // Fills the call record from the lines read (`present` of them there).
  void (*read)(Door& d, std::vector<std::string>& lines, int present);
  // Written with the name looked for: always with `looking_here`, else only
  // for a name with a directory or the host's own.
  const char* looking;
  bool looking_here;
  const char* after_open;  // once the file is open, or nullptr
  const char* read_done;   // once the record is filled, or nullptr
  const char* closing[2];  // after the status line is drawn, nullptr for none
  ExitCode missing_code;   // the exit code when GetDorinfo does not find the file
  // The format's rules: why the lines read break one, empty when they keep
  // them all. A file that breaks one is refused as one that is not a
  // regular file is. nullptr: a format without rules.
  std::string (*check)(Door& d, const std::vector<std::string>& lines, int present);
  // The environment variable a BBS names the file in, or nullptr.
  const char* env_name;
};

// Every format, in the order a directory search looks for them.
std::span<const DropFormatEntry> DropFormats();
const DropFormatEntry& DropFormatOf(DropFormat format);
// Whether a name is of the pattern ("#": one or more letters or digits),
// ignoring case.
bool NameFitsPattern(std::string_view name, std::string_view pattern);

// The readers, each in its format's own file.
void ReadDorinfo(Door& d, std::vector<std::string>& lines, int present);
void ReadDoorSys(Door& d, std::vector<std::string>& lines, int present);
void ReadDoor32(Door& d, std::vector<std::string>& lines, int present);
// BBSDEV.DRP of version 1: its lines; a newer minor version's further
// lines are not read.
constexpr int kBbsdevDrpLines = 19;
void ReadBbsdevDrp(Door& d, std::vector<std::string>& lines, int present);
std::string CheckBbsdevDrp(Door& d, const std::vector<std::string>& lines, int present);
