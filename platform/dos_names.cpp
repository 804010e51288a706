/*
 * Turns a DOS file name into a path on a case-sensitive disk and tells whether anything there
 * matches it. ResolveDosName walks the name from left to right: each part is first tried as spelt,
 * and a miss makes FindIgnoringCase list the directory resolved so far. What blocks a look-up is
 * noted in the caller's NameTrouble, while the walk goes on with the spelling given. DosNameExists
 * works on the resolved path and treats "*" and "?" as wildcards in its last part alone.
 */
#include "platform/dos_names.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/name_lookup.h"

namespace dospath {

std::string Join(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CurrentDirectory() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

}  // namespace dospath

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

enum class Look { kFound, kAbsent, kFailed };

// The entry of `dir` whose name equals `name` ignoring ASCII case.
Look FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found, NameTrouble* trouble,
                      const ListFault& fault) {
  const std::string where = dir.empty() ? "." : dir;
  DirListing listing;
  if (const int e = fault ? fault(where) : 0) {
    listing.error = e;
  } else {
    listing = ListDirectory(where);
  }
  if (!listing.opened) {
    const int e = listing.error;
    if (e == ENOENT || e == ENOTDIR) return Look::kAbsent;  // no such directory: nothing to list
    // trouble must point at an object even when the caller has no use for the answer, as in
    // DosNameExists.
    trouble->dir = where;
    trouble->part = name;
    // Unreadable for good, not for the moment: no listing will ever show
    // another spelling, so the one given is the only one there is.
    if ((e == EACCES || e == EPERM) && faccessat(AT_FDCWD, where.c_str(), R_OK, AT_EACCESS) != 0) {
      trouble->hidden = true;
      return Look::kAbsent;
    }
    trouble->err = e;
    return Look::kFailed;
  }
  // The names are searched before the error is looked at, since a listing that broke off may still
  // hold the wanted one. After a miss the error counts, because the name could be among the
  // entries not read.
  if (const std::string* n = FindName(listing.names, name)) {
    found = *n;
    return Look::kFound;
  }
  if (listing.error) {
    trouble->dir = where;
    trouble->part = name;
    trouble->err = listing.error;
    return Look::kFailed;
  }
  return Look::kAbsent;
}

}  // namespace

std::string ResolveDosName(std::string_view dos_name, NameTrouble* trouble, const ListFault& fault) {
  std::string name(dos_name);
  // "C:\GAMES\X" becomes "\GAMES\X", while "C:X" becomes "X", relative to the working directory.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  std::string out;
  std::size_t i = 0;
  if (!name.empty() && IsSeparator(name[0])) {
    out.push_back('/');
    while (i < name.size() && IsSeparator(name[i])) ++i;
  }
  bool exists = true;  // the path built so far is on disk
  while (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    std::string part = name.substr(i, j - i);
    std::string use = part;
    // Below a part that was not found there is nothing to look up, so the remaining parts are
    // joined as given without touching the disk.
    if (exists && part != "." && part != "..") {
      struct stat st {};
      std::string exact = dospath::Join(out, part);
      // lstat looks at a link itself, so one whose target is gone still keeps its spelling.
      if (lstat(exact.c_str(), &st) != 0) {
        std::string found;
        if (FindIgnoringCase(out, part, found, trouble, fault) == Look::kFound) {
          use = found;
        } else {
          exists = false;
        }
      }
    }
    out = dospath::Join(out, use);
    while (j < name.size() && IsSeparator(name[j])) ++j;
    // Closing separators collapse into one slash: "DIR\\" ends as "DIR/".
    if (j == name.size() && j > i && IsSeparator(name[j - 1])) out += "/";
    i = j;
  }
  return out;
}

bool DosNameExists(std::string_view dos_name) {
  NameTrouble ignored;
  const std::string path = ResolveDosName(dos_name, &ignored);
  if (path.empty()) return false;
  const std::size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    struct stat st {};
    // stat follows links, so a link to nothing counts as missing here although its name was
    // resolved.
    return stat(path.c_str(), &st) == 0;
  }
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const DirListing listing = ListDirectory(dir);
  // DOS "*.*" also matches names without an extension.
  const bool any = last == "*.*" || last == "*";
  // As in DOS, "NAME.*" also finds "NAME", a name without an extension.
  const bool bare_name = last.size() > 2 && last.compare(last.size() - 2, 2, ".*") == 0;
  const std::string bare = bare_name ? last.substr(0, last.size() - 2) : std::string();
  for (const std::string& n : listing.names) {
    if (n == "." || n == "..") continue;
    // For "README.*" the second pattern is "README", which finds "readme".
    if (any || fnmatch(last.c_str(), n.c_str(), FNM_CASEFOLD) == 0 ||
        (bare_name && fnmatch(bare.c_str(), n.c_str(), FNM_CASEFOLD) == 0 && n.find('.') == std::string::npos))
      return true;
  }
  return false;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const std::string cwd = dospath::CurrentDirectory();
  if (cwd.empty()) return path;
  return path.empty() || path == "." ? cwd : dospath::Join(cwd, path);
}
