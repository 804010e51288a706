/*
 * Ties a Door to its platform and environment lookup, and puts its call record, switches and
 * counters to start-up values.
 */
#include "door/door.h"

Door::Door(Platform& platform, EnvFn env)
    : sys(platform), getenv(std::move(env)), dos(platform.bios.share, platform.clock) {}

void Door::SetDefaults() {
  info = DoorInfo{};
  info.NodeId = "01";
  options.DropFileFormat = DropFormat::kDorinfo;
  options.DropFilePath.clear();
  options.DebugLogOn = false;
  options.ExitCallback = nullptr;
  CurrentColor = Color::Fg(15);
  Snoop = true;
  IdleLimit = IdleCountdown = 5;
  idle_tick_ms = 0;
  WaitingForKey = false;
  remembered_slot = remembered_minute = 0;
  // This alone makes time_check_due true, so checked_waits can keep its old count.
  time_checked = false;
  sent_since_check = 0;
  ExtendedKey = UserKeysOn = false;
  for (HotKey& h : UserHotKeys) h = HotKey{};
  fossil_present = false;
  StatusLineVisible = false;
  StatusPage = 1;
  for (auto& p : page_top) p = "";
  for (auto& p : page_bottom) p = "";
  exit = ExitState{};
}

// An unset variable, an empty one and a Door without a lookup function all give "".
std::string EnvValue(const Door& d, const char* name) {
  const char* v = d.getenv ? d.getenv(name) : nullptr;
  return v ? v : "";
}
