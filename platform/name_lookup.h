// Names looked up in a directory as DOS looks them up: ASCII letters match
// in either case, and the exact spelling wins over another.
#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Whether two names are one name to DOS.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// A directory's names, read in one pass ("" is the current directory).
struct DirListing {
  bool opened = false;  // the directory could be opened
  int error = 0;        // errno of the open or of a read that failed; the names read before stay
  std::vector<std::string> names;
};
DirListing ListDirectory(const std::string& dir);

// Calls `f` with the name of each entry of the open directory `fd` ("." and
// ".." too), read a kilobyte at a time: a listing needs no 32 kB buffer,
// which opendir takes from the heap each time and leaves a page of dirtied
// in the middle of it. 0, or the errno of a read that failed.
template <class F>
int for_each_dir_entry(int fd, F&& f) {
  alignas(8) char buf[1024];
  for (;;) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) return errno;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      f(static_cast<const char*>(e->d_name));
      at += e->d_reclen;
    }
  }
}

// The name among `names` that is `name` ignoring case: its exact spelling
// when that is there, else the first other spelling listed; nullptr when
// there is none.
const std::string* FindName(const std::vector<std::string>& names, std::string_view name);
