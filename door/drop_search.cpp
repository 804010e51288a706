// Finding the drop file: from the command-line argument, or by its fixed
// name as GetDorinfo looks for it on its own.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"
#include "platform/diag.h"
#include "platform/name_lookup.h"

namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A DOS name split into its directory, as on disk, and its last part. A
// drive prefix names no place here.
void SplitDosName(std::string_view dos_name, std::string& dir, std::string& last) {
  std::string name(dos_name);
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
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

// The rule of its format a drop file breaks, empty when it keeps them all.
// One that cannot be read is for GetDorinfo's read to report.
std::string BrokenRule(Door& d, const std::string& path, const DropFormatEntry& f) {
  int present = 0;
  std::vector<std::string> lines;
  try {
    lines = ReadDropLines(d, path, f.lines, nullptr, &present);
  } catch (const RunTimeError&) {
    return "";
  }
  return f.check(d, lines, present);
}

// Whether a drop file that is there can be read as a file of `format` (of
// any format when nullptr); a refusal is reported.
bool Usable(Door& d, const std::string& path, const DropFormatEntry* format) {
  std::string why = Unreadable(path);
  if (why.empty() && format && format->check) why = BrokenRule(d, path, *format);
  if (why.empty()) return true;
  RefuseDropFile(d, path, why);
  return false;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A drop file a BBS names in the environment, as the format says it does.
bool FromEnvironment(Door& d, DropFileChoice& c) {
  for (const DropFormatEntry& f : DropFormats()) {
    if (!f.env_name) continue;
    const std::string path = EnvValue(d, f.env_name);
    if (path.empty()) continue;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      const std::string why = SystemReason(errno);
      WriteDebugLog(d, "Could not find " + path + ", named by " + f.env_name + ": " + why);
      Diag("drop file " + path + " named by " + f.env_name + ": " + why);
      continue;
    }
    if (!Usable(d, path, &f)) continue;
    c.found = true;
    c.format = f.format;
    c.path = path;
    WriteDebugLog(d, BaseName(path) + " chosen: named by " + f.env_name + " (" + path + ")");
    return true;
  }
  return false;
}

// The listing of a directory's names; empty when it cannot be read.
std::vector<std::string> Names(const std::string& dir) { return ListDirectory(dir).names; }

// Looks for the drop files `prefix` + each format's name among `names` (the
// listing of `dir`); `shown` + each name is how the argument forms it.
bool FindInListing(Door& d, const std::vector<std::string>& names, const std::string& dir, const std::string& prefix,
                   const std::string& shown, const char* why, DropFileChoice& c) {
  const std::span<const DropFormatEntry> formats = DropFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    c.tried.push_back(shown + formats[i].search_name);
    const std::string* e = FindName(names, prefix + formats[i].search_name);
    if (!e || !Usable(d, JoinPath(dir, *e), &formats[i])) continue;
    c.found = true;
    c.format = formats[i].format;
    c.path = JoinPath(dir, *e);
    WriteDebugLog(d, *e + " chosen: " + why);
    // A file from an earlier call that ended badly can stay behind.
    for (std::size_t j = i + 1; j < formats.size(); ++j)
      if (const std::string* other = FindName(names, prefix + formats[j].search_name))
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

void RefuseDropFile(Door& d, const std::string& path, const std::string& why) {
  WriteDebugLog(d, "Refused " + path + ": " + why);
  Diag("drop file " + path + " refused: " + why);
}

std::optional<DropFormat> DropFormatOfName(std::string_view name) {
  for (const DropFormatEntry& e : DropFormats())
    if (NameFitsPattern(name, e.name_pattern)) return e.format;
  return std::nullopt;
}

std::string FindNamedDropFile(Door& d, std::string_view dos_name) {
  std::string dir, last;
  SplitDosName(dos_name, dir, last);
  const std::vector<std::string> names = Names(dir);
  const std::string* e = FindName(names, last);
  if (!e) return "";
  const std::string path = JoinPath(dir, *e);
  return Usable(d, path, nullptr) ? path : "";  // the format's rules are GetDorinfo's to check, once read
}

DropFileChoice FindDropFile(Door& d, std::string_view arg_in) {
  const std::string arg = Cut255(std::string(arg_in));
  DropFileChoice c;
  std::string dir, last;
  SplitDosName(arg, dir, last);
  const std::vector<std::string> names = Names(dir);
  const std::optional<DropFormat> format = DropFormatOfName(last);
  const std::string* e = !last.empty() ? FindName(names, last) : nullptr;
  // The drop file named by its path is the sysop's own choice; short of
  // one, the file the BBS names in the environment comes before a search.
  if (!(e && format && !IsDirectory(JoinPath(dir, *e))) && FromEnvironment(d, c)) return c;
  // The argument as a prefix, as it always was.
  const char* why = !last.empty() ? "found with the argument as a prefix"
                    : arg.empty() ? "found in the current directory"
                                  : "found in the directory";
  if (FindInListing(d, names, dir, last, arg, why, c)) return c;
  // A directory given without its separator, or the drop file itself.
  if (e) {
    const std::string path = JoinPath(dir, *e);
    if (IsDirectory(path)) {
      if (FindInListing(d, Names(path), path, "", arg + "/", "found in the directory", c)) return c;
    } else if (format) {
      c.tried.push_back(arg);
      if (Usable(d, path, &DropFormatOf(*format))) {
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
