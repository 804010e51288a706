/*
 * Wires a rig's fakes into its platform and turns the way a body ends into one integer a test can
 * compare.
 */
#include "fakes.h"

#include "platform/program_end.h"
#include "platform/signals.h"

Rig::Rig() {
  sys.SetKeyboard(&keyboard);
  sys.SetPresenter(&presenter);
  SetSignalHangup(false);  // process-wide: a test must not inherit another's
}

void Rig::Remote(int graphics) {
  door.info.LocalMode = false;
  door.info.ComPort = 0;
  door.info.Graphics = static_cast<GraphicsMode>(graphics);
}

int Rig::Ends(const std::function<void()>& body) {
  // Exceptions of other types pass through to the caller.
  try {
    body();
  } catch (const ProgramEnd& e) {
    return e.code;
  } catch (const RunTimeError& e) {
    return 1000 + e.number;
  }
  return -1;
}
