// The sysop's diagnostics on standard error: held until it is known whether
// standard error is the caller's line, then written at once, at the end, or
// never; one line each under the program's name. Each case runs in a child
// of its own, with its standard error a pipe read here, since naming the
// program is for the whole process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "platform/diag.h"

namespace {

struct ChildRun {
  std::string err;  // what came on its standard error
  int code = -1;
};

// Runs `body` in a child whose standard error is a pipe; its exit code is
// what `body` returns.
ChildRun InChild(const std::function<int()>& body) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    _exit(body());
  }
  close(p[1]);
  // Read once the child is gone, so that a full pipe stays full for it;
  // what a case writes is far less than a pipe holds.
  ChildRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = read_to_end(p[0]);
  close(p[0]);
  return run;
}

// A mark written straight to standard error: what a test sees before it
// was written before the mark.
void Mark() { (void)!write(2, "|", 1); }

}  // namespace

TEST(DiagStandardError, WhatComesBeforeTheLineIsKnownWaitsForIt) {
  const struct {
    const char* what;
    std::function<void()> body;
    std::string want;
  } cases[] = {
      {"settled on standard error: what was held first, then at once",
       [] {
         Diag("no drop file");
         Diag("second");
         Mark();
         DiagSetStderr(DiagStderr::kWrite);
         Diag("third");
         Mark();
       },
       "|quintle: no drop file\nquintle: second\nquintle: third\n|"},
      {"settled on the caller's line: nothing, not even at the end",
       [] {
         Diag("held");
         DiagSetStderr(DiagStderr::kNever);
         Diag("later");
         DiagEnd(true);
         Diag("after the end");
       },
       ""},
      {"the sysop's screen is there: after the end, then at once",
       [] {
         DiagSetStderr(DiagStderr::kAtEnd);
         Diag("during");
         Mark();
         DiagEnd(false);
         Diag("after the end");
       },
       "|quintle: during\nquintle: after the end\n"},
      {"an early end where standard error cannot be the caller's",
       [] {
         Diag("no drop file");
         Mark();
         DiagEnd(true);
       },
       "|quintle: no drop file\n"},
      {"an early end where it may be the caller's",
       [] {
         Diag("no drop file");
         DiagEnd(false);
         Diag("after the end");
       },
       ""},
      {"a message whose copy the caller writes itself",
       [] {
         DiagSetStderr(DiagStderr::kWrite);
         Diag("only logged", false);
       },
       ""},
      {"control characters never reach the terminal as such",
       [] {
         DiagSetStderr(DiagStderr::kWrite);
         Diag("Ann\x1b[2J\r\nSmith\x7f");
       },
       "quintle: Ann?[2J??Smith?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildRun run = InChild([&] {
      DiagOpen("quintle");
      c.body();
      return 0;
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, c.want);
  }
}

TEST(DiagStandardError, TheSinkTakesTheMessagesAndStandardErrorItsCopy) {
  const ChildRun run = InChild([] {
    Diagnostics diag;
    DiagnosticsInUse in_use(diag);
    DiagOpen("quincfg");
    int taken = 0;
    diag.set_sink([&](std::string_view m) { taken += m.find("Permission denied") != std::string_view::npos; });
    DiagSetStderr(DiagStderr::kWrite);
    Diag("quintle.cfg (/var/games/quintle/quintle.cfg) cannot be opened: Permission denied");
    return taken == 1 ? 0 : 1;
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "quincfg: quintle.cfg (/var/games/quintle/quintle.cfg) cannot be opened: Permission denied\n");
}

TEST(DiagStandardError, NothingWithoutAProgramName) {
  const ChildRun run = InChild([] {
    DiagSetStderr(DiagStderr::kWrite);
    Diag("a library user");
    DiagEnd(true);
    return 0;
  });
  EXPECT_EQ(run.err, "");
}

// Started with descriptor 2 closed, the program's first file takes that
// number: diagnostics must never go into it.
TEST(DiagStandardError, AStandardErrorClosedAtTheStartIsNeverWritten) {
  char tmpl[] = "/tmp/qn_diag_XXXXXX";
  const int keep = mkstemp(tmpl);
  ASSERT_GE(keep, 0);
  close(keep);
  const std::string path = tmpl;
  const ChildRun run = InChild([&] {
    close(2);
    DiagOpen("quintle");
    const int file = open(path.c_str(), O_WRONLY | O_APPEND);
    if (file != 2) return 2;
    DiagSetStderr(DiagStderr::kWrite);
    Diag("would land in the file");
    DiagEnd(true);
    return 0;
  });
  EXPECT_EQ(run.code, 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  unlink(path.c_str());
}

// A reader of standard error that has stopped (a BBS daemon's full pipe)
// costs a bounded wait, not the visit.
TEST(DiagStandardError, AReaderThatTakesNothingHoldsNothingUp) {
  const ChildRun run = InChild([] {
    // Fill the pipe through a description of our own, leaving standard
    // error's blocking as the program finds it.
    const int fill = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK);
    if (fill < 0) return 3;
    const std::string junk(4096, 'x');
    while (write(fill, junk.data(), junk.size()) > 0) {
    }
    close(fill);
    DiagOpen("quintle");
    DiagSetStderr(DiagStderr::kWrite);
    const auto start = std::chrono::steady_clock::now();
    // One bounded wait for the lot, not one for each.
    for (int i = 0; i < 20; ++i) Diag("nobody reads this");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return took < 2000 ? 0 : 1;
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err.find("quintle:"), std::string::npos) << "the full pipe took nothing more";
}

// Diagnostics put in use are the ones a message goes to while they live;
// the ones before them are back after, so nothing of a test stays behind.
TEST(DiagInUse, TheOnesBeforeAreBackAfter) {
  Diagnostics* const program = &CurrentDiagnostics();
  std::vector<std::string> outer_lines, inner_lines;
  {
    Diagnostics outer;
    outer.set_sink([&](std::string_view m) { outer_lines.emplace_back(m); });
    DiagnosticsInUse outer_in_use(outer);
    Diag("one");
    {
      Diagnostics inner;
      inner.set_sink([&](std::string_view m) { inner_lines.emplace_back(m); });
      DiagnosticsInUse inner_in_use(inner);
      Diag("two");
    }
    Diag("three");
  }
  EXPECT_EQ(outer_lines, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(inner_lines, std::vector<std::string>{"two"});
  EXPECT_EQ(&CurrentDiagnostics(), program);
}
