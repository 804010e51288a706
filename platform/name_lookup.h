// Names looked up in a directory as DOS looks them up: ASCII letters match
// in either case, and the exact spelling wins over another.
#pragma once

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

// The name among `names` that is `name` ignoring case: its exact spelling
// when that is there, else the first other spelling listed; nullptr when
// there is none.
const std::string* FindName(const std::vector<std::string>& names, std::string_view name);
