/*
 * Works out a mode without creating anything: the process's umask, then how much of it the
 * directory lets count.
 */
#include "platform/new_file_mode.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// The umask, read without changing it where the kernel tells it.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  // umask tells the old mask only by setting a new one, so the next call puts it back.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

mode_t NewFileMode(const std::string& dir) {
  const mode_t mask = CurrentUmask();
  struct stat st {};
  const bool shared = stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID);
  // Umask 022 gives 0644, but in a shared directory only 022 & 007 = 02 counts, leaving 0664.
  return 0664 & ~(shared ? mask & 0007 : mask);
}
