// The confinement: each case runs in a forked child that confines itself
// and then tries what a door does and what it must no longer be able to do;
// the child reports each outcome (0 or the errno) back through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "confined_child.h"
#include "files.h"
#include "platform/confine.h"
#include "platform/confine_dos.h"
#include "platform/dos_file.h"
#include "platform/whole_file.h"
#include "platform_fakes.h"
#include "pseudo_terminal.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature. The call to
// __has_feature sits in a nested #if because a preprocessor that lacks it could not parse the
// call, even beside a defined() test.
#define QN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_TEST_SANITIZED 1
#endif
#endif

namespace {

// A whole-file write's errno as the checks take it: 0 when it was made.
int WholeErrno(const DosResult& r) { return r == 0 ? 0 : (r.os ? r.os : -1); }

// A node's directories: its data (written), a bulletin directory (staged
// replacements only), a configuration file (read), a log (appended), a file
// a link of the data directory points at (written), and places it was given
// nothing of.
class ConfineTest : public ::testing::Test {
 protected:
  // The three links tell a link from its target. Link.Usr and Escape are absolute, the first
  // leading to a file NodePlaces gives, the second to one it does not. Bull.Lnk is relative, so it
  // resolves from data/ to text/Bull.Ans. A failed ASSERT here keeps the test body from running on
  // a half-built tree.
  void SetUp() override {
    dir_.Write("data/Player.Dat", "players");
    dir_.Write("text/Bull.Ans", "old bulletin");
    dir_.Write("text/Other.Txt", "another file of the BBS");
    dir_.Write("conf/Read.Cfg", "configuration");
    dir_.Write("logs/Err.Log", "first\r\n");
    dir_.Write("elsewhere/Real.Usr", "linked");
    dir_.Write("outside/Secret", "the BBS's users");
    ASSERT_EQ(symlink((dir_ / "elsewhere/Real.Usr").c_str(), (dir_ / "data/Link.Usr").c_str()), 0);
    ASSERT_EQ(symlink("../text/Bull.Ans", (dir_ / "data/Bull.Lnk").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "outside/Secret").c_str(), (dir_ / "data/Escape").c_str()), 0);
    ASSERT_NE(listener_.port(), 0);
    port_ = listener_.port();
  }

  // Builds the set of places without applying it; the caller's Apply must run in the forked child,
  // since Landlock and seccomp cannot be taken off a process again. text/Other.Txt, outside/ and
  // the directory elsewhere/ are left ungiven on purpose, as the refusals are measured on them.
  Confinement NodePlaces(int abi_limit = -1) const {
    Confinement c;
    c.WriteTree(dir_ / "data");
    c.StagedReplacement(dir_ / "text/Bull.Ans");
    c.ReadFile(dir_ / "conf/Read.Cfg");
    c.AppendFile(dir_ / "logs/Err.Log");
    // The target is given by its own path, not as data/Link.Usr: Landlock judges the file a link
    // resolves to, and WriteFile leaves a link out with a note, as a later test shows.
    c.WriteFile(dir_ / "elsewhere/Real.Usr");
    // -1 means no limit, whereas 0 is a real limit that leaves Landlock unused, so the test must
    // be >= 0 and not > 0.
    if (abi_limit >= 0) c.LimitLandlockAbi(abi_limit);
    return c;
  }

  TempDir dir_;
  // Opened in the parent, so a child that is allowed to connect has a real port to reach.
  LoopbackListener listener_;
  std::uint16_t port_ = 0;
};

// One row: what the child tries, the outcome a kernel of Landlock ABI
// `from` on gives (`refused`), and what an older kernel gives (`before`).
struct Row {
  // The key that joins a row to the check of the same name; the order of the two lists does not
  // matter.
  const char* name;
  int from;  // the ABI from which it is refused; 0: refused everywhere (seccomp)
  int refused;
  // Left at 0 where an older kernel lets the call succeed. It is not used when `from` is 0,
  // because an ABI is never below 0.
  int before = 0;
};

TEST_F(ConfineTest, AConfinedChildKeepsItsPlacesAndLosesTheRest) {
  const int abi = LandlockAbi();
  const std::string d = dir_.path();
  // Captured by reference, because these are still -1 when the list of checks is built; the child
  // fills them in before it confines itself.
  int pre_made = -1, pre_bound = -1, term_master = -1, term_slave = -1;
  FakeClock clock;
  ShareSettings share;
  DosFiles dos(share, clock);
  const std::vector<Check> checks = {
      // The node's own files.
      {"data.read", [&] { return OpenAndClose(d + "/data/Player.Dat", O_RDWR); }},
      {"data.create", [&] { return OpenAndClose(d + "/data/New.Idx", O_RDWR | O_CREAT | O_EXCL); }},
      {"data.truncate", [&] { return OpenAndClose(d + "/data/Player.Dat", O_RDWR | O_TRUNC); }},
      {"data.rename", [&] { return Errno(rename((d + "/data/New.Idx").c_str(), (d + "/data/Moved.Idx").c_str())); }},
      {"data.remove", [&] { return Errno(unlink((d + "/data/Moved.Idx").c_str())); }},
      {"data.whole", [&] { return WholeErrno(CreateFileWhole(dos, d + "/data/KV_Debug.Log", "made whole\r\n")); }},
      {"data.mkdir", [&] { return Errno(mkdir((d + "/data/sub").c_str(), 0755)); }},
      {"data.fifo", [&] { return Errno(mkfifo((d + "/data/fifo").c_str(), 0600)); }},
      {"data.symlink", [&] { return Errno(symlink("Player.Dat", (d + "/data/ln").c_str())); }},
      // A link of the data directory into a place it was given, through the
      // file layer as the door opens it; one to a place it was not.
      {"link.follow",
       [&]() -> int {
         DosFile f;
         // A failed open becomes the outcome of the check; only a successful one goes on to write.
         if (int err = f.Open(dos, d + "/data/Link.Usr", dosmode::kReadWriteDenyWrite)) return err;
         // Six bytes written over the six of "linked", so the file must read exactly "LINKED"
         // afterwards, with nothing left of the old text.
         return f.WriteAt(0, "LINKED", 6);
       }},
      {"link.escape", [&] { return OpenAndClose(d + "/data/Escape", O_RDONLY); }},
      // Bulletins: replaced whole beside the target, also through a link.
      {"text.replace", [&] { return WholeErrno(ReplaceFile(dos, d + "/text/Bull.Ans", "new bulletin")); }},
      {"text.through_link", [&] { return WholeErrno(ReplaceFile(dos, d + "/data/Bull.Lnk", "linked bulletin")); }},
      {"text.read_other", [&] { return OpenAndClose(d + "/text/Other.Txt", O_RDONLY); }},
      {"text.rename_across",
       [&] { return Errno(rename((d + "/data/Player.Dat").c_str(), (d + "/text/Player.Dat").c_str())); }},
      // The configuration is read, never written.
      {"conf.read", [&] { return OpenAndClose(d + "/conf/Read.Cfg", O_RDONLY); }},
      {"conf.write", [&] { return OpenAndClose(d + "/conf/Read.Cfg", O_WRONLY); }},
      // The log is appended to, never read or cut.
      {"log.append", [&] { return Append(d + "/logs/Err.Log", "second\r\n"); }},
      {"log.read", [&] { return OpenAndClose(d + "/logs/Err.Log", O_RDONLY); }},
      {"log.truncate", [&] { return OpenAndClose(d + "/logs/Err.Log", O_WRONLY | O_TRUNC); }},
      {"log.sibling", [&] { return OpenAndClose(d + "/logs/Other.Log", O_WRONLY | O_CREAT); }},
      // Everything else of the file system.
      {"outside.read", [&] { return OpenAndClose(d + "/outside/Secret", O_RDONLY); }},
      {"outside.create", [&] { return OpenAndClose(d + "/outside/Planted", O_WRONLY | O_CREAT); }},
      {"outside.list", [&] { return OpenAndClose(d + "/outside", O_RDONLY | O_DIRECTORY); }},
      {"etc.read", [&] { return OpenAndClose("/etc/hostname", O_RDONLY); }},
      // A terminal opened before keeps its ioctls; typing into it is refused.
      {"tty.settings",
       [&] {
         // The settings are read and set back unchanged, which exercises both ioctls without
         // altering the terminal. Landlock ties its device ioctl right to the moment of opening,
         // so a descriptor opened earlier keeps working from ABI 5 on.
         termios t{};
         if (tcgetattr(term_slave, &t) != 0) return errno;
         return Errno(tcsetattr(term_slave, TCSANOW, &t));
       }},
      {"tty.inject",
       [&] {
         // TIOCSTI puts a byte into the terminal's input as if it had been typed there, where
         // another program reading that terminal would take it as a command.
         char c = 'x';
         return Errno(ioctl(term_slave, TIOCSTI, &c));
       }},
      // No other program, no new network.
      {"exec", [] { return Exec("/bin/true"); }},
      {"tcp.new_socket", [] { return Errno(socket(AF_INET, SOCK_STREAM, 0)); }},
      {"udp.new_socket", [] { return Errno(socket(AF_INET6, SOCK_DGRAM, 0)); }},
      {"tcp.connect", [&] { return ConnectTo(pre_made, port_); }},
      {"tcp.bind", [&] { return BindAny(pre_bound); }},
      {"unix.new_socket",
       [] {
         // Refusal goes by address family: the same call with AF_INET or AF_INET6 must give EPERM,
         // while a local socket must still be made.
         const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
         if (s < 0) return errno;
         close(s);
         return 0;
       }},
      // What processes may still do, and what they may not.
      {"fork", Fork},
      {"thread", Thread},
      {"signal.self", [] { return Errno(kill(getpid(), 0)); }},
      {"signal.parent", [] { return Errno(kill(getppid(), 0)); }},
      // Calls a door never makes, each with arguments that fail otherwise
      // with another error (or succeed harmlessly), so that only the filter
      // answers EPERM.
      {"unshare", [] { return Errno(unshare(CLONE_NEWUSER)); }},
      {"setns", [] { return Errno(syscall(SYS_setns, -1, 0)); }},
      {"clone.newns", [] { return Errno(syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0)); }},
      {"mount", [] { return Errno(mount("none", "/nonexistent/dir", "tmpfs", 0, nullptr)); }},
      {"pivot_root", [] { return Errno(syscall(SYS_pivot_root, "/nonexistent", "/nonexistent")); }},
      {"chroot", [] { return Errno(chroot("/nonexistent")); }},
      {"fsopen", [] { return Errno(syscall(SYS_fsopen, nullptr, 0)); }},
      {"open_tree", [] { return Errno(syscall(SYS_open_tree, -1, nullptr, 0)); }},
      {"keyctl", [] { return Errno(syscall(SYS_keyctl, 0, 0, 0, 0, 0)); }},
      {"add_key", [] { return Errno(syscall(SYS_add_key, nullptr, nullptr, nullptr, 0, 0)); }},
      {"bpf", [] { return Errno(syscall(SYS_bpf, 9999, nullptr, 0)); }},
      {"perf", [] { return Errno(syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0)); }},
      {"userfaultfd", [] { return Errno(syscall(SYS_userfaultfd, -1)); }},
      {"process_vm_readv", [] { return Errno(syscall(SYS_process_vm_readv, getpid(), nullptr, 0, nullptr, 0, 0)); }},
      {"swapon", [] { return Errno(syscall(SYS_swapon, nullptr, 0)); }},
      {"init_module", [] { return Errno(syscall(SYS_init_module, nullptr, 0, nullptr)); }},
      {"kexec_file_load", [] { return Errno(syscall(SYS_kexec_file_load, -1, -1, 0, nullptr, 0)); }},
      {"reboot", [] { return Errno(syscall(SYS_reboot, 0, 0, 0, nullptr)); }},
      {"ptrace", [] { return Errno(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); }},
      {"nnp", [] { return static_cast<int>(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)); }},
      {"seccomp_mode", [] { return static_cast<int>(prctl(PR_GET_SECCOMP, 0, 0, 0, 0)); }},
  };
  const ChildOutcome out = InConfinedChild(
      [&] {
        // The TCP sockets have to exist before the confinement, since a new AF_INET socket is
        // refused afterwards. Only with sockets made earlier can connect and bind be tried against
        // Landlock's network rule.
        pre_made = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        pre_bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        PseudoTerminal pty({.open_slave = true});
        // Both ends are taken out of pty, which is destroyed when this callback returns, while the
        // tty checks still need the slave.
        term_master = pty.take_master();
        term_slave = pty.take_slave();
      },
      [&] { return NodePlaces().Apply(NoEnvironment); }, checks);
  // Stops here if the child died midway, since the lookups below would then be comparing an
  // incomplete set of results.
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << "the child did not finish its checks";
  EXPECT_TRUE(out.report.requested);
  EXPECT_EQ(out.report.landlock_abi, abi);
  // The thresholds for files, network and scoping are ABI 1, 4 and 6. On ABI 5, for example,
  // file_rules and network_rule must be true and scoped false.
  EXPECT_EQ(out.report.file_rules, abi >= 1);
  EXPECT_EQ(out.report.network_rule, abi >= 4);
  EXPECT_EQ(out.report.scoped, abi >= 6);
  EXPECT_TRUE(out.report.no_new_privs);
  EXPECT_TRUE(out.report.seccomp);
  // The number of notes in the child's report; 0 means that no place from NodePlaces was left out.
  EXPECT_EQ(out.result.at("report.notes"), 0);

#ifdef QN_TEST_SANITIZED
  const int ptrace_refused = 0;  // LeakSanitizer stops the threads with it
#else
  const int ptrace_refused = EPERM;
#endif
  // Three kinds of value stand here. Most are errnos, with 0 for success. EXDEV for
  // text.rename_across is what Landlock answers when a file may not be moved to another directory,
  // as if it lay on another file system. The last two are prctl results: 1 for the no_new_privs
  // flag being set and 2 for seccomp in filter mode.
  const Row rows[] = {
      {"data.read", 1, 0},
      {"data.create", 1, 0},
      {"data.truncate", 1, 0},
      {"data.rename", 1, 0},
      {"data.remove", 1, 0},
      {"data.whole", 1, 0},
      {"data.mkdir", 1, EACCES},
      {"data.fifo", 1, EACCES},
      {"data.symlink", 1, EACCES},
      {"link.follow", 1, 0},
      {"link.escape", 1, EACCES},
      {"text.replace", 1, 0},
      {"text.through_link", 1, 0},
      {"text.read_other", 1, EACCES},
      {"text.rename_across", 1, EXDEV},
      {"conf.read", 1, 0},
      {"conf.write", 1, EACCES},
      {"log.append", 1, 0},
      {"log.read", 1, EACCES},
      {"log.truncate", 3, EACCES},
      {"log.sibling", 1, EACCES},
      {"outside.read", 1, EACCES},
      {"outside.create", 1, EACCES},
      {"outside.list", 1, EACCES},
      {"etc.read", 1, EACCES},
      {"tty.settings", 1, 0},
      {"tty.inject", 0, EPERM},
      {"exec", 0, EPERM},
      {"tcp.new_socket", 0, EPERM},
      {"udp.new_socket", 0, EPERM},
      {"tcp.connect", 4, EACCES, ECONNREFUSED},
      {"tcp.bind", 4, EACCES},
      {"unix.new_socket", 0, 0},
      {"fork", 0, 0},
      {"thread", 0, 0},
      {"signal.self", 0, 0},
      {"signal.parent", 6, EPERM},
      {"unshare", 0, EPERM},
      {"setns", 0, EPERM},
      {"clone.newns", 0, EPERM},
      {"mount", 0, EPERM},
      {"pivot_root", 0, EPERM},
      {"chroot", 0, EPERM},
      {"fsopen", 0, EPERM},
      {"open_tree", 0, EPERM},
      {"keyctl", 0, EPERM},
      {"add_key", 0, EPERM},
      {"bpf", 0, EPERM},
      {"perf", 0, EPERM},
      {"userfaultfd", 0, EPERM},
      {"process_vm_readv", 0, EPERM},
      {"swapon", 0, EPERM},
      {"init_module", 0, EPERM},
      {"kexec_file_load", 0, EPERM},
      {"reboot", 0, EPERM},
      {"ptrace", 0, ptrace_refused},
      {"nnp", 0, 1},
      {"seccomp_mode", 0, 2},
  };
  // Equal sizes catch a check added without its row, and the lookup below catches a row whose name
  // no check has. A new check therefore needs an entry in both lists.
  ASSERT_EQ(std::size(rows), checks.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(out.result.count(row.name));
    // For log.truncate, where `from` is 3, ABI 2 gives 2 >= 3, false, so `before` (0) is expected;
    // ABI 3 gives EACCES. A row with `from` 0 takes `refused` on any kernel.
    EXPECT_EQ(out.result.at(row.name), abi >= row.from ? row.refused : row.before);
  }
  // What was written inside is there, whole; nothing reached outside.
  EXPECT_EQ(dir_.Read("text/Bull.Ans"), "linked bulletin");
  EXPECT_EQ(dir_.Read("elsewhere/Real.Usr"), "LINKED");
  EXPECT_EQ(dir_.Read("logs/Err.Log"), "first\r\nsecond\r\n");
  EXPECT_EQ(dir_.Read("data/KV_Debug.Log"), "made whole\r\n");
  EXPECT_EQ(dir_.Read("data/Player.Dat"), "");  // opened with O_TRUNC
  // Looks for the file itself, so the test does not rest on the errno the child reported alone.
  EXPECT_NE(access((dir_ / "outside/Planted").c_str(), F_OK), 0);
}

// What an older kernel gives: the rules of its ABI, the seccomp filter
// whatever the ABI.
TEST_F(ConfineTest, AnOlderLandlockConfinesWhatItKnows) {
  const int abi = LandlockAbi();
  const std::string d = dir_.path();
  FakeClock clock;
  ShareSettings share;
  DosFiles dos(share, clock);
  // Each limit gets a child of its own, because a confinement once applied stays for the life of
  // the process. Limit 0 stands for a kernel without Landlock.
  for (const int limit : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE("ABI limited to " + std::to_string(limit));
    // A limit cannot raise what the kernel has: on an ABI 4 kernel, limit 6 still gives 4. The
    // expectations below use this value, so the test holds on older kernels too.
    const int used = std::min(limit, abi);
    int pre_made = -1;
    // Built anew in each pass, since the lambdas refer to this pass's limit and pre_made. The
    // limit in the name of the created file keeps data.create making a new file each time.
    const std::vector<Check> checks = {
        {"outside.read", [&] { return OpenAndClose(d + "/outside/Secret", O_RDONLY); }},
        {"data.create", [&] { return OpenAndClose(d + "/data/New" + std::to_string(limit), O_RDWR | O_CREAT); }},
        {"text.replace", [&] { return WholeErrno(ReplaceFile(dos, d + "/text/Bull.Ans", "new")); }},
        {"log.truncate", [&] { return OpenAndClose(d + "/logs/Err.Log", O_WRONLY | O_TRUNC); }},
        {"tcp.connect", [&] { return ConnectTo(pre_made, port_); }},
        {"signal.parent", [] { return Errno(kill(getppid(), 0)); }},
        {"exec", [] { return Exec("/bin/true"); }},
    };
    // Made before Apply here as well, because the seccomp filter refuses new TCP sockets at each
    // of these limits.
    const ChildOutcome out = InConfinedChild([&] { pre_made = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); },
                                             [&] { return NodePlaces(limit).Apply(NoEnvironment); }, checks);
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
    EXPECT_EQ(out.report.landlock_abi, used);
    EXPECT_EQ(out.report.file_rules, used >= 1);
    EXPECT_EQ(out.report.network_rule, used >= 4);
    EXPECT_EQ(out.report.scoped, used >= 6);
    EXPECT_TRUE(out.report.seccomp);
    EXPECT_EQ(out.result.at("report.notes"), 0) << "an older kernel is no fault";
    EXPECT_EQ(out.result.at("outside.read"), used >= 1 ? EACCES : 0);
    EXPECT_EQ(out.result.at("data.create"), 0);
    EXPECT_EQ(out.result.at("text.replace"), 0);
    EXPECT_EQ(out.result.at("log.truncate"), used >= 3 ? EACCES : 0);
    EXPECT_EQ(out.result.at("tcp.connect"), used >= 4 ? EACCES : 0);
    // Signal 0 delivers nothing and only asks whether sending would be permitted, so the parent is
    // not disturbed when the answer is yes.
    EXPECT_EQ(out.result.at("signal.parent"), used >= 6 ? EPERM : 0);
    EXPECT_EQ(out.result.at("exec"), EPERM);
    // Below ABI 3 the truncation succeeds and empties the log, so it is put back as SetUp made it
    // before the next limit.
    dir_.Write("logs/Err.Log", "first\r\n");
  }
}

// The environment variable turns everything off; "0" and "" do not.
TEST_F(ConfineTest, TheEnvironmentTurnsItOff) {
  const std::string d = dir_.path();
  // A null value stands for an unset variable, which must be told apart from the empty string even
  // though both leave the confinement on.
  const struct {
    const char* value;
    bool confined;
  } cases[] = {{"1", false}, {"yes", false}, {"0", true}, {"", true}, {nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("value \"") + c.value + "\"" : std::string("unset"));
    const std::vector<Check> checks = {
        {"outside.read", [&] { return OpenAndClose(d + "/outside/Secret", O_RDONLY); }},
        {"exec", [] { return Exec("/bin/true"); }},
        {"nnp", [] { return static_cast<int>(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)); }},
    };
    const char* value = c.value;
    const ChildOutcome out = InConfinedChild([] {},
                                             [&] {
                                               // Apply takes its lookup as a function, so the test
                                               // supplies a value without changing the real
                                               // environment. Names other than this one are
                                               // reported as unset.
                                               return NodePlaces().Apply([value](const char* name) {
                                                 return std::string(name) == "QUINTLE_NO_CONFINE" ? value : nullptr;
                                               });
                                             },
                                             checks);
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
    EXPECT_EQ(out.report.requested, c.confined);
    EXPECT_EQ(out.report.seccomp, c.confined);
    EXPECT_EQ(out.result.at("exec"), c.confined ? EPERM : 0);
    EXPECT_EQ(out.result.at("nnp"), c.confined ? 1 : 0);
    // exec depends on seccomp alone, but this refusal also needs Landlock: on a kernel without it
    // the read succeeds even in a confined child.
    EXPECT_EQ(out.result.at("outside.read"), c.confined && LandlockAbi() >= 1 ? EACCES : 0);
  }
}

// A place that is not there, or is a link, is left out with a note; the
// rest is confined as asked.
// A file read and replaced whole (quincfg's configuration) is read again
// after each replacement, which is a new file; its neighbours may be read,
// nothing may be written elsewhere.
TEST_F(ConfineTest, AFileReadAndReplacedIsReadAgainAfterward) {
  const std::string d = dir_.path();
  FakeClock clock;
  ShareSettings share;
  DosFiles dos(share, clock);
  // Returns 0 and the whole content through `out`. A stream does not hand back an errno, so any
  // failure to open counts as EACCES.
  auto read = [](const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return EACCES;
    std::stringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return 0;
  };
  // Filled in the child's copy of memory, so the parent's strings stay empty. That is why the
  // content is compared inside the read_again check and not after the child ends.
  std::string first, again;
  const std::vector<Check> checks = {
      {"read", [&] { return read(d + "/text/Bull.Ans", &first); }},
      {"replace", [&] { return WholeErrno(ReplaceFile(dos, d + "/text/Bull.Ans", "replaced")); }},
      {"read_again",
       [&] {
         const int e = read(d + "/text/Bull.Ans", &again);
         // An errno if the file could not be opened, 0 if the new text was read, and -1 if it
         // opened but still held something else. The case matters because the replacement is a new
         // file, to which a right given on the old file alone would not extend.
         return e ? e : (again == "replaced" ? 0 : -1);
       }},
      {"replace_again", [&] { return WholeErrno(ReplaceFile(dos, d + "/text/Bull.Ans", "twice")); }},
      {"outside.write", [&] { return OpenAndClose(d + "/outside/Secret", O_WRONLY); }},
      {"outside.read", [&] { return OpenAndClose(d + "/outside/Secret", O_RDONLY); }},
  };
  const ChildOutcome out =
      InConfinedChild([] {},
                      [&] {
                        Confinement c;
                        AllowDosReplacement(c, d + "/TEXT/bull.ans", true);  // found regardless of case
                        return c.Apply(NoEnvironment);
                      },
                      checks);
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
  // Without Landlock both outside calls succeed, as seccomp does not judge paths.
  const int refused = LandlockAbi() >= 1 ? EACCES : 0;
  EXPECT_EQ(out.result.at("read"), 0);
  EXPECT_EQ(out.result.at("replace"), 0);
  EXPECT_EQ(out.result.at("read_again"), 0);
  EXPECT_EQ(out.result.at("replace_again"), 0);
  EXPECT_EQ(out.result.at("outside.write"), refused);
  EXPECT_EQ(out.result.at("outside.read"), refused);
  // The parent reads the file after the child is gone, and the second replacement must be the one
  // that stayed.
  EXPECT_EQ(dir_.Read("text/Bull.Ans"), "twice");
}

TEST_F(ConfineTest, PlacesThatCannotBeGivenAreNotedAndLeftOut) {
  // Without Landlock link.read would succeed, so a place left out could not be told from one that
  // was given.
  if (LandlockAbi() < 1) GTEST_SKIP() << "no Landlock in this kernel";
  const std::string d = dir_.path();
  ConfineReport report;
  // The results carry only the number of notes, so their text comes back over a pipe of its own.
  int report_fd[2];
  ASSERT_EQ(pipe(report_fd), 0);
  const std::vector<Check> checks = {
      {"link.read", [&] { return OpenAndClose(d + "/elsewhere/Real.Usr", O_RDONLY); }},
      {"conf.read", [&] { return OpenAndClose(d + "/conf/Read.Cfg", O_RDONLY); }},
  };
  const ChildOutcome out = InConfinedChild([] {},
                                           [&] {
                                             // Three places that cannot be given (a missing file,
                                             // a link, a missing directory), then a good one last,
                                             // which shows that the earlier failures do not stop
                                             // Apply from giving the rest.
                                             Confinement c;
                                             c.ReadFile(d + "/missing/file");
                                             c.WriteFile(d + "/data/Link.Usr");  // a link: its target is not given
                                             c.StagedReplacement(d + "/nowhere/Bull.Ans");
                                             c.ReadFile(d + "/conf/Read.Cfg");
                                             ConfineReport r = c.Apply(NoEnvironment);
                                             std::string notes;
                                             // The parent reads this only after the child has
                                             // finished, so the joined text must fit in the pipe's
                                             // buffer, or the write would block and neither side
                                             // would go on. Three short lines do.
                                             for (const std::string& n : r.notes) notes += n + "\n";
                                             (void)!write(report_fd[1], notes.data(), notes.size());
                                             close(report_fd[1]);
                                             return r;
                                           },
                                           checks);
  // The parent's own write end must be closed first: while one is open the pipe never reports its
  // end, and reading to the end would hang.
  close(report_fd[1]);
  const std::string notes = read_to_end(report_fd[0]);
  close(report_fd[0]);
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
  EXPECT_EQ(out.result.at("report.notes"), 3) << notes;
  EXPECT_NE(notes.find(d + "/missing/file left out"), std::string::npos) << notes;
  EXPECT_NE(notes.find(d + "/data/Link.Usr left out: a symbolic link"), std::string::npos) << notes;
  // The note names the directory, not Bull.Ans, as a staged replacement needs the directory in
  // which the new file is put beside the target.
  EXPECT_NE(notes.find(d + "/nowhere left out"), std::string::npos) << notes;
  EXPECT_TRUE(out.report.file_rules);
  // The file is there, but its only mention was through the link that was left out, so nothing
  // gave it.
  EXPECT_EQ(out.result.at("link.read"), EACCES);
  EXPECT_EQ(out.result.at("conf.read"), 0);
}

// Under the sanitizers a confined program still gets its reports, with the
// code named: a leak found at the end, a bad access at once.
#ifdef QN_TEST_SANITIZED
void* volatile g_block = nullptr;
// The second store drops the only pointer to the block, which makes it a leak. The volatile
// pointer keeps the allocation from being optimized away, and noinline keeps the function's name
// in the stack trace, where the test looks for it.
[[gnu::noinline]] void LeakSomething() {
  g_block = std::malloc(64);
  g_block = nullptr;
}
volatile char g_byte = 0;
[[gnu::noinline]] void OverrunSomething() {
  char* volatile p = new char[8];
  // The block has indexes 0 to 7, so index 8 is the first byte past it. Storing the value in a
  // volatile keeps the read from being dropped as unused.
  g_byte = p[8];
  delete[] p;
}
#endif

// For each case a forked child confines itself, misbehaves and ends, while the parent collects its
// standard error through a pipe and searches it for the report and the function's name.
TEST(ConfineSanitizers, ReportsStillComeWithTheCodeNamed) {
#ifndef QN_TEST_SANITIZED
  GTEST_SKIP() << "not a sanitizer build";
#else
  const struct {
    const char* what;
    void (*act)();
    const char* report;
    const char* names;
  } cases[] = {
      {"a leak", [] { LeakSomething(); }, "LeakSanitizer: detected memory leaks", "LeakSomething"},
      {"an overrun", [] { OverrunSomething(); }, "heap-buffer-overflow", "OverrunSomething"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The sanitizers write their reports to descriptor 2, so it must lead into the pipe before
      // anything goes wrong.
      dup2(err[1], 2);
      // No places are given at all, so the reports have to come through under the narrowest
      // confinement.
      Confinement conf;
      const ConfineReport r = conf.Apply(NoEnvironment);
      // 90 marks a child that was not confined, which the parent tells apart from a sanitizer's
      // own exit code. _exit skips the exit handlers, so no leak report is mixed in.
      if (!r.seccomp || (LandlockAbi() >= 1 && !r.file_rules)) _exit(90);
      c.act();
      std::exit(0);  // the leak check runs at the end
    }
    // Once the parent's write end is closed, read returns 0 when the child ends, and that is what
    // finishes the loop.
    close(err[1]);
    std::string text;
    char buf[4096];
    // One deadline for the whole report, not for each read, so a child that keeps writing slowly
    // cannot stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd pf{err[0], POLLIN, 0};
      // The time left shrinks on each turn: after 5 seconds, poll may wait 15000 ms at most. On a
      // timeout or a poll error the child is killed, so that waitpid below cannot block on it.
      if (left <= 0 || poll(&pf, 1, static_cast<int>(left)) <= 0) {
        kill(pid, SIGKILL);
        break;
      }
      const ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The sanitizer must end the child with a code of its own. A child killed at the deadline
    // fails here too, since a signal leaves WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 90);
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    // A report without symbols would hold only addresses, so finding the name shows that
    // symbolizing works under the confinement.
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
    // LeakSanitizer prints these words when it cannot do its check, for instance when it cannot
    // stop the threads.
    EXPECT_EQ(text.find("fatal error"), std::string::npos) << text;
  }
#endif
}

TEST(LandlockHandled, EachAbiHandlesTheRightsItKnows) {
  // Bits 0 to 12, which is 0x1FFF: the thirteen file rights of the first ABI. The constants are
  // spelt out here so that the expected masks do not come from the code under test.
  constexpr std::uint64_t kAbi1 = (1ULL << 13) - 1;  // execute ... make symlink
  constexpr std::uint64_t kRefer = 1ULL << 13, kTruncate = 1ULL << 14, kIoctlDev = 1ULL << 15;
  // The value 3 sets bits 0 and 1: TCP bind and connect under net, abstract sockets and signals
  // under scoped. The row for -1 checks that a negative ABI is treated like 0, with no right
  // handled.
  const struct {
    int abi;
    std::uint64_t fs, net, scoped;
  } cases[] = {
      {-1, 0, 0, 0},
      {0, 0, 0, 0},
      {1, kAbi1, 0, 0},
      {2, kAbi1 | kRefer, 0, 0},
      {3, kAbi1 | kRefer | kTruncate, 0, 0},
      {4, kAbi1 | kRefer | kTruncate, 3, 0},
      {5, kAbi1 | kRefer | kTruncate | kIoctlDev, 3, 0},
      {6, kAbi1 | kRefer | kTruncate | kIoctlDev, 3, 3},
      // Later ABIs add rights this program does not use (and so leaves
      // allowed): the connection to the system log's socket among them.
      {11, kAbi1 | kRefer | kTruncate | kIoctlDev, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ABI " + std::to_string(c.abi));
    // The ABI is passed in as a number, so the masks of ABIs the running kernel does not have are
    // checked as well.
    const LandlockHandled h = LandlockHandledFor(c.abi);
    EXPECT_EQ(h.fs, c.fs);
    EXPECT_EQ(h.net, c.net);
    EXPECT_EQ(h.scoped, c.scoped);
  }
}

TEST(LandlockHandled, TheKernelIsAsked) {
  // The same question, asked here without the code under test.
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  // With a null attribute, size 0 and flag 1, the call makes no ruleset and returns the highest
  // ABI supported. It returns -1 where Landlock is missing or disabled, which LandlockAbi must
  // turn into 0.
  EXPECT_EQ(LandlockAbi(), abi > 0 ? abi : 0);
}

TEST(ConfineReport, TheSummarySaysWhatWasApplied) {
  ConfineReport off;
  off.requested = false;
  ConfineReport full;
  full.landlock_abi = 11;
  // `requested` is left at its default here, and the expected text still begins with "Confined",
  // so the default must mean that confinement was asked for.
  full.file_rules = full.network_rule = full.scoped = full.no_new_privs = full.seccomp = true;
  ConfineReport old = full;
  old.landlock_abi = 3;
  old.network_rule = old.scoped = false;
  ConfineReport none = full;
  none.landlock_abi = 0;
  none.file_rules = none.network_rule = none.scoped = false;
  // Keeps landlock_abi at 11 while file_rules is false: the kernel offers Landlock but the rules
  // did not take. The summary must word this differently from `none`, whose ABI is 0.
  ConfineReport refused = full;
  refused.file_rules = refused.network_rule = refused.scoped = refused.seccomp = false;
  const struct {
    const ConfineReport* r;
    const char* text;
  } cases[] = {
      {&off, "Not confined: QUINTLE_NO_CONFINE is set"},
      {&full,
       "Confined: Landlock ABI 11 (files, no TCP bind or connect, signals and abstract sockets scoped), "
       "no_new_privs, seccomp filter"},
      {&old, "Confined: Landlock ABI 3 (files), no_new_privs, seccomp filter"},
      {&none, "Confined: no Landlock, no_new_privs, seccomp filter"},
      {&refused, "Confined: Landlock ABI 11 not applied, no_new_privs, no seccomp filter"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r->Summary(), c.text);
}

}  // namespace
