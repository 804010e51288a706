// DOOR32.SYS: eleven lines, not trimmed. Lines 1-2 say where the caller
// is: a comm type (0 local, 1 serial, 2 telnet) and a descriptor.
#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"

namespace {

// The caller is always remote on FOSSIL port 0, as "COM1" is in the other
// formats: by default on standard input and output, where Synchronet (0/-1),
// ENiGMA and Mystic (2/-1, 2/0) put the caller. Only a serial or telnet
// descriptor past standard error names a line of its own; FOSSIL_PORT0, when
// set, still wins. Whether the descriptor is usable is the driver's affair.
void ApplyCommLine(Door& d, const std::string& type_text, const std::string& handle_text) {
  d.info.LocalMode = false;
  d.info.ComPort = 0;
  const std::int32_t type = TextToNumber(type_text);
  const std::int32_t handle = TextToNumber(handle_text);
  std::string spec;
  if (handle > 2 && type == 2) spec = "telnet:fd:" + std::to_string(handle);
  if (handle > 2 && type == 1) spec = "fd:" + std::to_string(handle);
  if (!spec.empty()) d.sys.fossil.SetDefaultPort(0, spec);
  WriteDebugLog(d,
                "Door32.Sys comm type " + type_text + ", handle " + handle_text + ": the caller on " +
                    (spec.empty() ? "FOSSIL port 0 as FOSSIL_PORT0 names it" : spec + " unless FOSSIL_PORT0 is set"));
}

}  // namespace

void ReadDoor32Fields(Door& d, const std::vector<std::string>& l) {
  DoorInfo& i = d.info;
  i.BoardName = "BBS";  // so that the configured board name is shown
  i.SysopName = "Sysop";
  i.Location = "Unknown";
  ApplyCommLine(d, l[0], l[1]);                              // Lines 1-2: comm type, comm or socket handle
  i.BaudText = l[2] + " BAUD,N,8,1";                         // Line 3: baud rate
  const bool wwiv = UpperText(l[3].substr(0, 4)) == "WWIV";  // Line 4: BBS software and version
  // Line 5: user record number, not used.
  i.UserName = ProperName(l[5].empty() ? l[6] : l[5]);  // Line 6: real name; line 7: alias
  i.Security = DropWord(l[7]);                          // Line 8: security level
  if (wwiv) {                                           // Line 9: minutes left; WWIV writes seconds there
    const std::int32_t minutes = TextToNumber(l[8]) / 60;
    i.MinutesLeft = minutes >= -32768 && minutes <= 32767 ? static_cast<std::int16_t>(minutes) : 0;
  } else {
    i.MinutesLeft = DropInteger(l[8]);
  }
  i.Graphics = TextToNumber(l[9]) == 0 ? GraphicsMode::kPlain
                                       : GraphicsMode::kAnsi;  // Line 10: emulation: 0 ASCII, 1 ANSI, 2 Avatar, ...
  // Line 11: node number, not used: NodeId stays "01" as for the other formats.
}

void ReadDoor32(Door& d, std::vector<std::string>& lines, int /*present*/) { ReadDoor32Fields(d, lines); }
