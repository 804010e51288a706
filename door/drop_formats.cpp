// The reader table of the drop-file formats.
#include "drop_formats.h"

#include "door_start.h"
#include "name_lookup.h"

namespace {

// The debug log's texts are the ones sysops' logs have always shown,
// misspelling included ("Succesfully").
constexpr DropFormatEntry kFormats[] = {
    {DropFormat::kDorinfo, "DORINFO#.DEF", "Dorinfo1.Def", "dorinfo1.def", 12, ReadDorinfo, "Searching For ", true,
     "Reading Dorinfo", nullptr, {"Assigning Online Message Name for RA 1.xx", "Message name = "}, 4},
    {DropFormat::kDoorSys, "DOOR.SYS", "Door.Sys", "door.sys", kGapDoorSysLines, ReadDoorSys, "Looking for ", false,
     nullptr, "Succesfully read Door.Sys", {nullptr, nullptr}, 9},
    {DropFormat::kDoor32Sys, "DOOR32.SYS", "Door32.Sys", "door32.sys", 11, ReadDoor32, "Looking for ", false,
     "Reading Door32.Sys", "Successfully read Door32.Sys", {nullptr, nullptr}, 9},
};

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::span<const DropFormatEntry> DropFormats() { return kFormats; }

const DropFormatEntry& DropFormatOf(DropFormat format) {
  for (const DropFormatEntry& e : kFormats)
    if (e.format == format) return e;
  return kFormats[0];
}

bool NameFitsPattern(std::string_view name, std::string_view pattern) {
  const std::size_t hash = pattern.find('#');
  if (hash == std::string_view::npos) return SameNameIgnoringCase(name, pattern);
  const std::string_view head = pattern.substr(0, hash), tail = pattern.substr(hash + 1);
  if (name.size() <= head.size() + tail.size() || !SameNameIgnoringCase(name.substr(0, head.size()), head) ||
      !SameNameIgnoringCase(name.substr(name.size() - tail.size()), tail))
    return false;
  for (char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
    if (!IsAlnum(c)) return false;
  return true;
}
