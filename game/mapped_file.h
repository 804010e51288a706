// A file's first bytes mapped read-only, read in place with a guard against
// a file cut under the mapping.
#pragma once

#include <cstdint>

// The mapped first `size` bytes of a file, read in place. Reading a page
// that the file no longer backs (cut meanwhile by a program that takes no
// lock) gives error 100 instead of ending the process.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // 0, or the errno of the mapping; an empty file maps to nothing.
  int Map(int fd, std::uint64_t size);
  const std::uint8_t* data() const { return data_; }
  // Runs `read`, which reads the mapping and keeps no objects that need
  // destroying: 0, or 100 when the mapping failed under it.
  template <class F>
  int Read(F& read) {
    return GuardedRead([](void* f) { (*static_cast<F*>(f))(); }, &read);
  }

 private:
  static int GuardedRead(void (*fn)(void*), void* arg);
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};
