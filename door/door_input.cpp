#include "door/door_api.h"
#include "door/door_exit.h"
#include "platform/scan_codes.h"
#include "platform/signals.h"

namespace {

constexpr std::int64_t kIdleMinuteMs = 60000;

// Whatever the driver, a lost carrier is the caller gone: the waits of the
// exit path that follows have the grace after a hang-up only.
[[noreturn]] void CarrierLost() {
  NoteLineHangup();
  EndProgram(ExitCode::kCarrierLost);
}

void MinuteTick(Door& d) {
  d.info.MinutesLeft = static_cast<std::int16_t>(d.info.MinutesLeft - 1);
  if (d.StatusLineVisible) DrawStatusLine(d);
  if (d.info.MinutesLeft < 1) EndProgram(ExitCode::kTimeLimit);
}

// Each key wait counts its idle minutes afresh from its start.
void StartIdleCountdown(Door& d) {
  d.IdleCountdown = d.IdleLimit;
  d.idle_tick_ms = d.sys.clock.SteadyMs() + kIdleMinuteMs;
}

// The idle minutes are the key wait's own, not changes of the clock's
// minute: counted by the clock's minute, a key at 10:30:50 with one minute
// set was dropped at 10:31:00. The 8-bit countdown still wraps, so a limit
// of 0 drops the caller after 256 minutes.
void CountIdleMinutes(Door& d) {
  while (d.sys.clock.SteadyMs() >= d.idle_tick_ms) {
    d.idle_tick_ms += kIdleMinuteMs;
    d.IdleCountdown = static_cast<std::uint8_t>(d.IdleCountdown - 1);
    if (d.IdleCountdown == 1) {
      FossilSendChar(d, 7);  // the only warning
    } else if (d.IdleCountdown == 0) {
      for (int i = 0; i < 3; ++i) FossilSendChar(d, 7);
      Delay(d, 1000);
      EndProgram(ExitCode::kInactivity);
    }
  }
}

// The sysop's keys on the local keyboard.
void SysopKey(Door& d, std::uint8_t scan) {
  if (scan >= scan::kF1 && scan <= scan::kF9) {
    SelectStatusPage(d, scan - scan::kF1 + 1);
  } else if (scan == scan::kF10) {
    SelectStatusPage(d, 10);
  } else if (scan == scan::kAltD) {
    d.Snoop = d.info.LocalMode ? true : !d.Snoop;
    DrawStatusLine(d);
  }
}

bool RunHotKey(Door& d, const PStr<2>& key) {
  for (HotKey& h : d.UserHotKeys) {
    if (!h.key.empty() && h.key == key) {
      if (h.callback) {
        auto cb = h.callback;  // the callback may change the table
        cb();
      }
      return true;
    }
  }
  return false;
}

// Whether the caller has a key ready. Bytes from the FOSSIL go through the
// cursor-key reading first; the clock is read only while it holds part of
// a sequence, so ordinary keys never wait and cost no clock read.
bool CallerKeyReady(Door& d) {
  CallerKeys& keys = d.caller_keys;
  for (;;) {
    if (keys.Ready(keys.Holding() ? d.sys.clock.SteadyMs() : 0)) return true;
    if (!FossilCharReady(d)) return false;
    const std::uint8_t b = FossilReceiveChar(d);
    keys.Feed(b, b == 27 || keys.Holding() ? d.sys.clock.SteadyMs() : 0);
  }
}

// How long a key wait may block: to the next five-second slot or idle
// minute, or less while the rest of a cursor key may still come.
int KeyWaitMs(Door& d) {
  int ms = MsToNextFiveSecondSlot(d.sys.clock.Now());
  const std::int64_t to_idle = d.idle_tick_ms - d.sys.clock.SteadyMs();
  if (to_idle < ms) ms = to_idle > 0 ? static_cast<int>(to_idle) : 0;
  const CallerKeys& keys = d.caller_keys;
  if (!d.info.LocalMode && keys.Holding()) {
    const std::int64_t left = keys.MsUntilGiveUp(d.sys.clock.SteadyMs());
    if (left < ms) ms = static_cast<int>(left);
  }
  return ms;
}

}  // namespace

void Delay(Door& d, int ms) {
  d.sys.Delay(ms);
  // A pause the caller's leaving cut short ends the visit; the exit path's
  // own pauses only end early.
  if (DoorExitRunning(d)) return;
  if (SignalHangupSeen()) EndProgram(ExitCode::kCarrierLost);
  if (!d.info.LocalMode && !FossilCarrier(d)) CarrierLost();
}

void DoorCheckTime(Door& d) {
  // A check that ends the program leaves the next write to check again.
  d.time_checked = false;
  DateTime t = d.sys.clock.Now();
  auto slot = static_cast<std::uint16_t>((t.minute * 60 + t.second) / 5);
  if (slot != d.remembered_slot) {
    d.remembered_slot = slot;
    if (d.StatusLineVisible) DrawStatusLine(d);
  }
  auto minute = static_cast<std::uint16_t>(t.hour * 60 + t.minute);
  if (minute != d.remembered_minute) {
    d.remembered_minute = minute;
    MinuteTick(d);
  }
  if (d.WaitingForKey) CountIdleMinutes(d);
  // A hang-up signal ends the call even when the caller sits at the console.
  if (SignalHangupSeen()) EndProgram(ExitCode::kCarrierLost);
  if (!d.info.LocalMode && !FossilCarrier(d)) CarrierLost();
  d.time_checked = true;
  d.checked_waits = wait_count();
  d.sent_since_check = 0;
}

bool IsUserHotKey(const Door& d, std::uint8_t c) {
  const char k = static_cast<char>(c);
  for (const HotKey& h : d.UserHotKeys)
    if (h.key.size() == 1 && h.key[0] == k) return true;
  return false;
}

std::uint8_t DoorGetKey(Door& d) {
  for (;;) {
    DoorCheckTime(d);
    StartIdleCountdown(d);
    bool local = false;
    for (;;) {
      d.WaitingForKey = true;
      DoorCheckTime(d);
      d.WaitingForKey = false;
      if (d.sys.keyboard().KeyWaiting()) {
        local = true;
        break;
      }
      if (!d.info.LocalMode && CallerKeyReady(d)) break;
      d.sys.WaitForInput(KeyWaitMs(d));
    }
    d.sys.FlushOutput();
    PStr<2> key;
    if (local) {
      std::uint8_t c = d.sys.keyboard().ReadKey();
      if (c != 0) {
        if (!(d.UserKeysOn && IsUserHotKey(d, c))) return c;
        key = std::string(1, static_cast<char>(c));
      } else {
        std::uint8_t scan = d.sys.keyboard().ReadKey();
        key = std::string{'\0', static_cast<char>(scan)};
        d.ExtendedKey = true;
        SysopKey(d, scan);
        d.ExtendedKey = false;
        // Every extended key is consumed; a registered one runs its callback.
        if (d.UserKeysOn) RunHotKey(d, key);
        continue;
      }
    } else {
      DoorCheckTime(d);
      std::uint8_t c = d.caller_keys.Take();
      if (!(d.UserKeysOn && IsUserHotKey(d, c))) return c;
      key = std::string(1, static_cast<char>(c));
    }
    if (!d.UserKeysOn || !RunHotKey(d, key)) return static_cast<std::uint8_t>(key[0]);
    d.ExtendedKey = false;
  }
}
