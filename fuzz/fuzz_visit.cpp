// Any bytes from the caller, fed to a whole visit of the game: the game
// must never crash or hang, and the player file must stay whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/door_start.h"
#include "fakes.h"
#include "game/config_record.h"
#include "game/game.h"

namespace {

std::string g_dir;

void Setup() {
  // Under TMPDIR when set: the runner gives each target a scratch directory
  // it removes afterwards.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_visit.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  if (chdir(g_dir.c_str()) != 0) std::abort();
  {
    FakeClock clock;
    ShareSettings share;
    DosFiles dos(share, clock);
    if (SaveConfig(dos, ConfigDefaults()) != 0) std::abort();
  }
  const char* dorinfo =
      "FUZZ BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nFuzz\r\nCaller\r\nHere\r\n1\r\n10\r\n999\r\n";
  FILE* f = std::fopen("DORINFO1.DEF", "wb");
  std::fputs(dorinfo, f);
  std::fclose(f);
}

// Drops carrier once the caller has nothing more to say, so every visit ends.
void WatchCarrier(Rig& rig) {
  rig.clock.At(1000, [&rig] {
    if (rig.fossil.rx_head >= rig.fossil.rx.size()) {
      rig.fossil.carrier = false;
    } else {
      WatchCarrier(rig);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  Rig rig;
  rig.waiter.stuck_guard = 200000;
  rig.fossil.rx.assign(data, data + size);
  WatchCarrier(rig);
  // The game outlives the body: the exit callback still uses it.
  Game g(rig.door);
  RunProgram([&] { GameMain(g, ""); }, [&](ExitState& st) { DoorExitHandler(rig.door, st); });
  struct stat st {};
  if (stat("Quintle.Usr", &st) == 0 && st.st_size % 41 != 0) std::abort();
  if (stat("QuinHigh.Usr", &st) == 0 && st.st_size != 410) std::abort();
  return 0;
}
