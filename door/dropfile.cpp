// Finding and reading the drop file into the call record.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "diag.h"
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

std::vector<std::string> ReadDropLines(Door& d, std::string_view name, int count, const char* after_open,
                                       int* present) {
  std::vector<std::string> lines(static_cast<std::size_t>(count));
  if (present) *present = 0;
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
    if (present) ++*present;
  }
  f.Close();
  return lines;
}

void ApplyPortName(Door& d, std::string_view line, std::string_view suffix) {
  // In this order, so that "COM10" is COM1.
  for (int n = 0; n <= 9; ++n) {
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

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'Z'); }

// The names in a directory, read in one pass; false when it cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return true;
}

// The entry whose name equals `name` ignoring case, the exact spelling first.
const std::string* FindEntry(const std::vector<std::string>& names, std::string_view name) {
  const std::string* found = nullptr;
  for (const std::string& n : names) {
    if (n == name) return &n;
    if (!found && SameIgnoringCase(n, name)) found = &n;
  }
  return found;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A DOS name split into its directory, as on disk, and its last part. A
// drive prefix names no place here.
void SplitDosName(std::string_view dos_name, std::string& dir, std::string& last) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' && Upper(name[0]) >= 'A' && Upper(name[0]) <= 'Z') name.erase(0, 2);
  const std::size_t cut = name.find_last_of("/\\");
  dir = cut == std::string::npos ? "" : DosFiles::Resolve(name.substr(0, cut + 1));
  last = cut == std::string::npos ? name : name.substr(cut + 1);
}

// Why a file that is there cannot be read as a drop file; empty when it
// can. Reading a device or a FIFO would never end, or never begin.
std::string Unreadable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return SystemReason(errno);
  if (S_ISREG(st.st_mode)) return "";
  const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "of an unknown kind";
  return std::string(kind) + ", not a regular file";
}

// Whether a drop file that is there can be read; a refusal is reported.
bool Usable(Door& d, const std::string& path) {
  const std::string why = Unreadable(path);
  if (why.empty()) return true;
  WriteDebugLog(d, "Refused " + path + ": " + why);
  Diag("drop file " + path + " refused: " + why);
  return false;
}

// A drop file of a fixed name, as GetDorinfo looks for it on its own:
// its path on disk, or empty when it is not there or cannot be read.
std::string FindNamed(Door& d, std::string_view dos_name) {
  std::string dir, last;
  SplitDosName(dos_name, dir, last);
  std::vector<std::string> names;
  if (!ListDirectory(dir, names)) return "";
  const std::string* e = FindEntry(names, last);
  if (!e) return "";
  const std::string path = JoinPath(dir, *e);
  return Usable(d, path) ? path : "";
}

struct DropName {
  const char* name;
  DropFormat format;
};
// A directory's drop files in the order they are looked for.
constexpr DropName kDropNames[] = {
    {"Dorinfo1.Def", DropFormat::kDorinfo}, {"Door.Sys", DropFormat::kDoorSys}, {"Door32.Sys", DropFormat::kDoor32Sys}};

// Looks for the drop files `prefix` + each name among `names` (the listing
// of `dir`); `shown` + each name is how the argument forms it.
bool FindInListing(Door& d, const std::vector<std::string>* names, const std::string& dir, const std::string& prefix,
                   const std::string& shown, const char* why, DropFileChoice& c) {
  for (std::size_t i = 0; i < std::size(kDropNames); ++i) {
    c.tried.push_back(shown + kDropNames[i].name);
    if (!names) continue;
    const std::string* e = FindEntry(*names, prefix + kDropNames[i].name);
    if (!e || !Usable(d, JoinPath(dir, *e))) continue;
    c.found = true;
    c.format = kDropNames[i].format;
    c.path = JoinPath(dir, *e);
    WriteDebugLog(d, *e + " chosen: " + why);
    // A file from an earlier call that ended badly can stay behind.
    for (std::size_t j = i + 1; j < std::size(kDropNames); ++j)
      if (const std::string* other = FindEntry(*names, prefix + kDropNames[j].name))
        WriteDebugLog(d, "Also there, not read: " + JoinPath(dir, *other));
    return true;
  }
  return false;
}

// The other drop files beside one the argument names, in the order of
// their names.
void LogOthersBeside(Door& d, const std::vector<std::string>& names, const std::string& dir,
                     const std::string& chosen) {
  if (!d.options.DebugLogOn) return;
  std::vector<std::string> others;
  for (const std::string& n : names)
    if (n != chosen && DropFormatOfName(n)) others.push_back(n);
  std::sort(others.begin(), others.end());
  for (const std::string& n : others) WriteDebugLog(d, "Also there, not read: " + JoinPath(dir, n));
}

}  // namespace

std::optional<DropFormat> DropFormatOfName(std::string_view name) {
  if (SameIgnoringCase(name, "DOOR.SYS")) return DropFormat::kDoorSys;
  if (SameIgnoringCase(name, "DOOR32.SYS")) return DropFormat::kDoor32Sys;
  // DORINFO followed by the node (Synchronet numbers nodes in hex).
  constexpr std::size_t kHead = 7, kTail = 4;
  if (name.size() <= kHead + kTail || !SameIgnoringCase(name.substr(0, kHead), "DORINFO") ||
      !SameIgnoringCase(name.substr(name.size() - kTail), ".DEF"))
    return std::nullopt;
  for (char c : name.substr(kHead, name.size() - kHead - kTail))
    if (!IsAlnum(c)) return std::nullopt;
  return DropFormat::kDorinfo;
}

DropFileChoice FindDropFile(Door& d, std::string_view arg_in) {
  const std::string arg = Cut255(std::string(arg_in));
  DropFileChoice c;
  std::string dir, last;
  SplitDosName(arg, dir, last);
  std::vector<std::string> names;
  const bool listed = ListDirectory(dir, names);
  // The argument as a prefix, as it always was.
  const char* why = !last.empty() ? "found with the argument as a prefix"
                    : arg.empty() ? "found in the current directory"
                                  : "found in the directory";
  if (FindInListing(d, listed ? &names : nullptr, dir, last, arg, why, c)) return c;
  // A directory given without its separator, or the drop file itself.
  const std::optional<DropFormat> format = DropFormatOfName(last);
  const std::string* e = listed && !last.empty() ? FindEntry(names, last) : nullptr;
  if (e) {
    const std::string path = JoinPath(dir, *e);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> inside;
      const bool listed_inside = ListDirectory(path, inside);
      if (FindInListing(d, listed_inside ? &inside : nullptr, path, "", arg + "/", "found in the directory", c))
        return c;
    } else if (format) {
      c.tried.push_back(arg);
      if (Usable(d, path)) {
        c.found = true;
        c.format = *format;
        c.path = path;
        WriteDebugLog(d, *e + " chosen: given as the argument");
        LogOthersBeside(d, names, dir, *e);
        return c;
      }
    }
  } else if (format) {
    c.tried.push_back(arg);
  }
  std::string list;
  for (const std::string& t : c.tried) {
    WriteDebugLog(d, "Could not find " + t);
    list += (list.empty() ? "" : ", ") + t;
  }
  Diag("no drop file: tried " + list + "; the argument is '" + arg +
       "': give the node's directory or the drop file's path");
  return c;
}

void GetDorinfo(Door& d, std::string_view dir_arg) {
  std::string dir = Cut255(std::string(dir_arg));
  const bool door32 = d.options.UseDoor32Sys;
  const bool door_sys = d.options.UseDoorSys || door32;
  // The host's choice is read as it is; without one the file is looked for.
  const std::string& chosen = d.options.DropFilePath;
  std::string name, path;
  if (door_sys) {
    const char* base = door32 ? "door32.sys" : "door.sys";
    if (!chosen.empty()) {
      name = path = chosen;
      WriteDebugLog(d, "Looking for " + name);
    } else {
      name = base;
      if (!dir.empty()) {
        dir = CheckDirectory(d, dir);
        name = dir + base;
        WriteDebugLog(d, "Looking for " + name);
      }
      path = FindNamed(d, name);
    }
    if (path.empty()) {
      WriteDebugLog(d, "Could not find " + name);
      EndProgram(ExitCode::kNoDoorSys);
    }
    if (door32) {
      ReadDoor32Fields(d, ReadDropLines(d, path, 11, "Reading Door32.Sys"));
      WriteDebugLog(d, "Successfully read Door32.Sys");
    } else {
      // One read: line 1 decides how many of the lines count.
      int present = 0;
      std::vector<std::string> lines = ReadDropLines(d, path, kGapDoorSysLines, nullptr, &present);
      const bool gap = DoorSysIsGap(lines[0], present);
      WriteDebugLog(d, gap ? "Door.Sys is a GAP/PCBoard Style" : "Door.Sys is RemoteAccess Style");
      if (!gap) lines.resize(6);
      ReadDoorSysFields(d, lines);
      WriteDebugLog(d, "Succesfully read Door.Sys");  // verbatim: "Succesfully"
    }
  } else {
    if (!chosen.empty()) {
      name = path = chosen;
    } else {
      name = "dorinfo1.def";
      if (!dir.empty()) {
        dir = CheckDirectory(d, dir);
        name = dir + "dorinfo1.def";
      }
    }
    WriteDebugLog(d, "Searching For " + name);  // verbatim: "For", beside "Looking for"
    if (chosen.empty()) path = FindNamed(d, name);
    if (path.empty()) {
      WriteDebugLog(d, "Could not find " + name);
      EndProgram(ExitCode::kNoDorinfo);
    }
    std::vector<std::string> lines = ReadDropLines(d, path, 12, "Reading Dorinfo");
    for (auto& l : lines) l = TrimLeft(TrimRight(l));
    ReadDorinfoFields(d, lines);
  }
  // Now it is known whether the caller is on standard input and output, so
  // the sysop's console can be set up.
  d.sys.AttachConsole(!d.info.LocalMode && d.sys.fossil.PortIsStdio(d.info.ComPort), d.getenv);
  d.sys.SettleDiagnostics(!d.info.LocalMode && d.sys.fossil.IsLine(2, d.info.ComPort));
  if (d.StatusLineVisible) DrawStatusLine(d);
  if (!door_sys) {
    WriteDebugLog(d, "Assigning Online Message Name for RA 1.xx");
    WriteDebugLog(d, "Message name = ");
  }
  WriteDebugLog(d, "GetDorinfo completed successfully!");
  BuildStatusPages(d);
}
