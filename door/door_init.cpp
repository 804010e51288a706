#include <unistd.h>

#include "door/door_api.h"
#include "door/door_start.h"
#include "platform/dos_file.h"

namespace {
Regs Video(Door& d, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  d.sys.bios.Int10(r);
  return r;
}
}  // namespace

void DoorInit(Door& d) {
  // 1. Files opened from now on: read/write, deny none.
  d.sys.bios.share.file_mode = dosmode::kReadWriteDenyNone;
  // 2. Local output goes through the DOS console device (the platform's).
  // 3. Video.
  Regs mode = Video(d, 0x0F00);
  d.video_offset = 0;
  if (mode.al() == 7) {
    d.video_segment = 0xB000;
    d.retrace_wait = false;
  } else {
    d.video_segment = 0xB800;
    bool ega = Video(d, 0x1C00, 0, 7).al() == 0x1C || Video(d, 0x1200, 0x32).al() == 0x12 ||
               Video(d, 0x1200, 0x10, 0xFFFF).cx != 0xFFFF;
    d.retrace_wait = !ega;
  }
  // 4. DesqView.
  Regs dv;
  dv.ax = 0x2B01;
  dv.cx = 0x4445;
  dv.dx = 0x5351;
  d.sys.bios.Int21(dv);
  if (dv.al() != 0xFF) {
    d.sys.DosWrite("\xFE Using DesqView video address\r\n");
    Regs sh;
    sh.ax = 0xFE00;
    sh.es = d.video_segment;
    sh.di = d.video_offset;
    d.sys.bios.Int10(sh);
    d.video_segment = sh.es;
    d.video_offset = sh.di;
  }
  // 5. OUTBUFF and RASEM.
  d.OutputBuffered = UpperText(EnvValue(d, "OUTBUFF")) == "ON";
  if (!d.OutputBuffered) FossilFlowControl(d);
  const std::string rasem = LeftChars(EnvValue(d, "RASEM"), 45);
  if (!rasem.empty()) CheckDirectory(d, rasem);
  // 6. Defaults, start date and time, sharing, debug log.
  d.SetDefaults();
  d.info.StartDate = DateText(d);
  d.info.StartTime = TimeText(d);
  Regs ver;
  ver.ax = 0x3000;
  d.sys.bios.Int21(ver);
  if (ver.al() > 2) {
    d.share_installed = ShareInstalled(d);
    SetShareRetry(d, 10, 8);
  }
  d.options.DebugLogOn = UpperText(EnvValue(d, "KV_DEBUG")) == "ON";
  if (d.options.DebugLogOn)
    DoorLocalWriteLn(d, Color::Fg(15), "Debugging Log enabled - KV_DEBUG.LOG");  // verbatim: the log in capitals
  // 7-9. A clear local screen and the banner.
  d.sys.bios.ClearScreen();
  DoorNewLine(d);
  DoorLocalWriteLn(d, Color::Fg(15), "\xFE Compiled Using Kavrin Version 3.2 Feb 26, 1992");
}

bool DoorFileExists(Door&, std::string_view name) { return DosFiles::Exists(name); }

std::string CheckDirectory(Door& d, std::string_view dir_in) {
  std::string dir = Cut255(std::string(dir_in));
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) return "\\";
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) EndProgram(ExitCode::kDirectoryError);
  // A drive alone ("C:") is that drive's current directory; drives name no
  // place here, so it is ours.
  const std::string path = DosFiles::Resolve(dir);
  if (chdir(path.empty() ? "." : path.c_str()) != 0) {
    DoorWriteLn(d, Color::Fg(15), "A Directory Change error has occured trying to locate");  // verbatim: "occured"
    DoorWriteLn(d, Color::Fg(10), dir);
    EndProgram(ExitCode::kDirectoryError);
  }
  if (chdir(cwd) != 0) EndProgram(ExitCode::kDirectoryError);
  return Cut255(dir + "\\");
}
