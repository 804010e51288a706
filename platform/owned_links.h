// Symbolic links: the last part of a name is followed through a link only
// when the link belongs to this process's effective user or to root (the
// rule the kernel applies in sticky directories, applied everywhere), so a
// link another user planted never redirects a write. And what the file
// layer opens is a regular file, never waited for.
#pragma once

#include <string>

#include "platform/dos_error.h"

// Where `path` ends once the links this process may follow are followed
// (the path itself when it is no link): 0, or error 5, final, for a link it
// may not follow, told to the diagnostics unless `quiet`.
DosResult FinalTarget(const std::string& path, std::string* target, bool quiet = false);

// open(2) of a regular file (flags as open takes them) that follows links
// of the last part only as FinalTarget does: each link is opened with
// O_NOFOLLOW, so nothing swapped in between the check and the open is
// followed unchecked. With O_CREAT a file that is not there is made
// (O_EXCL, so this process knows it made it) with NewFileMode. The open
// never waits (a FIFO or a line without carrier would hold it), and what is
// not a regular file is refused with error 5, final: looked at before the
// open so a device is not even opened, and checked again on what was
// opened. For a FIFO, a device or a socket *refusal is the sysop's report
// (a directory's reason is the system's own, EISDIR), left to the caller
// to tell, since every retry of one open meets it again.
DosResult OpenFollowingOwnLinks(const std::string& path, int flags, int* fd, std::string* refusal);
