#include "platform/confine_dos.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace {

std::string Join(const std::string& dir, const std::string& part) {
  return dir.empty() || dir.back() == '/' ? dir + part : dir + "/" + part;
}

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> Parts(std::string_view s, bool backslash) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : s) {
    if (ch == '/' || (backslash && ch == '\\')) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The highest directory in which Resolve found a part of `dos_name` only
// by listing it: the parts as given against the parts on disk.
void ListWhereCaseWasIgnored(Confinement& c, std::string_view dos_name, const std::string& resolved) {
  if (dos_name.size() >= 2 && dos_name[1] == ':' &&
      ((dos_name[0] >= 'A' && dos_name[0] <= 'Z') || (dos_name[0] >= 'a' && dos_name[0] <= 'z')))
    dos_name.remove_prefix(2);
  const std::vector<std::string> given = Parts(dos_name, true);
  const std::vector<std::string> found = Parts(resolved, false);
  if (given.size() != found.size()) return;
  std::string dir = !resolved.empty() && resolved[0] == '/' ? "/" : "";
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] != found[i]) {
      c.ListTree(dir.empty() ? "." : dir);
      return;
    }
    dir = Join(dir, found[i]);
  }
}

// Where `dos_name` ends, and what is there (*there false when nothing);
// false for a link that is not followed (its file is never opened, so it
// needs no place). A name that is no link costs one look.
bool Target(Confinement& c, std::string_view dos_name, std::string* target, struct stat* st, bool* there) {
  const std::string resolved = DosFiles::Resolve(dos_name);
  ListWhereCaseWasIgnored(c, dos_name, resolved);
  *there = lstat(resolved.c_str(), st) == 0;
  if (!*there || !S_ISLNK(st->st_mode)) {
    *target = resolved;
    return true;
  }
  if (DosFiles::FollowLinks(resolved, target) != 0) return false;
  *there = lstat(target->c_str(), st) == 0;
  return true;
}

}  // namespace

void AllowDosFile(Confinement& c, std::string_view dos_name) {
  std::string target;
  struct stat st {};
  bool there = false;
  if (!Target(c, dos_name, &target, &st, &there)) return;
  if (there) {
    c.WriteFile(target);
  } else {
    c.WriteTree(DirOf(target));
  }
}

void AllowDosReplacement(Confinement& c, std::string_view dos_name, bool read) {
  std::string target;
  struct stat st {};
  bool there = false;
  if (!Target(c, dos_name, &target, &st, &there)) return;
  if (there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    c.AppendFile(target);  // written where it is, never staged or cut
    if (read) c.ReadFile(target);
    return;
  }
  c.StagedReplacement(target);
  // Each replacement is a new file: reading it again takes the directory.
  if (read) c.ReadTree(DirOf(target));
}
