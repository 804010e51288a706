// The door layer's state: the record of the call, the host's switches, the
// colours, time counters, hot keys and status line. One Door lives for the
// whole run, owned by main and passed to every door operation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/caller_keys.h"
#include "door/door_codes.h"
#include "door/screen_types.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/pstring.h"
#include "platform/signals.h"

// The record of the call, filled from the drop file.
struct DoorInfo {
  PStr<255> BoardName;
  PStr<35> SysopName;
  PStr<35> UserName;
  PStr<255> Location;
  PStr<35> BaudText;
  std::uint16_t Security = 0;
  std::int16_t MinutesLeft = 5;
  GraphicsMode Graphics = GraphicsMode::kPlain;
  bool LocalMode = true;     // no caller on a port
  std::uint8_t ComPort = 0;  // FOSSIL port: 0 = COM1
  PStr<2> NodeId = "01";
  // The caller's screen as a drop file tells it; the door's screens are
  // 80 x 25 whatever it says.
  std::uint16_t ScreenWidth = 80;
  std::uint16_t ScreenHeight = 25;
  PStr<20> ProgramName;
  PStr<20> StartDate;
  PStr<10> StartTime;
};

// The drop-file formats, each read as its entry in the reader table says
// (drop_formats.h).
enum class DropFormat : std::uint8_t { kDorinfo, kDoorSys, kDoor32Sys, kBbsdevDrp };

// Switches the host program sets before the drop file is read.
struct DoorOptions {
  DropFormat DropFileFormat = DropFormat::kDorinfo;  // the format GetDorinfo reads
  // The drop file the host found, as it is on disk; GetDorinfo reads it
  // without looking again. Empty: GetDorinfo looks in its directory.
  std::string DropFilePath;
  bool DebugLogOn = false;
  std::function<void()> ExitCallback;  // run by the exit handler
  // The program confines itself once it knows its files (DoorConfine): set
  // by the frame of a real program, never by start-up's defaults.
  bool Confine = false;
};

struct HotKey {
  PStr<2> key;  // one character, or 0 and a scan code for a local extended key
  std::function<void()> callback;
};

class Door {
 public:
  using EnvFn = std::function<const char*(const char*)>;
  Door(Platform& platform, EnvFn getenv);

  Platform& sys;
  EnvFn getenv;
  DosFiles dos;

  DoorInfo info;
  DoorOptions options;

  // Output.
  Color CurrentColor;
  bool Snoop = true;

  // Keys and time.
  std::uint8_t IdleLimit = 5;
  std::uint8_t IdleCountdown = 5;
  // When the idle countdown counts its next minute, on the steady clock:
  // its minutes run from the start of the key wait, not by the wall clock.
  std::int64_t idle_tick_ms = 0;
  bool WaitingForKey = false;
  std::uint16_t remembered_slot = 0;
  std::uint16_t remembered_minute = 0;
  // The time check of a write (time_check_due) looks at the clock and the
  // line once per burst of output: after the program has waited, after
  // this many bytes to the caller, or once the caller is known gone; never
  // per fragment of a screen. Below a screen's size, so that a caller who
  // has gone is sent at most one more screen.
  static constexpr std::uint32_t kTimeCheckEveryBytes = 1024;
  bool time_checked = false;           // the last check went through
  std::uint64_t checked_waits = 0;     // wait_count() then
  std::uint32_t sent_since_check = 0;  // bytes to the caller since
  bool ExtendedKey = false;
  bool UserKeysOn = false;
  std::array<HotKey, 20> UserHotKeys;  // entries 1-20 at indexes 0-19
  // What has been taken from the caller's line and not yet handed on as
  // keys: bytes of a cursor-key sequence still coming. Not reset with the
  // other defaults: bytes the caller sent are never lost.
  CallerKeys caller_keys;

  // FOSSIL.
  bool fossil_present = false;
  std::uint8_t init_function = 0x1C;
  bool OutputBuffered = false;

  // Status line.
  bool StatusLineVisible = false;
  std::uint8_t StatusPage = 1;
  std::array<PStr<78>, 10> page_top;
  std::array<PStr<78>, 10> page_bottom;

  // Where direct video writes go, as start-up found it.
  std::uint16_t video_segment = 0xB800;
  std::uint16_t video_offset = 0;
  bool retrace_wait = false;

  bool share_installed = false;

  // Pascal's ExitCode and ErrorAddr while the exit handler runs.
  ExitState exit;
  // The exit handler is running (DoorExitRunning).
  bool exit_running = false;

  // Puts every piece of state to its start-up default.
  void SetDefaults();

  // Whether a write must check the time and the carrier (DoorCheckTime)
  // before it goes on.
  bool time_check_due() const {
    return !time_checked || wait_count() != checked_waits || sent_since_check >= kTimeCheckEveryBytes || CallerGone();
  }
};

std::string EnvValue(const Door& d, const char* name);
