// The one exit path: termination and run-time error reports, PROG_ERR.LOG.
#include "door/door_exit.h"

#include "door/door_api.h"
#include "door/door_start.h"
#include "platform/dos_file.h"
#include "platform/program_end.h"
#include "platform/whole_file.h"

namespace {

// A number and its text. The run-time errors are kept apart from the termination reasons because
// the two share numbers: 2 is "File not found" here and "Time Limit Exceeded" there.
struct NumberedText {
  int number;
  const char* text;
};

struct TerminationReason {
  ExitCode code;
  const char* text;
};

constexpr TerminationReason kTermination[] = {
    {ExitCode::kNormal, "Normal Termination"},
    {ExitCode::kCarrierLost, "Carrier Lost"},
    {ExitCode::kTimeLimit, "Time Limit Exceeded"},
    {ExitCode::kInactivity, "User Inactivity Timeout"},
    {ExitCode::kNoDorinfo, "Cannot Find Dorinfo1.def"},  // verbatim: ".def" in small letters
    {ExitCode::kNoExitInfo, "Cannot Find ExitInfo.Bbs"},
    {ExitCode::kDirectoryError, "Directory Change/Read Error"},
    {ExitCode::kCtsTimeout, "CTS Timeout"},
    {ExitCode::kForcedExit, "Forced Exit via RAXIT Semaphore"},
    {ExitCode::kNoDoorSys, "Cannot Find Door.Sys"},
};

constexpr NumberedText kRunError[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// Searches from the front and gives nullptr for a number not in the table, so the caller must have
// a text of its own ready.
template <std::size_t N>
const char* Find(const NumberedText (&table)[N], int number) {
  for (const NumberedText& t : table)
    if (t.number == number) return t.text;
  return nullptr;
}

}  // namespace

bool DoorExitRunning(const Door& d) { return d.exit_running; }

// Puts the end state into d.exit, where the exit callback can read and change it, then copies the
// result back to `st` for the caller. Without a callback the state passes through unchanged.
void DoorExitHandler(Door& d, ExitState& st) {
  // Sets exit_running for this scope and puts the earlier value back, also when the callback
  // throws. Restoring that value rather than false keeps the flag up for an outer run if the
  // handler is entered again. Delay relies on the flag: with it set, a lost carrier does not start
  // another end in the middle of this one.
  struct Running {
    Door& door;
    bool before;
    explicit Running(Door& running) : door(running), before(running.exit_running) { door.exit_running = true; }
    ~Running() { door.exit_running = before; }
  } running(d);
  d.exit = st;
  if (d.options.ExitCallback) {
    // Called through a copy, so the function stays alive even if the callback replaces the option
    // while it runs.
    auto cb = d.options.ExitCallback;
    try {
      cb();
    } catch (const RunTimeError& e) {
      // The report failed (PROG_ERR.LOG could not be written): an error it
      // was reporting gets its standard line first, then the new error,
      // which ends the program, has its own after it.
      if (d.exit.has_address) d.sys.DosWrite(StandardRunErrorReport(d.exit.code, d.exit.address) + "\r\n");
      d.exit.code = e.number;
      d.exit.has_address = true;
      d.exit.address = e.address;
      // The throw skips the copy at the end of the handler, so the new error is handed back here
      // first.
      st = d.exit;
      throw;
    }
  }
  st = d.exit;
}

// Gives the listed reason, or the bare number for a code without one: 1 gives "Carrier Lost", 42
// gives "42".
std::string TerminationText(int code) {
  for (const TerminationReason& t : kTermination)
    if (ExitNumber(t.code) == code) return t.text;
  return std::to_string(code);
}

// The range of the number picks the prefix, and the table the rest. 103 gives "I/O ERROR
// :File not open"; 99 is in the DOS range but has no text, so it gives "DOS ERROR      :99". Zero,
// negative numbers and those from 250 up count as unknown.
std::string RunErrorText(int number) {
  const char* prefix = number >= 1 && number <= 99      ? "DOS ERROR      :"
                       : number >= 100 && number <= 149 ? "I/O ERROR      :"
                       : number >= 150 && number <= 199 ? "CRITICAL ERROR :"
                       : number >= 200 && number <= 249 ? "FATAL ERROR    :"
                                                        : "UNKNOWN ERROR  :";
  const char* t = Find(kRunError, number);
  return std::string(prefix) + (t ? t : std::to_string(number));
}

// The entry builders return lines without line ends; ShowLocalLines and AppendErrorLog add them,
// so one entry can serve both the screen and the log.
std::vector<std::string> TerminationEntry(Door& d, int code) {
  return {"Date : " + DateText(d) + " At " + TimeText(d), "Program Termination", "Node : " + d.info.NodeId.str(),
          TerminationText(code)};
}

// The error's place is given as two hexadecimal words, segment and offset, each on its own line.
std::vector<std::string> RunErrorEntry(Door& d, int number, ErrorAddress address) {
  return {"Date : " + DateText(d) + " At " + TimeText(d),
          "Run-time error occurred",
          "Node : " + d.info.NodeId.str(),
          "Exitcode = " + std::to_string(number),
          RunErrorText(number),
          "Address of error:",
          "  Segment: " + HexWord(address.segment),
          "  Offset:  " + HexWord(address.offset)};
}

// Takes the date and time from the caller instead of reading the clock as the other entries do, so
// the entry can carry the moment the caller noted.
std::vector<std::string> DataFailureEntry(Door& d, std::string_view date, std::string_view time, std::string_view file,
                                          std::string_view reason) {
  return {"Date : " + std::string(date) + " At " + std::string(time),
          "Data file error",
          "Node : " + d.info.NodeId.str(),
          "User : " + d.info.UserName.str(),
          "File : " + std::string(file),
          "Reason : " + std::string(reason)};
}

void ShowLocalLines(Door& d, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    LocalWrite(d, Cut255(l + "\r\n"));
    // Checked after each line, not once at the end, because any one of them may move the cursor
    // down into the status line.
    if (d.StatusLineVisible) KeepClearOfStatusLine(d);
  }
}

// Adds one entry to the log in the current directory, making the file if there is none.
// `header_if_new` matters only to the node that makes it. A failing step raises a run-time error
// through RunError, which callers must expect: DoorExitHandler and ReportUnreportedError both
// catch it.
void AppendErrorLog(Door& d, const std::vector<std::string>& lines, bool header_if_new) {
  const char* kName = "PROG_ERR.LOG";
  std::string entry;
  // The entry is joined into one string first so that it goes out in a single write, not line by
  // line among other nodes' entries.
  for (const std::string& l : lines) entry += l + "\r\n";
  if (!DoorFileExists(d, kName)) {
    // Nodes dropped at the same moment all find no log: the one that makes
    // it writes it whole, the others append, so no entry is truncated away.
    std::string first = entry;
    // A program that has not set its name gets a log without the heading.
    if (header_if_new && !d.info.ProgramName.empty())
      first = "Error Log Generated by " + d.info.ProgramName.str() + "\r\n \r\n" + entry;
    bool existed = false;
    if (DosResult err = CreateFileWhole(d.dos, kName, first, &existed)) RunError(err);
    // When another node made the file after the check above, `existed` is true and nothing of ours
    // is in it yet, so the entry is appended below, without the heading.
    if (!existed) return;
  }
  DosFile f;
  if (DosResult err = f.OpenAppend(d.dos, kName)) RunError(err);
  if (DosResult werr = f.Write(entry.data(), entry.size())) RunError(werr);
  // Sync and Close are checked like the write, since an error in storing the data may show only
  // there.
  if (DosResult serr = f.Sync()) RunError(serr);
  if (DosResult cerr = f.Close()) RunError(cerr);
}

// Any number is an ExitCode's value: a run-time error's lands on default.
int ExitWaitMs(int code) {
  // Gives the pause in milliseconds: five seconds for a missing drop file, a directory error or a
  // CTS timeout, none for the other ends.
  switch (static_cast<ExitCode>(code)) {
    case ExitCode::kNoDorinfo:
    case ExitCode::kNoExitInfo:
    case ExitCode::kDirectoryError:
    case ExitCode::kCtsTimeout:
    case ExitCode::kNoDoorSys:
      return 5000;
    default:
      return 0;
  }
}

// True for the ends that cut a call short: lost carrier, time limit, inactivity, CTS timeout and
// forced exit. A normal end and the start-up failures give false.
bool ExitSavesStatistics(int code) {
  switch (static_cast<ExitCode>(code)) {
    case ExitCode::kCarrierLost:
    case ExitCode::kTimeLimit:
    case ExitCode::kInactivity:
    case ExitCode::kCtsTimeout:
    case ExitCode::kForcedExit:
      return true;
    default:
      return false;
  }
}
