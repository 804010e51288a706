// The options every program takes, looked at before it does anything else:
// -h and --help print the usage line, --version the version; any other
// argument beginning with '-' is a usage error. Nothing is opened for them:
// no file, no terminal, no system log.
#pragma once

struct ProgramUsage {
  const char* name;      // "quintle"
  const char* operands;  // the other arguments, as the usage line lists them; "" for none
  const char* about;     // one line of what the program does, for --help
  bool takes_operands;   // false: any argument that is no option is a usage error
};

// -1 when the program is to run; otherwise the exit code to end with: 0
// after the help or the version on standard output, 2 after a usage error
// (the reason and the usage line on standard error).
int ProgramOptions(const ProgramUsage& usage, int argc, char* const* argv);

// The version of the programs, as the build names it ("1.0.0").
const char* ProgramVersion();
