// Reading the drop file into the call record, as its format's entry in
// the reader table says; the lines and numbers the readers share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"
#include "platform/dos_file.h"
#include "platform/text_reader.h"

std::uint16_t DropWord(std::string_view s) {
  std::int32_t v = TextToNumber(s);
  return v >= 0 && v <= 65535 ? static_cast<std::uint16_t>(v) : 0;
}

std::int16_t DropInteger(std::string_view s) {
  std::int32_t v = TextToNumber(s);
  return v >= -32768 && v <= 32767 ? static_cast<std::int16_t>(v) : 0;
}

std::vector<std::string> ReadDropLines(Door& d, std::string_view name, int count, const char* after_open,
                                       int* present) {
  std::vector<std::string> lines(static_cast<std::size_t>(count));
  if (present) *present = 0;
  DosFile f;
  if (DosResult err = f.Open(d.dos, name, dosmode::kReadDenyWrite)) RunError(err);
  if (after_open) WriteDebugLog(d, after_open);
  TextReader text(f);
  for (auto& line : lines) {
    std::string raw;
    DosResult err;
    if (!text.ReadLine(raw, &err)) {
      if (err) RunError(err);
      break;  // the lines that are not there stay empty
    }
    // A caller's name must never carry an escape sequence into another
    // caller's screen or the bulletins.
    for (char c : raw) {
      auto b = static_cast<std::uint8_t>(c);
      if (b >= 32 && b != 127) line.push_back(c);
    }
    if (present) ++*present;
  }
  f.Close();
  return lines;
}

void ApplyPortName(Door& d, std::string_view line, std::string_view suffix) {
  // In this order, so that "COM10" is COM1.
  for (int n = 0; n <= 9; ++n) {
    std::string port = "COM" + std::to_string(n) + std::string(suffix);
    if (line.find(port) == std::string_view::npos) continue;
    if (n == 0) {
      d.info.LocalMode = true;
    } else {
      d.info.LocalMode = false;
      d.info.ComPort = static_cast<std::uint8_t>(n - 1);
    }
    return;
  }
}

void GetDorinfo(Door& d, std::string_view dir_arg) {
  std::string dir = Cut255(std::string(dir_arg));
  const DropFormatEntry& f = DropFormatOf(d.options.DropFileFormat);
  // The host's choice is read as it is; without one the file is looked for.
  const std::string& chosen = d.options.DropFilePath;
  std::string name, path;
  if (!chosen.empty()) {
    name = path = chosen;
  } else {
    name = f.own_name;
    if (!dir.empty()) {
      dir = CheckDirectory(d, dir);
      name = dir + f.own_name;
    }
  }
  if (f.looking_here || !chosen.empty() || !dir.empty()) WriteDebugLog(d, f.looking + name);
  if (chosen.empty()) path = FindNamedDropFile(d, name);
  if (path.empty()) {
    WriteDebugLog(d, "Could not find " + name);
    EndProgram(f.missing_code);
  }
  int present = 0;
  std::vector<std::string> lines = ReadDropLines(d, path, f.lines, f.after_open, &present);
  if (f.check) {
    const std::string why = f.check(d, lines, present);
    if (!why.empty()) {
      RefuseDropFile(d, path, why);
      EndProgram(f.missing_code);
    }
  }
  f.read(d, lines, present);
  if (f.read_done) WriteDebugLog(d, f.read_done);
  // Now it is known whether the caller is on standard input and output, so
  // the sysop's console can be set up.
  d.sys.AttachConsole(!d.info.LocalMode && d.sys.fossil.PortIsStdio(d.info.ComPort), d.getenv);
  d.sys.SettleDiagnostics(!d.info.LocalMode && d.sys.fossil.IsLine(2, d.info.ComPort));
  if (d.StatusLineVisible) DrawStatusLine(d);
  for (const char* text : f.closing)
    if (text) WriteDebugLog(d, text);
  WriteDebugLog(d, "GetDorinfo completed successfully!");
  BuildStatusPages(d);
}
