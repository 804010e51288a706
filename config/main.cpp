// quincfg: the sysop's configuration editor. It runs on the local console
// only, so its FOSSIL is one that answers nothing.
#include <cstdlib>

#include "clock.h"
#include "diag.h"
#include "editor.h"
#include "fossil.h"
#include "platform.h"
#include "program_options.h"
#include "signals.h"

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
  sys.AttachConsole(false, [](const char* name) { return std::getenv(name); });
  int code = RunQuincfg(sys);
  sys.Shutdown();
  return code;
}
