// Whole-file writes that a crash cannot tear: a temporary file in the same
// directory, synced, then renamed over the old one (or linked in where
// there was none), keeping the old file's mode, owner and group.
#pragma once

#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_files.h"

// Replaces a whole file so that a crash at any moment leaves the old or the
// new content and readers never see half of it. What is replaced is what
// the name points at: a symbolic link (chain) is written through to its
// target, staged beside the target; a device, FIFO or other file that is
// not a regular one is written in place (a FIFO without a reader fails at
// once, one whose reader stops taking gives up after 5 s, or within the
// grace after a hang-up), never renamed over or removed. A name too long to
// leave room for a writer's mark is staged under a shortened one. The
// steps go through the seam of `dos`.
DosResult ReplaceFile(DosFiles& dos, std::string_view dos_name, std::string_view content);
// Creates a file that is not there yet with its whole content at once, so
// nobody ever finds it empty or half written; a file of that name made by
// someone else meanwhile, or anything else already at the name or its link
// target, is left as it is (*existed tells). A new file gets NewFileMode.
DosResult CreateFileWhole(DosFiles& dos, std::string_view dos_name, std::string_view content, bool* existed = nullptr);
