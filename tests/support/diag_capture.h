// Takes the sysop's diagnostics while it lives, instead of the system log:
// diagnostics of its own are in use meanwhile, and go with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/diag.h"

class DiagCapture {
 public:
  DiagCapture() {
    diag_.set_sink([this](std::string_view m) { lines.emplace_back(m); });
  }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  // The lines that hold every one of the parts.
  int Count(std::initializer_list<std::string_view> parts) const {
    int n = 0;
    for (const std::string& l : lines) {
      bool all = true;
      for (std::string_view p : parts) all &= l.find(p) != std::string::npos;
      n += all;
    }
    return n;
  }
  std::string All() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;

 private:
  Diagnostics diag_;
  DiagnosticsInUse in_use_{diag_};
};
