// quintle and quinbull confine themselves to the game's data files, the
// bulletins and the door's own places once they have read the configuration.
#include "door/door_confine.h"
#include "game/game_data.h"
#include "platform/confine_dos.h"

void ConfineToDataFiles(Door& d, GameData& g, Confinement own) {
  Confinement& c = own;
  if (DoorConfineWanted(d)) {
    AllowDosFile(c, kPlayerFile);
    AllowDosFile(c, kHighScoreFile);
    // The player file's index is trusted only within one boot of the machine.
    c.ReadFile("/proc/sys/kernel/random/boot_id");
    // A refused link is named with its owner in the diagnostics.
    c.ReadFile("/etc/nsswitch.conf");
    c.ReadFile("/etc/passwd");
    // The bulletins under the names their writer will use (it refuses the
    // names of the data files, which are in the data directory anyway).
    for (const PStr<255>* configured : {&g.config.AsciiBulletinName, &g.config.AnsiBulletinName}) {
      std::string name = configured->str();
      FilterFileName(name);
      if (!name.empty()) AllowDosReplacement(c, name);
    }
  }
  DoorConfine(d, c);
}
