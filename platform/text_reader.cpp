/*
 * Serves bytes from a buffer refilled from the file and builds lines with one byte of lookahead.
 * Ctrl-Z, a failed read and the file's end set the same flag, which stops further reads.
 */
#include "platform/text_reader.h"

int TextReader::Next() {
  if (pos_ < len_) return buf_[pos_++];
  if (eof_) return -1;
  std::size_t got = 0;
  const DosResult err = file_.ReadSome(buf_, sizeof buf_, &got);
  if (err) error_ = err;
  if (err || got == 0) {
    eof_ = true;
    return -1;
  }
  pos_ = 0;
  len_ = got;
  return buf_[pos_++];
}

int TextReader::Peek() {
  int b = Next();
  if (b >= 0) --pos_;
  return b;
}

bool TextReader::ReadLine(std::string& line, DosResult* error) {
  line.clear();
  int b = Peek();
  bool got_any = false;
  if (b < 0 || b == 0x1A) {
    eof_ = true;
    // Next looks at the buffer before eof_, so it must be emptied or bytes after Ctrl-Z would
    // still come out.
    len_ = pos_ = 0;
    if (error) *error = error_;
    return false;
  }
  for (;;) {
    b = Next();
    if (b < 0 || b == 0x1A) {
      eof_ = true;  // Ctrl-Z ends the file wherever it stands
      len_ = pos_ = 0;
      break;
    }
    got_any = true;
    if (b == '\n') break;
    if (b == '\r') {
      if (Peek() == '\n') Next();
      break;
    }
    if (line.size() < 255) line.push_back(static_cast<char>(b));
  }
  if (error) *error = error_;
  return got_any;
}
