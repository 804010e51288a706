// DOOR.SYS in its two styles: GAP/PCBoard (a colon fifth on line 1) and
// RemoteAccess. Lines are not trimmed.
#include "door_api.h"
#include "door_start.h"

namespace {
bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
}  // namespace

bool DoorSysIsGap(std::string_view line1) { return line1.size() >= 5 && line1[4] == ':'; }

void ReadDoorSysFields(Door& d, const std::vector<std::string>& l) {
  DoorInfo& i = d.info;
  i.BoardName = "BBS";
  i.SysopName = "Sysop";
  if (l.size() >= 21) {
    ApplyPortName(d, l[0], ":");                  // Line 1: COM0: local, COM1:-COM4:
    i.BaudText = l[4] + " BAUD,N,8,1";            // Line 5: speed
    i.UserName = ProperName(l[9]);                // Line 10: caller's full name
    i.Location = l[10];                           // Line 11: location
    i.Security = DropWord(l[14]);                     // Line 15: security level
    i.MinutesLeft = DropInteger(l[18]);               // Line 19: minutes left
    i.Graphics = StartsWith(l[19], "GR") ? 1 : 0; // Line 20: "GR" means ANSI
    return;                                       // Line 21: read, not used
  }
  i.UserName = ProperName(l[0]);                  // Line 1: caller's full name
  std::int32_t port = TextToNumber(l[1]);         // Line 2: port, 0 local
  if (port == 0) {
    i.LocalMode = true;
  } else {
    i.LocalMode = false;
    i.ComPort = static_cast<std::uint8_t>(port & 0xFF);
  }
  i.BaudText = l[2] + " BAUD,N,8,1";              // Line 3: speed
  i.MinutesLeft = DropInteger(l[3]);                  // Line 4: minutes left
  i.Graphics = StartsWith(l[4], "G") ? 1 : 0;     // Line 5: "G" means ANSI
  i.Location = "Unknown";                         // Line 6: read, not used
  i.Security = 0;
}
