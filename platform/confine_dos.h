// Places of files named the way the DOS layer names them: case ignored,
// "\" a separator, a drive letter dropped, and the links this process may
// follow followed, as DosFile, ReplaceFile and CreateFileWhole will. Where
// a part of a name is found only by ignoring its case, the directory it is
// looked up in may be listed, so the name finds the same file once the
// program is confined.
#pragma once

#include <string_view>

#include "platform/confine.h"

// A file opened, created and written where it is (a data file, a log): the
// file the name ends at or, while that is not there, the directory it would
// be made in.
void AllowDosFile(Confinement& c, std::string_view dos_name);
// A file replaced whole: the directory of the file the name ends at, for
// the copy staged there; a device or FIFO, written in place, gets only
// itself. With `read`, the file may be read as well, before and after it
// is replaced (so the files of its directory may be read).
void AllowDosReplacement(Confinement& c, std::string_view dos_name, bool read = false);
