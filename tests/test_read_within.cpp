// A read bounded by the wake timer: it ends at its time, and its timer never
// outlives it to cut short a later call of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/blocking_write.h"

namespace {

TEST(ReadWithin, ItsTimerNeverCutsShortALaterCall) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  // Data there: the read returns at once, long before its 20 ms.
  ASSERT_EQ(write(p[1], "k", 1), 1);
  char c = 0;
  ASSERT_EQ(read_within(p[0], &c, 1, 20, false), 1);
  EXPECT_EQ(c, 'k');
  // A wait past the read's time on a silent pipe runs to its own end.
  pollfd w{p[0], POLLIN, 0};
  const int r = poll(&w, 1, 80);
  EXPECT_EQ(r, 0) << (r < 0 && errno == EINTR ? "cut short by the read's timer" : "");
  // Nothing there: the read ends at its time, interrupted.
  errno = 0;
  EXPECT_EQ(read_within(p[0], &c, 1, 20, false), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(poll(&w, 1, 80), 0) << "a timed-out read leaves no timer either";
  close(p[0]);
  close(p[1]);
}

}  // namespace
