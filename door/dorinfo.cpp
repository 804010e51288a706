// DORINFO1.DEF: twelve lines, each trimmed of blanks before use.
#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"

namespace {
std::string Joined(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}
}  // namespace

void ReadDorinfoFields(Door& d, const std::vector<std::string>& l) {
  DoorInfo& i = d.info;
  i.BoardName = UpperText(l[0]);                 // Line 1: board name
  i.SysopName = ProperName(Joined(l[1], l[2]));  // Lines 2-3: sysop's first and last name
  ApplyPortName(d, l[3], "");                    // Line 4: COM0 local, COM1-COM4
  i.BaudText = l[4];                             // Line 5: connection text
  // Line 6: not used.
  i.UserName = ProperName(Joined(l[6], l[7]));                            // Lines 7-8: caller's first and last name
  i.Location = l[8];                                                      // Line 9: location
  i.Graphics = l[9] == "0" ? GraphicsMode::kPlain : GraphicsMode::kAnsi;  // Line 10: "0" plain, anything else ANSI
  i.Security = DropWord(l[10]);                                           // Line 11: security level
  i.MinutesLeft = DropInteger(l[11]);                                     // Line 12: minutes left
}

void ReadDorinfo(Door& d, std::vector<std::string>& lines, int /*present*/) {
  for (auto& l : lines) l = TrimLeft(TrimRight(l));
  ReadDorinfoFields(d, lines);
}
