// Door start-up, the drop files, and the one exit path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"

// Start-up: output path, video, DesqView, OUTBUFF and RASEM, defaults,
// sharing, KV_DEBUG, the banner.
void DoorInit(Door& d);

bool DoorFileExists(Door& d, std::string_view name);
// Proves that a directory can be entered; ends the program with code 6 when
// it cannot. Gives the directory with a trailing backslash.
std::string CheckDirectory(Door& d, std::string_view dir);

// The drop file the command-line argument leads to.
struct DropFileChoice {
  bool found = false;
  DropFormat format = DropFormat::kDorinfo;
  std::string path;                // as on disk: opened as it is, never looked up again
  std::vector<std::string> tried;  // the names looked for, as the argument forms them
};
// Finds the drop file of a command-line argument, listing each directory
// once: first the argument followed directly by each format's name
// (Dorinfo1.Def, Door.Sys, Door32.Sys, Bbsdev.Drp); then, when the argument
// is a directory given without its separator, those names inside it; or
// the argument is a drop file itself. Unless the argument names a drop file
// itself, a file a BBS names in the environment (BBSDEV_DRP) comes first.
// Names match ignoring case. A drop file that is not a regular file, or
// breaks its format's rules, is refused and the search goes on. The choice, each refusal and a missing
// file go to the debug log; refusals and a missing file to Diag as well.
DropFileChoice FindDropFile(Door& d, std::string_view arg);
// The format a drop file's name stands for: DORINFO1.DEF or DORINFOn.DEF
// for any node, DOOR.SYS, DOOR32.SYS, BBSDEV.DRP, in any case. None for
// other names.
std::optional<DropFormat> DropFormatOfName(std::string_view name);
// A drop file of a fixed name, as GetDorinfo looks for it on its own: its
// path on disk, or empty when it is not there or is refused.
std::string FindNamedDropFile(Door& d, std::string_view dos_name);
// Tells the debug log and the sysop why a drop file is not read.
void RefuseDropFile(Door& d, const std::string& path, const std::string& why);

// Reads the drop file into the call record: DoorOptions.DropFilePath when
// the host set it, else the file of DoorOptions.DropFileFormat in `dir`.
void GetDorinfo(Door& d, std::string_view dir);

// The drop-file lines as the readers see them: each line read as Turbo
// Pascal reads text, cut at 255, with control characters removed; lines
// that are not there are empty.
// `after_open` goes to the debug log once the file is open; `present`, when
// given, gets how many of the `count` lines the file has.
std::vector<std::string> ReadDropLines(Door& d, std::string_view name, int count, const char* after_open = nullptr,
                                       int* present = nullptr);
// Numbers of the drop files for 16-bit fields: 0 when out of their range.
std::uint16_t DropWord(std::string_view s);
std::int16_t DropInteger(std::string_view s);
// The port rule on a line of text, names searched in order COM0 to COM9:
// "COM0" local, "COMn" remote on FOSSIL port n-1.
void ApplyPortName(Door& d, std::string_view line, std::string_view suffix);
void ReadDorinfoFields(Door& d, const std::vector<std::string>& lines);
// The two DOOR.SYS styles. The long (GAP/PCBoard) one has a colon fifth on
// line 1, or line 1 is a port name alone ("COM1", "COM1:") in a file of at
// least the long style's lines; `lines` is how many the file has, counted
// up to those.
constexpr int kGapDoorSysLines = 21;
bool DoorSysIsGap(std::string_view line1, int lines);
void ReadDoorSysFields(Door& d, const std::vector<std::string>& lines);
// DOOR.SYS's successor: eleven lines; lines 1-2 name the caller's line.
void ReadDoor32Fields(Door& d, const std::vector<std::string>& lines);

// Exit handling.
void DoorExitHandler(Door& d, ExitState& st);
std::string TerminationText(int code);
std::string RunErrorText(int number);
std::vector<std::string> TerminationEntry(Door& d, int code);
std::vector<std::string> RunErrorEntry(Door& d, int number, ErrorAddress address);
// A data file the program could not save or update, with the time it
// happened: an entry of its own kind beside the two above.
std::vector<std::string> DataFailureEntry(Door& d, std::string_view date, std::string_view time, std::string_view file,
                                          std::string_view reason);
// Appends lines to PROG_ERR.LOG, creating it when missing (with the header
// lines when asked and ProgramName is set). A failure is a run-time error.
void AppendErrorLog(Door& d, const std::vector<std::string>& lines, bool header_if_new);
// Shows lines on the local screen only.
void ShowLocalLines(Door& d, const std::vector<std::string>& lines);
// The wait of the final step for an exit code, in milliseconds.
int ExitWaitMs(int code);
// Whether the final step saves the caller's statistics for this code.
bool ExitSavesStatistics(int code);
