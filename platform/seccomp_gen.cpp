// Build tool: the confinement's system-call filter, made with libseccomp
// and written out as BPF for confine.cpp to load. Made once at build time
// rather than at every start: libseccomp takes longer to make a filter than
// the rest of a door's start-up, and the program then needs no libseccomp.
//   seccomp_gen OUTPUT
// writes two filters: the programs' own, and the sanitizer builds' (the
// same with ptrace left to LeakSanitizer).
#include <linux/filter.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "seccomp_gen: %s\n", what.c_str());
  std::exit(1);
}

scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) { return {arg, op, a, b}; }

// A rule; a system call this architecture or libseccomp does not know is
// left out.
void Refuse(scmp_filter_ctx ctx, const char* name, int err, std::initializer_list<scmp_arg_cmp> args = {}) {
  const int nr = seccomp_syscall_resolve_name(name);
  if (nr == __NR_SCMP_ERROR) return;
  const int rc = seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(static_cast<std::uint16_t>(err)), nr,
                                        static_cast<unsigned>(args.size()), args.begin());
  if (rc != 0 && rc != -EDOM) Fail(std::string("rule for ") + name + ": " + std::strerror(-rc));
}

// The system calls a door never makes: running another program, looking
// into or changing other processes, mounts, kernel keyrings, BPF, modules
// and the like. A refused call fails with EPERM, so the program reports an
// error rather than dying.
std::vector<sock_filter> Filter(bool sanitized) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) Fail("seccomp_init");
  // A call in another architecture's numbering (int 0x80, x32) is refused
  // the same way rather than killing.
  if (seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0) Fail("bad-architecture action");
  // A tree rather than a list: the kernel runs the filter for every system
  // call number when it loads it, and a tree is a short path for each.
  if (seccomp_attr_set(ctx, SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0) Fail("binary tree");
  for (const char* name :
       {"execve",           "execveat",      "process_vm_readv", "process_vm_writev", "mount",        "umount2",
        "pivot_root",       "chroot",        "move_mount",       "open_tree",         "fsmount",      "fsopen",
        "fspick",           "mount_setattr", "keyctl",           "add_key",           "request_key",  "bpf",
        "perf_event_open",  "kexec_load",    "kexec_file_load",  "init_module",       "finit_module", "delete_module",
        "swapon",           "swapoff",       "reboot",           "userfaultfd",       "unshare",      "setns",
        "open_by_handle_at"})
    Refuse(ctx, name, EPERM);
  // LeakSanitizer stops the threads with ptrace at the end.
  if (!sanitized) Refuse(ctx, "ptrace", EPERM);
  // No new user namespace through clone, the one a process without
  // privileges may make (and in it all the others). clone3 passes its
  // flags in memory, out of the filter's sight: it answers "not
  // implemented", and the C library falls back to clone.
  Refuse(ctx, "clone", EPERM, {Arg(0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER)});
  Refuse(ctx, "clone3", ENOSYS);
  // Typing into a terminal's input, or into the console's selection.
  for (const unsigned long request : {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)})
    Refuse(ctx, "ioctl", EPERM, {Arg(1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFUL, request)});
  // New sockets only for local ones (the system log): the line is open,
  // and on a kernel without Landlock's TCP rules this is what keeps the
  // program from connecting or listening.
  Refuse(ctx, "socket", EPERM, {Arg(0, SCMP_CMP_NE, AF_UNIX)});

  const int fd = memfd_create("seccomp_gen", MFD_CLOEXEC);
  if (fd < 0) Fail(std::string("memfd_create: ") + std::strerror(errno));
  if (int rc = seccomp_export_bpf(ctx, fd)) Fail(std::string("export: ") + std::strerror(-rc));
  seccomp_release(ctx);
  const off_t size = lseek(fd, 0, SEEK_END);
  std::vector<sock_filter> prog(static_cast<std::size_t>(size) / sizeof(sock_filter));
  if (size <= 0 || pread(fd, prog.data(), static_cast<std::size_t>(size), 0) != size) Fail("reading the filter back");
  close(fd);
  return prog;
}

void Write(std::ofstream& out, const char* name, const std::vector<sock_filter>& prog) {
  out << "inline constexpr sock_filter " << name << "[] = {\n";
  for (const sock_filter& f : prog)
    out << "    {0x" << std::hex << f.code << ", " << std::dec << static_cast<unsigned>(f.jt) << ", "
        << static_cast<unsigned>(f.jf) << ", 0x" << std::hex << f.k << std::dec << "},\n";
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: seccomp_gen OUTPUT");
  const std::string path = argv[1], temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "// Made by seccomp_gen at build time; the rules are in seccomp_gen.cpp.\n"
           "#pragma once\n\n#include <linux/filter.h>\n\n";
    Write(out, "kSeccompFilter", Filter(false));
    Write(out, "kSeccompFilterSanitized", Filter(true));
    if (!out) Fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot write " + path);
  return 0;
}
