// Names looked up in a directory ignoring ASCII case.
#include "platform/name_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Independent of the locale: bytes outside a to z, accented letters among them, must match
// exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

DirListing ListDirectory(const std::string& dir) {
  DirListing l;
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    l.error = errno;
    return l;
  }
  l.opened = true;
  // A read that fails leaves opened true, so only error 0 means the list is whole.
  l.error = for_each_dir_entry(fd, [&](const char* name) { l.names.emplace_back(name); });
  close(fd);
  return l;
}

// The result points into `names` and lasts only while that vector is unchanged.
const std::string* FindName(const std::vector<std::string>& names, std::string_view name) {
  const std::string* found = nullptr;
  for (const std::string& n : names) {
    if (n == name) return &n;
    // Only remembered, since the exact spelling may come later: "FOO" among "Foo", "FOO" gives the
    // second.
    if (!found && SameNameIgnoringCase(n, name)) found = &n;
  }
  return found;
}
