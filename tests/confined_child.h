// A child process that confines itself and reports what it could still do:
// each check's outcome (0 or the errno) comes back through a pipe, with the
// confinement's report.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/confine.h"

// 0 when the call succeeded, else its errno.
inline int Errno(long rc) { return rc < 0 ? errno : 0; }

inline int OpenAndClose(const std::string& path, int flags, mode_t mode = 0644) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

inline int Append(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
  close(fd);
  return e;
}

// Runs a program in a child of the child: the errno of a refused exec, 0
// when the program ran.
inline int Exec(const char* program) {
  const pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>(program), nullptr};
    execv(program, argv);
    _exit(100 + errno);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code >= 100 ? code - 100 : (code == 0 ? 0 : -1);
}

inline int ConnectTo(int fd, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Errno(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

inline int BindAny(int fd) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Errno(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

inline int Thread() {
  pthread_t t;
  if (int e = pthread_create(
          &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr))
    return e;
  return pthread_join(t, nullptr);
}

inline int Fork() {
  const pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) _exit(0);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

struct Check {
  std::string name;
  std::function<int()> act;  // 0 or the errno
};

// What came back from the child: each check's outcome by name, the report
// of Apply, and how the child ended.
struct ChildOutcome {
  std::map<std::string, int> result;
  ConfineReport report;
  int status = -1;
};

// Forks; the child runs `before`, then `confine`, then every check, and
// writes one line per outcome to the pipe. Bounded: a child that does not
// finish within the bound is killed and the test fails.
inline ChildOutcome InConfinedChild(const std::function<void()>& before, const std::function<ConfineReport()>& confine,
                                    const std::vector<Check>& checks) {
  ChildOutcome out;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return out;
  const pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    close(p[0]);
    before();
    const ConfineReport r = confine();
    std::ostringstream s;
    s << "report.requested " << r.requested << "\nreport.abi " << r.landlock_abi << "\nreport.files " << r.file_rules
      << "\nreport.net " << r.network_rule << "\nreport.scoped " << r.scoped << "\nreport.nnp " << r.no_new_privs
      << "\nreport.seccomp " << r.seccomp << "\nreport.notes " << r.notes.size() << "\n";
    for (const Check& c : checks) s << c.name << " " << c.act() << "\n";
    const std::string text = s.str();
    const bool ok = write(p[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(ok ? 0 : 1);
  }
  close(p[1]);
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd pf{p[0], POLLIN, 0};
    if (left <= 0 || poll(&pf, 1, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  waitpid(pid, &out.status, 0);
  std::istringstream in(text);
  std::string name;
  int value = 0;
  while (in >> name >> value) out.result[name] = value;
  out.report.requested = out.result["report.requested"] != 0;
  out.report.landlock_abi = out.result["report.abi"];
  out.report.file_rules = out.result["report.files"] != 0;
  out.report.network_rule = out.result["report.net"] != 0;
  out.report.scoped = out.result["report.scoped"] != 0;
  out.report.no_new_privs = out.result["report.nnp"] != 0;
  out.report.seccomp = out.result["report.seccomp"] != 0;
  return out;
}

// An environment without the variable that turns confinement off.
inline const char* NoEnvironment(const char*) { return nullptr; }

// A TCP listener on the loopback of the test: a confined child must not
// reach it.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || BindAny(fd_) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // 0 when the listener could not be made.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};
