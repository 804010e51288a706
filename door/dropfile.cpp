// Finding and reading the drop file into the call record.
#include "door_api.h"
#include "door_start.h"

std::uint16_t DropWord(std::string_view s) {
  std::int32_t v = TextToNumber(s);
  return v >= 0 && v <= 65535 ? static_cast<std::uint16_t>(v) : 0;
}

std::int16_t DropInteger(std::string_view s) {
  std::int32_t v = TextToNumber(s);
  return v >= -32768 && v <= 32767 ? static_cast<std::int16_t>(v) : 0;
}

std::vector<std::string> ReadDropLines(Door& d, std::string_view name, int count, const char* after_open) {
  std::vector<std::string> lines(static_cast<std::size_t>(count));
  DosFile f;
  if (int err = f.Open(d.dos, name, dosmode::kReadDenyWrite)) RunError(err);
  if (after_open) WriteDebugLog(d, after_open);
  TextReader text(f);
  for (auto& line : lines) {
    std::string raw;
    int err = 0;
    if (!text.ReadLine(raw, &err)) {
      if (err) RunError(err);
      break;  // the lines that are not there stay empty
    }
    // A caller's name must never carry an escape sequence into another
    // caller's screen or the bulletins.
    for (char c : raw) {
      auto b = static_cast<std::uint8_t>(c);
      if (b >= 32 && b != 127) line.push_back(c);
    }
  }
  f.Close();
  return lines;
}

void ApplyPortName(Door& d, std::string_view line, std::string_view suffix) {
  for (int n = 0; n <= 4; ++n) {
    std::string port = "COM" + std::to_string(n) + std::string(suffix);
    if (line.find(port) == std::string_view::npos) continue;
    if (n == 0) {
      d.info.LocalMode = true;
    } else {
      d.info.LocalMode = false;
      d.info.ComPort = static_cast<std::uint8_t>(n - 1);
    }
    return;
  }
}

void GetDorinfo(Door& d, std::string_view dir_arg) {
  std::string dir = Cut255(std::string(dir_arg));
  const bool door_sys = d.options.UseDoorSys;
  std::string name;
  if (door_sys) {
    name = "door.sys";
    if (!dir.empty()) {
      dir = CheckDirectory(d, dir);
      name = dir + "door.sys";
      WriteDebugLog(d, "Looking for " + name);
    }
    if (!DoorFileExists(d, name)) {
      WriteDebugLog(d, "Could not find " + name);
      EndProgram(9);
    }
    std::vector<std::string> first = ReadDropLines(d, name, 1);
    const bool gap = DoorSysIsGap(first[0]);
    WriteDebugLog(d, gap ? "Door.Sys is a GAP/PCBoard Style" : "Door.Sys is RemoteAccess Style");
    ReadDoorSysFields(d, ReadDropLines(d, name, gap ? 21 : 6));
    WriteDebugLog(d, "Succesfully read Door.Sys");
  } else {
    name = "dorinfo1.def";
    if (!dir.empty()) {
      dir = CheckDirectory(d, dir);
      name = dir + "dorinfo1.def";
    }
    WriteDebugLog(d, "Searching For " + name);
    if (!DoorFileExists(d, name)) {
      WriteDebugLog(d, "Could not find " + name);
      EndProgram(4);
    }
    std::vector<std::string> lines = ReadDropLines(d, name, 12, "Reading Dorinfo");
    for (auto& l : lines) l = TrimLeft(TrimRight(l));
    ReadDorinfoFields(d, lines);
  }
  // Now it is known whether the caller is on standard input and output, so
  // the sysop's console can be set up.
  d.sys.AttachConsole(!d.info.LocalMode && d.sys.fossil.PortIsStdio(d.info.ComPort), d.getenv);
  if (d.StatusLineVisible) DrawStatusLine(d);
  if (!door_sys) {
    WriteDebugLog(d, "Assigning Online Message Name for RA 1.xx");
    WriteDebugLog(d, "Message name = ");
  }
  WriteDebugLog(d, "GetDorinfo completed successfully!");
  BuildStatusPages(d);
}
