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

// read(2) (recv(2) for a socket) on a blocking description, cut short by
// a timer's signal once `ms` have passed: what read returns, with EINTR
// for the time being up or any other signal. A key wait costs this one
// system call instead of a poll and a read. The timer is set again only
// when a wait ends at another moment than the last one did, so the waits
// for the keys of one five-second slot share one setting.
ssize_t read_within(int fd, void* buf, std::size_t n, int ms, bool socket);
