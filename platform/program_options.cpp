/*
 * Takes the arguments from left to right and stops at the first that settles the outcome: help or
 * the version goes to descriptor 1 and gives 0, a usage error goes to descriptor 2 and gives 2.
 * Allowed operands are passed over, so an option behind one still counts.
 */
#include "platform/program_options.h"

#include <string>
#include <string_view>

#include "platform/blocking_write.h"

#ifndef QN_VERSION
#error "QN_VERSION names the project's version"
#endif

namespace {

std::string UsageLine(const ProgramUsage& u) {
  std::string line = std::string("usage: ") + u.name + " [";
  if (*u.operands) line += std::string(u.operands) + " | ";
  return line + "-h | --help | --version]\n";
}

// A message that cannot be written has nowhere to be said: the exit code
// still tells.
int UsageError(const ProgramUsage& u, const std::string& why) {
  WriteFully(2, std::string(u.name) + ": " + why + "\n" + UsageLine(u));
  return 2;
}

}  // namespace

const char* ProgramVersion() { return QN_VERSION; }

int ProgramOptions(const ProgramUsage& u, int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      WriteFully(1, UsageLine(u) + u.about + "\n");
      return 0;
    }
    if (a == "--version") {
      WriteFully(1, std::string(u.name) + " " + ProgramVersion() + "\n");
      return 0;
    }
    // A lone "-" or "--" is refused here too, while an empty argument is treated as an operand.
    if (!a.empty() && a[0] == '-') return UsageError(u, "unknown option '" + std::string(a) + "'");
    if (!u.takes_operands) return UsageError(u, "takes no arguments, not '" + std::string(a) + "'");
  }
  return -1;
}
