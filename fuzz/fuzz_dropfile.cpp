// Any bytes as DORINFO1.DEF, DOOR.SYS, DOOR32.SYS or BBSDEV.DRP: reading them
// must never crash, never end the program (the file is there and readable;
// BBSDEV.DRP alone may be refused, with code 9), and leave a call record
// whose texts hold no control characters; the status line built from it
// must draw.
//
// The first byte chooses: bit 0 DOOR.SYS instead of DORINFO1.DEF, bit 1 the
// status line shown, bit 2 the debug log on, bit 3 DOOR32.SYS instead of
// either, bit 4 BBSDEV.DRP instead of any. The rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/door_api.h"
#include "door/door_start.h"
#include "fakes.h"
#include "platform/diag.h"

namespace {

std::string g_dir;

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_dropfile: %s\n", what);
  std::abort();
}

bool Clean(std::string_view s) {
  for (char ch : s) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write the drop file");
  if (size && std::fwrite(data, 1, size, f) != size) Fail("short write");
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Under TMPDIR when set: the runner gives each target a scratch directory
  // it removes afterwards, even after a crash.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qn_fuzz_XXXXXX";
  if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
  g_dir = tmpl;
  // A refusal's report is no finding, and not for the system log.
  static Diagnostics quiet;
  static DiagnosticsInUse in_use(quiet);
  quiet.set_sink([](std::string_view) {});
  std::atexit([] {
    unlink((g_dir + "/DORINFO1.DEF").c_str());
    unlink((g_dir + "/DOOR.SYS").c_str());
    unlink((g_dir + "/DOOR32.SYS").c_str());
    unlink((g_dir + "/BBSDEV.DRP").c_str());
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const bool bbsdev = flags & 16;
  const bool door32 = (flags & 8) && !bbsdev;
  const bool door_sys = ((flags & 1) || door32) && !bbsdev;
  WriteFile(g_dir + (bbsdev     ? "/BBSDEV.DRP"
                     : door32   ? "/DOOR32.SYS"
                     : door_sys ? "/DOOR.SYS"
                                : "/DORINFO1.DEF"),
            data + 1, size - 1);

  // The door on the fakes (no sysop console), with no FOSSIL driver there.
  Rig rig;
  rig.fossil.answers_1c = rig.fossil.answers_04 = false;
  rig.fossil.carrier = false;
  Door& d = rig.door;
  d.options.DropFileFormat = bbsdev     ? DropFormat::kBbsdevDrp
                             : door32   ? DropFormat::kDoor32Sys
                             : door_sys ? DropFormat::kDoorSys
                                        : DropFormat::kDorinfo;
  d.StatusLineVisible = flags & 2;
  d.options.DebugLogOn = flags & 4;
  d.info.ProgramName = "Quintle v1.00";

  try {
    GetDorinfo(d, g_dir + "/");
    const DoorInfo& i = d.info;
    for (std::string_view s :
         {i.BoardName.view(), i.SysopName.view(), i.UserName.view(), i.Location.view(), i.BaudText.view()})
      if (!Clean(s)) Fail("a control character reached the call record");
    if (i.Graphics != GraphicsMode::kPlain && i.Graphics != GraphicsMode::kAnsi) Fail("graphics other than 0 or 1");
    if (!door_sys && !i.LocalMode && i.ComPort > 8) Fail("a DORINFO port past COM9");
    if (door32 && (i.LocalMode || i.ComPort != 0)) Fail("a DOOR32.SYS caller not on FOSSIL port 0");
    if (bbsdev && i.ComPort != 0) Fail("a BBSDEV.DRP caller not on FOSSIL port 0");
    if (bbsdev && (i.MinutesLeft < 1 || i.MinutesLeft > 9999)) Fail("BBSDEV.DRP minutes out of 1-9999");
    if (bbsdev && (i.NodeId.size() != 2 || !Clean(i.NodeId.view()))) Fail("a node of other than two characters");
    for (int page = 1; page <= 10; ++page) {
      if (d.page_top[static_cast<std::size_t>(page - 1)].size() > 78) Fail("page text past 78");
      SelectStatusPage(d, page);
    }
    // The file's own bytes as a status template.
    const std::string tmpl(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 300));
    if (ExpandStatusTemplate(d, tmpl).size() > 78) Fail("expanded template past 78");
  } catch (const ProgramEnd& e) {
    if (!bbsdev || e.code != 9) {  // BBSDEV.DRP that breaks a rule is refused
      std::fprintf(stderr, "ended with code %d\n", e.code);
      Fail("GetDorinfo ended the program on a file that is there");
    }
  } catch (const RunTimeError& e) {
    std::fprintf(stderr, "run-time error %d\n", e.number);
    Fail("GetDorinfo raised a run-time error on a readable file");
  }
  // The debug log is written to the current directory; keep it from growing.
  if (d.options.DebugLogOn) unlink("KV_Debug.Log");
  return 0;
}
