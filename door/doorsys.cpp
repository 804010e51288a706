// DOOR.SYS in its two styles: the long GAP/PCBoard one (line 1 the port,
// "COM1:"; WWIV writes it without the colon) and RemoteAccess. Lines are
// not trimmed.
#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"

namespace {
bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// "COM1:" and its like: a colon fifth.
bool ColonFifth(std::string_view line1) { return line1.size() >= 5 && line1[4] == ':'; }

// Line 1 holding a port name alone, "COMn" or "COMn:".
bool PortAlone(std::string_view line1) {
  if (line1.substr(0, 3) != "COM") return false;
  std::string_view rest = line1.substr(3);
  if (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
  if (rest.empty()) return false;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

bool DoorSysIsGap(std::string_view line1, int lines) {
  // A short file that starts "COM1" is a RemoteAccess one for a caller of
  // that name; a long one is a port name without its colon.
  return ColonFifth(line1) || (PortAlone(line1) && lines >= kGapDoorSysLines);
}

void ReadDoorSysFields(Door& d, const std::vector<std::string>& l) {
  DoorInfo& i = d.info;
  i.BoardName = "BBS";
  i.SysopName = "Sysop";
  if (l.size() >= kGapDoorSysLines) {
    ApplyPortName(d, l[0], ColonFifth(l[0]) ? ":" : "");  // Line 1: COM0(:) local, COM1(:)-COM4(:)
    i.BaudText = l[4] + " BAUD,N,8,1";                    // Line 5: speed
    i.UserName = ProperName(l[9]);                        // Line 10: caller's full name
    i.Location = l[10];                                   // Line 11: location
    i.Security = DropWord(l[14]);                         // Line 15: security level
    i.MinutesLeft = DropInteger(l[18]);                   // Line 19: minutes left
    i.Graphics = StartsWith(l[19], "GR") ? GraphicsMode::kAnsi : GraphicsMode::kPlain;  // Line 20: "GR" means ANSI
    return;                                                                             // Line 21: read, not used
  }
  i.UserName = ProperName(l[0]);           // Line 1: caller's full name
  std::int32_t port = TextToNumber(l[1]);  // Line 2: port, 0 local
  if (port == 0) {
    i.LocalMode = true;
  } else {
    i.LocalMode = false;
    i.ComPort = static_cast<std::uint8_t>(port & 0xFF);
  }
  i.BaudText = l[2] + " BAUD,N,8,1";                                                // Line 3: speed
  i.MinutesLeft = DropInteger(l[3]);                                                // Line 4: minutes left
  i.Graphics = StartsWith(l[4], "G") ? GraphicsMode::kAnsi : GraphicsMode::kPlain;  // Line 5: "G" means ANSI
  i.Location = "Unknown";                                                           // Line 6: read, not used
  i.Security = 0;
}

void ReadDoorSys(Door& d, std::vector<std::string>& lines, int present) {
  // One read: line 1 decides how many of the lines count.
  const bool gap = DoorSysIsGap(lines[0], present);
  WriteDebugLog(d, gap ? "Door.Sys is a GAP/PCBoard Style" : "Door.Sys is RemoteAccess Style");
  if (!gap) lines.resize(6);
  ReadDoorSysFields(d, lines);
}
