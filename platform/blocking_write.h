// Writes to a descriptor that may block: all of it, or within a bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// Writes all of `bytes` to `fd`, waiting as long as the descriptor blocks
// and going on after a signal. False when a write failed: the rest is
// dropped, since there is nobody to tell (standard output or error gone).
bool WriteFully(int fd, std::string_view bytes);

// write(2) on a description that may block, given up after about `ms`: a
// timer's signal cuts the write short. Returns what write returns; EAGAIN
// when nothing went in time.
ssize_t TimedWrite(int fd, const void* p, std::size_t n, int ms);
