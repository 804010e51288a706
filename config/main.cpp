// quincfg: the sysop's configuration editor. It runs on the local console
// only, so its FOSSIL is one that answers nothing.
#include <cstdlib>

#include "config/editor.h"
#include "game/config_record.h"
#include "platform/clock.h"
#include "platform/confine_dos.h"
#include "platform/diag.h"
#include "platform/fossil.h"
#include "platform/platform.h"
#include "platform/program_options.h"
#include "platform/signals.h"

namespace {
class SilentFossil final : public FossilDriver {
 public:
  void Int14(Regs& r) override { r.ax = 0; }
};
}  // namespace

int main(int argc, char** argv) {
  constexpr ProgramUsage kUsage{"quincfg", "", "Edits quintle.cfg in the current directory, on this terminal.", false};
  if (const int code = ProgramOptions(kUsage, argc, argv); code >= 0) return code;
  DiagOpen("quincfg");
  SystemClock clock;
  PollWaiter waiter(clock);
  SilentFossil fossil;
  Platform sys(clock, waiter, fossil);
  InstallLineSignals();
  const auto env = [](const char* name) -> const char* { return std::getenv(name); };
  sys.AttachConsole(false, env);
  // With its terminal open the editor needs only its configuration, read
  // and replaced whole. A bulletin name typed in is checked against the
  // data files wherever it leads, finding its parts regardless of case
  // as the writer will: directories may be listed, nothing else read.
  Confinement places;
  AllowDosReplacement(places, ConfigRecord::kFileName, true);
  places.ListTree("/");
  for (const std::string& note : places.Apply(env).notes) Diag("Confinement: " + note);
  int code = RunQuincfg(sys);
  sys.Shutdown();
  return code;
}
