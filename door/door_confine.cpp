/*
 * Adds the data directory and the door's logs to the program's own places, applies the confinement
 * and copies its report to the debug log.
 */
#include "door/door_confine.h"

#include "door/door_api.h"
#include "platform/confine_dos.h"

bool DoorConfineWanted(const Door& d) { return d.options.Confine && Confinement::Wanted(d.getenv); }

void DoorConfine(Door& d, Confinement& c) {
  if (!d.options.Confine) return;
  if (DoorConfineWanted(d)) {
    c.WriteTree(".");
    AllowDosFile(c, "PROG_ERR.LOG");
    if (d.options.DebugLogOn) AllowDosFile(c, "KV_Debug.Log");
  }
  // Reached with confinement turned off too, so the log still gets its summary.
  const ConfineReport r = c.Apply(d.getenv);
  WriteDebugLog(d, r.Summary());
  for (const std::string& note : r.notes) WriteDebugLog(d, "Confinement: " + note);
}
