// DOS names on Linux: "\" and "/" separate, a drive prefix names no place
// here, each part that exists is found ignoring case (by the look-up in
// name_lookup.h), and a directory search matches "*" and "?" in the last
// part as DOS does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// What stood in the way of finding a name's spelling: a listing that
// failed (err, the directory and the part looked for), or a directory that
// may be searched but never read, where only the spelling given can be had
// (hidden).
struct NameTrouble {
  int err = 0;
  std::string dir;
  std::string part;
  bool hidden = false;
};

// Asked before a directory is listed for a name's spelling: a non-zero
// errno makes that listing fail with it (the file layer's test seam).
using ListFault = std::function<int(const std::string& dir)>;

// The path on disk for a DOS name. A part that does not exist keeps the
// spelling given; *trouble tells what kept a part from being looked for.
std::string ResolveDosName(std::string_view dos_name, NameTrouble* trouble, const ListFault& fault = {});

// A directory search with every attribute: files and directories count,
// "*" and "?" match in the last part, case is ignored.
bool DosNameExists(std::string_view dos_name);

// A path made absolute for a diagnostic, without looking it up again.
std::string AbsolutePath(const std::string& path);

namespace dospath {
// `part` under `dir` ("" is the current directory).
std::string Join(const std::string& dir, const std::string& part);
// The directory of `path`: "" for a bare name, "/" for one at the root.
std::string DirOf(const std::string& path);
// The working directory, or "" when it cannot be had.
std::string CurrentDirectory();
}  // namespace dospath
