// The test binary's main: GoogleTest, plus a guard around every test for
// what lives in the process rather than in a test's objects. ctest runs one
// test per process, but the binary also runs all of them in one process, in
// any order; a test must then leave the process as it found it.
//
// The guard fails a test that leaves behind what a test changes itself (the
// current directory, the environment, the umask, a child process), and then
// restores it, so one fault is not blamed on the tests after it. What the
// product's code keeps process-wide (the hang-up flags, the signal handlers
// it installs) is put back to the start's without failing anyone: a test
// cannot help the product setting it. The diagnostics and the file layer's
// seam are on objects a test owns (DiagCapture, a DosFiles); diagnostics of
// a test still in use after it fails it.
//
// Under ctest each test is told its labels (QN_TEST_LABELS); one without
// `e2e` fails when it started a process, so that the labels stay right as
// tests are added (tests/CMakeLists.txt says how they are given).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/signals.h"

namespace {

std::atomic<long> g_forks{0};

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::sort(env.begin(), env.end());
  return env;
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

mode_t CurrentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

// Children's page faults grow with every child reaped: a process started and
// waited for within the test.
long ChildrenFaults() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_minflt + u.ru_majflt;
}

// The signals whose handling a child inherits or a test depends on.
constexpr std::array kSignals = {SIGHUP,  SIGINT,  SIGTERM, SIGPIPE, SIGALRM,
                                 SIGCHLD, SIGUSR1, SIGUSR2, SIGTTOU, SIGTTIN};

class ProcessStateGuard final : public testing::EmptyTestEventListener {
 public:
  ProcessStateGuard() : cwd_(CurrentDirectory()), env_(Environment()), umask_(CurrentUmask()) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &actions_[i]);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
    const char* labels = std::getenv("QN_TEST_LABELS");
    labels_known_ = labels != nullptr;
    e2e_ = labels && std::strstr(labels, "e2e") != nullptr;
  }

  void OnTestStart(const testing::TestInfo&) override {
    forks_ = g_forks.load();
    faults_ = ChildrenFaults();
  }

  void OnTestEnd(const testing::TestInfo&) override {
    if (CurrentDirectory() != cwd_) {
      ADD_FAILURE() << "the test left the current directory at " << CurrentDirectory() << ", not " << cwd_;
      if (chdir(cwd_.c_str()) != 0) std::abort();
    }
    if (Environment() != env_) {
      ADD_FAILURE() << "the test left the environment changed";
      RestoreEnvironment();
    }
    if (CurrentUmask() != umask_) {
      ADD_FAILURE() << "the test left the umask at " << std::oct << CurrentUmask();
      umask(umask_);
    }
    // A child still running or not yet reaped outlives its test.
    int status = 0;
    pid_t left;
    while ((left = waitpid(-1, &status, WNOHANG)) > 0)
      ADD_FAILURE() << "the test did not wait for its child process " << left;
    if (left == 0) ADD_FAILURE() << "the test left a child process running";
    if (labels_known_ && !e2e_ && (g_forks.load() != forks_ || ChildrenFaults() != faults_))
      ADD_FAILURE() << "the test started a process, so it is an e2e test: add its suite to QN_E2E_SUITES "
                       "(or its file to QN_E2E_FILES) in tests/CMakeLists.txt";

    if (&CurrentDiagnostics() != diag_)
      ADD_FAILURE() << "the test left diagnostics of its own in use (a DiagnosticsInUse that outlived it)";

    // The product's process-wide state, as at the start.
    SetSignalHangup(false);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &actions_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  void RestoreEnvironment() {
    for (const std::string& v : Environment()) unsetenv(v.substr(0, v.find('=')).c_str());
    for (const std::string& v : env_) {
      const std::size_t eq = v.find('=');
      setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
    }
  }

  const std::string cwd_;
  const std::vector<std::string> env_;
  const mode_t umask_;
  Diagnostics* const diag_ = &CurrentDiagnostics();  // the program's own
  std::array<struct sigaction, kSignals.size()> actions_{};
  sigset_t mask_{};
  bool labels_known_ = false;
  bool e2e_ = false;
  long forks_ = 0;
  long faults_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  pthread_atfork(
      nullptr, [] { ++g_forks; }, nullptr);
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
  return RUN_ALL_TESTS();
}
