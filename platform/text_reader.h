// Turbo Pascal text input over a DosFile: lines end at CR LF, LF or a lone
// CR, a line is cut at 255 characters (the rest of it is skipped), Ctrl-Z
// ends the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos_file.h"

class TextReader {
 public:
  explicit TextReader(DosFile& f) : file_(f) {}
  // The next line; false at the end of the file (`line` is then empty).
  // Sets *error to the failed read's outcome when reading fails.
  bool ReadLine(std::string& line, DosResult* error = nullptr);

 private:
  int Next();  // a byte, or -1 at the end
  int Peek();
  DosFile& file_;
  std::uint8_t buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  DosResult error_;
};
