// The reader table of the drop-file formats.
#include "door/drop_formats.h"

#include "door/door_start.h"
#include "platform/name_lookup.h"

namespace {

// The debug log's texts are the ones sysops' logs have always shown,
// misspelling included ("Succesfully").
constexpr DropFormatEntry kFormats[] = {
    {.format = DropFormat::kDorinfo,
     .name_pattern = "DORINFO#.DEF",
     .search_name = "Dorinfo1.Def",
     .own_name = "dorinfo1.def",
     .lines = 12,
     .read = ReadDorinfo,
     .looking = "Searching For ",  // verbatim: "For", beside "Looking for"
     .looking_here = true,
     .after_open = "Reading Dorinfo",
     .read_done = nullptr,
     .closing = {"Assigning Online Message Name for RA 1.xx", "Message name = "},
     .missing_code = ExitCode::kNoDorinfo,
     .check = nullptr,
     .env_name = nullptr},
    {.format = DropFormat::kDoorSys,
     .name_pattern = "DOOR.SYS",
     .search_name = "Door.Sys",
     .own_name = "door.sys",
     .lines = kGapDoorSysLines,
     .read = ReadDoorSys,
     .looking = "Looking for ",
     .looking_here = false,
     .after_open = nullptr,
     .read_done = "Succesfully read Door.Sys",  // verbatim: "Succesfully"
     .closing = {nullptr, nullptr},
     .missing_code = ExitCode::kNoDoorSys,
     .check = nullptr,
     .env_name = nullptr},
    {.format = DropFormat::kDoor32Sys,
     .name_pattern = "DOOR32.SYS",
     .search_name = "Door32.Sys",
     .own_name = "door32.sys",
     .lines = 11,
     .read = ReadDoor32,
     .looking = "Looking for ",
     .looking_here = false,
     .after_open = "Reading Door32.Sys",
     .read_done = "Successfully read Door32.Sys",
     .closing = {nullptr, nullptr},
     .missing_code = ExitCode::kNoDoorSys,
     .check = nullptr,
     .env_name = nullptr},
    {.format = DropFormat::kBbsdevDrp,
     .name_pattern = "BBSDEV.DRP",
     .search_name = "Bbsdev.Drp",
     .own_name = "bbsdev.drp",
     .lines = kBbsdevDrpLines,
     .read = ReadBbsdevDrp,
     .looking = "Looking for ",
     .looking_here = false,
     .after_open = "Reading Bbsdev.Drp",
     .read_done = "Successfully read Bbsdev.Drp",
     .closing = {nullptr, nullptr},
     .missing_code = ExitCode::kNoDoorSys,
     .check = CheckBbsdevDrp,
     .env_name = "BBSDEV_DRP"},
};

// Compares ASCII ranges directly, so the answer does not depend on the locale, and a byte above
// 127, such as an accented letter, is refused.
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// The table's order decides which file wins: FindInListing takes the first usable one, so with
// both Dorinfo1.Def and Door.Sys in a directory, Dorinfo1.Def is chosen.
std::span<const DropFormatEntry> DropFormats() { return kFormats; }

const DropFormatEntry& DropFormatOf(DropFormat format) {
  for (const DropFormatEntry& e : kFormats)
    if (e.format == format) return e;
  // A value without an entry gets the Dorinfo one, so callers use the reference unchecked. A new
  // DropFormat value needs its own entry, or its file is read by Dorinfo's rules.
  return kFormats[0];
}

// Cuts the pattern at "#", matches both ends, then tests what is left between them: for
// "DORINFO#.DEF", "dorinfo12.def" leaves "12" and fits.
bool NameFitsPattern(std::string_view name, std::string_view pattern) {
  const std::size_t hash = pattern.find('#');
  if (hash == std::string_view::npos) return SameNameIgnoringCase(name, pattern);
  const std::string_view head = pattern.substr(0, hash), tail = pattern.substr(hash + 1);
  // The length test must come first: it keeps the unsigned subtractions from wrapping and the two
  // ends from overlapping, and makes "#" stand for at least one character. "DORINFO.DEF" has 11
  // characters, no more than 7 + 4, and is refused.
  if (name.size() <= head.size() + tail.size() || !SameNameIgnoringCase(name.substr(0, head.size()), head) ||
      !SameNameIgnoringCase(name.substr(name.size() - tail.size()), tail))
    return false;
  // One other character spoils the match: "DORINFO-1.DEF" leaves "-1" and is refused.
  for (char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
    if (!IsAlnum(c)) return false;
  return true;
}
