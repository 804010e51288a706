// The permissions of a file the file layer creates: what the umask leaves
// of 0664, and in a directory with the set-group-ID bit, which its group
// shares, writable by that group whatever the umask says of it.
#pragma once

#include <sys/types.h>

#include <string>

// The permissions for a new file in `dir` ("" is the current directory),
// also for files made beside it by other means.
mode_t NewFileMode(const std::string& dir);
