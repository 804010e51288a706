// Files of a test: a temporary directory that is the current one while it
// lives, and whole files read, written and listed.
#pragma once

#include <string>
#include <vector>

// A fresh temporary directory that is the current directory while it lives
// (the door writes PROG_ERR.LOG and KV_Debug.Log there); the old current
// directory comes back and the directory is removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file (directories on the way are made).
  void Write(const std::string& name, const std::string& content) const;
  // The whole content of a file, or "<missing>".
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const;

 private:
  std::string old_;
  std::string path_;
};

// The whole content of the file at `path`, or `if_missing` when it cannot
// be opened.
std::string ReadFile(const std::string& path, const std::string& if_missing = "");

// Replaces the file at `path` with `content`; its directory must be there.
void WriteFile(const std::string& path, const std::string& content);

// The names in a directory but "." and "..", hidden ones too, in order.
std::vector<std::string> FilesIn(const std::string& dir);
