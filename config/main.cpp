// quincfg: the sysop's configuration editor. It runs on the local console
// only, so its FOSSIL is one that answers nothing.
#include <cstdlib>

#include "clock.h"
#include "diag.h"
#include "editor.h"
#include "fossil.h"
#include "platform.h"
#include "signals.h"

namespace {
class SilentFossil final : public FossilDriver {
 public:
  void Int14(Regs& r) override { r.ax = 0; }
};
}  // namespace

int main() {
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
