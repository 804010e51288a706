// The mapped file and its guard: a bus error while reading it jumps back
// out of the read.
#include "game/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos_error.h"

namespace {

// Where a bus error inside a guarded read goes back to; a signal handler
// reaches nothing else.
sigjmp_buf* g_bus_return = nullptr;

void OnBusError(int sig) {
  if (g_bus_return) siglongjmp(*g_bus_return, 1);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
}

int MappedFile::Map(int fd, std::uint64_t size) {
  if (size == 0) return 0;
  if (size > SIZE_MAX) return EFBIG;
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return errno;
  data_ = static_cast<const std::uint8_t*>(p);
  size_ = size;
  return 0;
}

int MappedFile::GuardedRead(void (*fn)(void*), void* arg) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = OnBusError;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &old) != 0) {
    fn(arg);
    return 0;
  }
  sigjmp_buf back;
  if (sigsetjmp(back, 1) != 0) {
    g_bus_return = nullptr;
    sigaction(SIGBUS, &old, nullptr);
    return doserr::kReadPastEof;
  }
  g_bus_return = &back;
  fn(arg);
  g_bus_return = nullptr;
  sigaction(SIGBUS, &old, nullptr);
  return 0;
}
