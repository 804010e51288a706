/*
 * Gives a test a directory of its own under /tmp and plain whole-file helpers. A TempDir changes
 * the current directory of the whole process, so nested ones must end in reverse order for each to
 * return to where it began. Its constructor and Write throw on failure, while the free WriteFile
 * returns silently when the file cannot be opened.
 */
#include "files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Removes a tree whatever its modes (a test may have taken a directory's
// permissions away).
void Remove(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is itself unlinked and its target stays
  // untouched.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Listing and emptying a directory needs its permissions back first.
    chmod(path.c_str(), 0755);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") Remove(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
  old_ = cwd;
  char tmpl[] = "/tmp/qn_test_XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

TempDir::~TempDir() {
  // Leaves the directory before removing it; if the old one is gone, the temporary tree stays.
  if (chdir(old_.c_str()) != 0) return;
  Remove(path_);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::string full = *this / name;
  // The search starts after the temporary directory's own path. For a/b/c.txt it makes a, then
  // a/b; mkdir's failure on one that exists is ignored.
  for (std::size_t p = full.find('/', path_.size() + 1); p != std::string::npos; p = full.find('/', p + 1))
    mkdir(full.substr(0, p).c_str(), 0755);
  FILE* f = std::fopen(full.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + full);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(*this / name, "<missing>"); }

bool TempDir::Has(const std::string& name) const {
  struct stat st {};
  return stat((*this / name).c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path, const std::string& if_missing) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return if_missing;
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
