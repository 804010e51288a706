// The static door's name lookups, kept to the C library's own services,
// still answer: users from the passwd file, a user no file lists not
// found, hosts from /etc/hosts and ports from /etc/services. Each case in a
// child, since the setting holds for the whole process.
#include <gtest/gtest.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/name_services.h"

namespace {

// 0 when `check` holds in a child that kept its lookups built in.
int InChild(const std::function<bool()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    KeepNameServicesBuiltIn();
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

bool UserIs(uid_t uid, const char* want) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) != 0) return false;
  return want ? found && std::string(found->pw_name) == want : found == nullptr;
}

TEST(NameServices, BuiltInOnesStillAnswer) {
  EXPECT_EQ(InChild([] { return UserIs(0, "root"); }), 0) << "root from the passwd file";
  EXPECT_EQ(InChild([] {
              uid_t unlisted = 54321;
              while (getpwuid(unlisted) != nullptr) ++unlisted;
              return UserIs(unlisted, nullptr);
            }),
            0)
      << "a user no file lists: not found, no crash";
  EXPECT_EQ(InChild([] {
              addrinfo hints{};
              hints.ai_socktype = SOCK_STREAM;
              addrinfo* found = nullptr;
              const int e = getaddrinfo("localhost", "telnet", &hints, &found);
              if (found) freeaddrinfo(found);
              return e == 0;
            }),
            0)
      << "localhost from /etc/hosts, the port from /etc/services";
}

}  // namespace
