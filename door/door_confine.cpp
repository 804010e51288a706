#include "door_confine.h"

#include <unistd.h>

#include "confine_dos.h"
#include "door_api.h"

void DoorConfine(Door& d, Confinement& c) {
  if (!d.options.Confine) return;
  char cwd[4096];
  c.WriteTree(getcwd(cwd, sizeof cwd) ? cwd : ".");
  AllowDosFile(c, "PROG_ERR.LOG");
  AllowDosFile(c, "KV_Debug.Log");
  const ConfineReport r = c.Apply(d.getenv);
  WriteDebugLog(d, r.Summary());
  for (const std::string& note : r.notes) WriteDebugLog(d, "Confinement: " + note);
}
