// Several real processes acting at the same moment, for the tests of what
// nodes share.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "fakes.h"

// Nodes that all act at the same moment: every child process waits on a
// pipe that the parent then closes, runs `act` once on a door of its own
// and ends 0 unless the act raised a program end or an exception.
inline void NodesAtOnce(int nodes, const std::function<void(Door&, int)>& act) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int n = 1; n <= nodes; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      Rig node;
      int rc = 0;
      try {
        act(node.door, n);
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}
