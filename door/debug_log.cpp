/*
 * Stamps each message with the DOS date and time and appends it to the log, opening and closing
 * the file every time. The clock, the SHARE check and the retry settings go through DOS
 * interrupts: registers are filled, the call made, the results read back.
 */
#include "door/door_api.h"
#include "platform/dos_file.h"
#include "platform/whole_file.h"

namespace {
std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() == 1 ? "0" + s : s;
}
}  // namespace

std::string DateText(Door& d) {
  Regs r;
  r.set_ah(0x2A);
  d.sys.bios.Int21(r);
  std::string year = std::to_string(r.cx);
  // Year 2024 gives "24"; a one-digit year gets a leading zero below.
  year = year.size() > 2 ? year.substr(2) : year;
  if (year.size() == 1) year = "0" + year;
  return TwoDigits(r.dh()) + "-" + TwoDigits(r.dl()) + "-" + year;
}

std::string TimeText(Door& d) {
  Regs r;
  r.set_ah(0x2C);
  d.sys.bios.Int21(r);
  return TwoDigits(r.ch()) + ":" + TwoDigits(r.cl()) + ":" + TwoDigits(r.dh());
}

bool ShareInstalled(Door& d) {
  Regs r;
  r.ax = 0x1000;
  d.sys.bios.Int2F(r);
  return r.al() == 0xFF;
}

void SetShareRetry(Door& d, std::uint16_t pause, std::uint16_t retries) {
  // Relies on share_installed being set beforehand; without SHARE the open mode and retry counts
  // stay untouched.
  if (!d.share_installed) return;
  d.sys.bios.share.file_mode = dosmode::kReadWriteDenyNone;
  Regs r;
  r.ax = 0x440B;
  r.cx = pause;
  r.dx = retries;
  d.sys.bios.Int21(r);
}

void WriteDebugLog(Door& d, std::string_view message) {
  std::string msg = Cut255(std::string(message));
  if (!d.options.DebugLogOn) return;
  const char* kName = "KV_Debug.Log";
  const std::string line = DateText(d) + "  " + TimeText(d) + "   " + msg + "\r\n";
  DosFile f;
  DosResult err = f.OpenAppend(d.dos, kName);
  if (err) {
    // Created whole, never over a log another node made meanwhile: append
    // to that one instead.
    bool existed = false;
    err = CreateFileWhole(d.dos, kName, line, &existed);
    // Creation has already put the line in the file; only when existed is set must it still be
    // appended.
    if (!err && !existed) return;
    if (!err) err = f.OpenAppend(d.dos, kName);
  }
  if (err) RunError(err);
  if (DosResult werr = f.Write(line.data(), line.size())) RunError(werr);
  if (DosResult cerr = f.Close()) RunError(cerr);
}
